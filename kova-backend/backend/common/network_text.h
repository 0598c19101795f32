// MAC and IP addresses between the model's texts and the firmware's records.
#pragma once

#include "kova/address_text.h"
#include "kova/text.h"
#include "wire/addresses.h"

#include <array>
#include <optional>
#include <span>

using MacAddress = std::array<uint8_t, mac_bytes>;
using MacText = Text<sizeof "00-00-00-00-00-00">;
using IpText = Text<ip_text_size>;

// Six lower-case bytes joined by "-".
MacText mac_text(std::span<const uint8_t, mac_bytes> mac);

inline MacText mac_text(const MAC_ADDRESS_FORMAT& record)
{
    return mac_text(record.MACAddress);
}

// Takes "-" and ":" between the bytes.
std::optional<MacAddress> parse_mac(const char* text);

MAC_ADDRESS_FORMAT mac_record(const MacAddress& mac);

// An address of either version, or a subnet mask.
struct IpAddress {
    uint8_t type = 0; // the firmware's bits; 0 for no address
    std::array<uint8_t, ip_record_bytes> bytes{};

    static IpAddress of(uint8_t type, std::span<const uint8_t, ip_record_bytes> bytes);
    static IpAddress of(const IP_ADDRESS_FORMAT& record) { return of(record.IPType, record.IPAddress); }
    static IpAddress of(const IP_ADDRESS_SUBNET_FORMAT& record) { return of(record.IPType, record.IPAddress); }

    // An IPv6 text may be in its short form. `parse` tells the version by a colon.
    static std::optional<IpAddress> parse_v4(const char* text, Ipv4Kind kind = Ipv4Kind::host);
    static std::optional<IpAddress> parse_v6(const char* text);
    static std::optional<IpAddress> parse(const char* text, Ipv4Kind kind = Ipv4Kind::host);

    bool is_v4() const { return type & ip_type_v4_mask; }
    bool is_v6() const { return !is_v4() && (type & ip_type_v6_mask); }
    bool is_zero() const { return bytes == decltype(bytes){}; }

    // A dotted quad or the full IPv6 form. No address reads "0.0.0.0", and the all-zero IPv6 address is empty.
    IpText text() const;

    IP_ADDRESS_FORMAT record() const;
    IP_ADDRESS_SUBNET_FORMAT subnet_record(const IpAddress& mask, uint8_t prefix_length = 0) const;

    // Compares the version and the address, but not how the firmware came by it.
    bool operator==(const IpAddress& other) const { return is_v6() == other.is_v6() && bytes == other.bytes; }
};

// For a field that holds an IPv4 address or mask, whatever type its record names.
inline IpText ipv4_text(std::span<const uint8_t, ip_record_bytes> bytes)
{
    return IpAddress::of(ip_type_v4, bytes).text();
}

inline IpText ip_text(const IP_ADDRESS_FORMAT& record)
{
    return IpAddress::of(record).text();
}
