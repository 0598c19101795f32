#include "kova-backend/backend/common/network_text.h"

#include "kova-backend/backend/common/device_bytes.h"

#include <algorithm>

MacText mac_text(std::span<const uint8_t, mac_bytes> mac)
{
    return hex_text(mac, "-").view();
}

std::optional<MacAddress> parse_mac(const char* text)
{
    MacAddress mac;
    if (!validateMACAddress(text, mac.data()))
        return std::nullopt;
    return mac;
}

MAC_ADDRESS_FORMAT mac_record(const MacAddress& mac)
{
    MAC_ADDRESS_FORMAT record{.SizeOfStructure = sizeof record};
    std::ranges::copy(mac, record.MACAddress);
    return record;
}

IpAddress IpAddress::of(uint8_t type, std::span<const uint8_t, ip_record_bytes> bytes)
{
    IpAddress address{.type = type};
    std::ranges::copy(bytes.first(address.is_v4() ? ipv4_bytes : ip_record_bytes), address.bytes.begin());
    return address;
}

std::optional<IpAddress> IpAddress::parse_v4(const char* text, Ipv4Kind kind)
{
    IpAddress address{.type = ip_type_v4};
    if (!validateIPAddress(text, address.bytes.data(), kind))
        return std::nullopt;
    return address;
}

std::optional<IpAddress> IpAddress::parse_v6(const char* text)
{
    Value full_form = text;
    if (validateIPv6Address(full_form.data()) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    IpAddress address{.type = ip_type_v6};
    StrToU8IPv6(full_form, address.bytes.data());
    return address;
}

std::optional<IpAddress> IpAddress::parse(const char* text, Ipv4Kind kind)
{
    return contains(text, ":") ? parse_v6(text) : parse_v4(text, kind);
}

IpText IpAddress::text() const
{
    IpText result;
    ipaddr_to_string(bytes.data(), result.data(), type);
    return result;
}

IP_ADDRESS_FORMAT IpAddress::record() const
{
    IP_ADDRESS_FORMAT result{.SizeOfStructure = sizeof result, .IPType = type};
    std::ranges::copy(bytes, result.IPAddress);
    return result;
}

IP_ADDRESS_SUBNET_FORMAT IpAddress::subnet_record(const IpAddress& mask, uint8_t prefix_length) const
{
    IP_ADDRESS_SUBNET_FORMAT result{
        .SizeOfStructure = sizeof result, .IPType = type, .IPv6_Prefix_Length = prefix_length};
    std::ranges::copy(bytes, result.IPAddress);
    std::ranges::copy(mask.bytes, result.SubNetMask);
    return result;
}
