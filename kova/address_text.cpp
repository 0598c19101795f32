// Reading and writing addresses.
#include "kova/address_text.h"

#include "kova/log.h"
#include "kova/text.h"

#include <algorithm>

namespace {

constexpr size_t max_mac_length = 17;
constexpr size_t ipv6_groups = 8;
constexpr size_t digits_per_group = 4;

constexpr uint8_t loopback_network = 127;
constexpr uint8_t first_non_unicast_network = 224;
constexpr uint8_t last_non_unicast_network = 247;

// The firmware's address types.
constexpr uint32_t ipv4_types = 0x07;
constexpr uint32_t ipv6_types = 0xF0;

using AddressText = Text<ip_text_size>;

std::string_view first_characters(const char* text, size_t limit)
{
    return text ? std::string_view(text, strnlen(text, limit)) : "";
}

uint8_t octet(uint32_t address, size_t index)
{
    return static_cast<uint8_t>(address >> 8 * (ipv4_bytes - 1 - index));
}

// Exactly as many fields as `bytes` holds, of digits only and each at most 255. An empty field reads as 0, but the
// last one must not be empty.
bool read_bytes(std::string_view text, char separator, int base, std::span<uint8_t> bytes)
{
    if (text.empty() || text.back() == separator)
        return false;
    size_t count = 0;
    for (std::string_view field : split(text, separator)) {
        const bool all_digits = std::all_of(field.begin(), field.end(), base == 16 ? is_hex_digit : is_digit);
        const int64_t value = leading_number(field, base);
        if (count == bytes.size() || !all_digits || value > UINT8_MAX)
            return false;
        bytes[count++] = static_cast<uint8_t>(value);
    }
    return count == bytes.size();
}

bool is_of_kind(uint32_t address, Ipv4Kind kind)
{
    const uint8_t first = octet(address, 0);
    const uint8_t last = octet(address, ipv4_bytes - 1);
    const bool host_with_network = is_host_address(address) && (first != 0 || octet(address, 1) != 0);
    switch (kind) {
    case Ipv4Kind::nonzero:
        return address != 0;
    case Ipv4Kind::host:
        return is_host_address(address);
    case Ipv4Kind::host_in_subnet:
        return host_with_network && last != 0 && last != UINT8_MAX;
    case Ipv4Kind::unicast:
        return host_with_network && last != UINT8_MAX &&
               (first < first_non_unicast_network || first > last_non_unicast_network);
    case Ipv4Kind::any:
        return true;
    case Ipv4Kind::subnet_mask:
        return is_subnet_mask(address);
    }
    return false;
}

// An empty field before the last is the compression mark, and an empty last field is a zero group. So a leading "::"
// counts as two marks and is refused.
bool read_ipv6(std::string_view text, uint8_t (&address)[ip_record_bytes])
{
    std::string_view fields[ipv6_groups];
    const size_t count = split_into(text, ':', fields);
    if (count > ipv6_groups)
        return false;
    const auto marks = std::count(fields, fields + count - 1, "");
    if (marks > 1 || (marks == 0 && count != ipv6_groups))
        return false;

    size_t position = 0;
    for (size_t i = 0; i < count; ++i) {
        if (fields[i].size() > digits_per_group)
            return false;
        const uint32_t value = convert(fields[i], 16);
        address[2 * position] = static_cast<uint8_t>(value >> 8);
        address[2 * position + 1] = static_cast<uint8_t>(value);
        const bool is_mark = fields[i].empty() && i + 1 < count;
        position += is_mark ? ipv6_groups - count + 1 : 1;
    }
    return true;
}

unsigned group_of(const uint8_t* address, size_t index)
{
    return address[2 * index] << 8 | address[2 * index + 1];
}

bool is_all_zero(const uint8_t* address)
{
    return std::all_of(address, address + ip_record_bytes, [](uint8_t byte) { return byte == 0; });
}

AddressText full_form(const uint8_t* address)
{
    AddressText text;
    for (size_t i = 0; i < ipv6_groups; ++i)
        text.append_format("%s%04X", i == 0 ? "" : ":", group_of(address, i));
    return text;
}

// The first group is always written. The first run of zero groups after it is left out, however short.
AddressText short_form(const uint8_t* address)
{
    AddressText text;
    text.append_format("%x", group_of(address, 0));
    size_t i = 1;
    for (; i < ipv6_groups && group_of(address, i) != 0; ++i)
        text.append_format(":%x", group_of(address, i));

    const size_t run_start = i;
    while (i < ipv6_groups && group_of(address, i) == 0)
        ++i;
    const size_t run_length = i - run_start;
    if (run_length > 0)
        text.append(i == ipv6_groups && run_length > 1 ? "::" : ":");

    for (; i < ipv6_groups; ++i)
        text.append_format(":%x", group_of(address, i));
    return text;
}

} // namespace

bool is_host_address(uint32_t address)
{
    return address != 0 && octet(address, 0) != loopback_network && octet(address, 0) != UINT8_MAX;
}

bool is_subnet_mask(uint32_t address)
{
    const uint32_t host_bits = ~address;
    return address != 0 && (host_bits & (host_bits + 1)) == 0;
}

bool validateIPAddress(const char* text, uint8_t* out, Ipv4Kind kind)
{
    const std::string_view quad = first_characters(text, max_dotted_quad_length);
    uint8_t bytes[ipv4_bytes];
    if (contains(quad, "..") || !read_bytes(quad, '.', 10, bytes))
        return false;
    uint32_t address = 0;
    for (uint8_t byte : bytes)
        address = address << 8 | byte;
    if (!is_of_kind(address, kind))
        return false;
    memcpy(out, bytes, sizeof bytes);
    return true;
}

bool validateMACAddress(const char* text, uint8_t* out)
{
    Text<max_mac_length + 1> groups(first_characters(text, max_mac_length));
    std::replace(groups.data(), groups.data() + groups.size(), '-', ':');
    uint8_t bytes[mac_bytes];
    if (!read_bytes(groups, ':', 16, bytes))
        return false;
    memcpy(out, bytes, sizeof bytes);
    return true;
}

KOVA_status_t validateIPv6Address(char* text)
{
    char* end = text;
    for (; is_hex_digit(*end) || *end == ':'; ++end)
        *end = to_upper(*end);
    uint8_t address[ip_record_bytes] = {};
    if (*end != '\0' || !read_ipv6(text, address))
        return KOVA_STATUS_INVALID_VALUE;
    copy_text({text, ip_text_size}, full_form(address));
    return KOVA_STATUS_SUCCESS;
}

void StrToU8IPv6(std::string_view text, uint8_t* out)
{
    memset(out, 0, ip_record_bytes);
    size_t nibble = 0;
    for (char c : text) {
        if (is_hex_digit(c) && nibble < 2 * ip_record_bytes) {
            out[nibble / 2] |= static_cast<uint8_t>(hex_digit_value(c) << (nibble % 2 == 0 ? 4 : 0));
            ++nibble;
        }
    }
}

void U8IPv6ToStr(const uint8_t* address, char* text)
{
    memset(text, 0, ip_text_size);
    if (!is_all_zero(address))
        copy_text({text, ip_text_size}, short_form(address));
}

void ipaddr_to_string(const uint8_t* address, char* text, uint32_t type)
{
    AddressText result("0.0.0.0");
    if (type & ipv4_types)
        result = formatted<ip_text_size>("%d.%d.%d.%d", address[0], address[1], address[2], address[3]);
    else if (type & ipv6_types)
        result = is_all_zero(address) ? AddressText() : full_form(address);
    copy_text({text, ip_text_size}, result);
    LOG_DEBUG(" type = 0x%x, address = %s", type, text);
}

void copy_U8IP(uint8_t* destination, const uint8_t* source)
{
    memmove(destination, source, ip_record_bytes);
}

void copy_U32IP(uint32_t* destination, const uint8_t* source)
{
    std::copy_n(source, ip_record_bytes, destination);
}

void kova_getip(std::string_view text, int (&octets)[ipv4_bytes])
{
    std::string_view parts[ipv4_bytes];
    split_into(text, '.', parts);
    for (size_t i = 0; i < ipv4_bytes; ++i)
        octets[i] = static_cast<int>(leading_number(parts[i]));
}

void kova_bin(const int (&octets)[ipv4_bytes], int (&bits)[32])
{
    for (size_t i = 0; i < std::size(bits); ++i)
        bits[i] = octets[i / 8] >> (7 - i % 8) & 1;
}

bool is_hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), is_hex_digit);
}

uint32_t convert(std::string_view digits, int base)
{
    uint32_t number = 0;
    for (char c : digits) {
        if (!is_hex_digit(c) || hex_digit_value(c) >= base)
            break;
        number = number * base + hex_digit_value(c);
    }
    return number;
}

int convert_hex_to_bin(const char* text, size_t length, uint8_t* out)
{
    if (!text || !out)
        return -1;
    for (size_t i = 0; i < length / 2; ++i)
        out[i] = static_cast<uint8_t>(convert({text + 2 * i, 2}, 16));
    return 0;
}
