// IP and MAC addresses as text and as bytes, and the digit conversions behind them.
#pragma once

#include "kova_api.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

inline constexpr size_t ipv4_bytes = 4;
inline constexpr size_t ip_record_bytes = 16; // an IPv4 address takes the first four, in network order
inline constexpr size_t mac_bytes = 6;
inline constexpr size_t max_dotted_quad_length = 15;

// Holds the full form of an IPv6 address: eight groups of four upper-case digits.
inline constexpr size_t ip_text_size = 40;

// Of an IPv4 address as a number, with its first octet on top.
bool is_host_address(uint32_t address);
bool is_subnet_mask(uint32_t address);

// What a dotted quad is meant for, which decides the values that it may have.
enum class Ipv4Kind {
    nonzero,
    host,           // also a gateway: not 0.0.0.0, and not starting with 127 or 255
    host_in_subnet, // a host that does not start with 0.0 and ends in 1 to 254
    unicast,        // a host that does not start with 0.0 or 224 to 247, and does not end in 255
    any,
    subnet_mask,
};

// Each reads no more than the longest valid text, and writes its bytes only when it returns true.
bool validateIPAddress(const char* text, uint8_t* out, Ipv4Kind kind);
bool validateMACAddress(const char* text, uint8_t* out);

// Rewrites a valid address to its full form, so `text` holds ip_text_size bytes. Else KOVA_STATUS_INVALID_VALUE.
KOVA_status_t validateIPv6Address(char* text);

// Only the full form gives the right bytes. The empty text is the all-zero address.
void StrToU8IPv6(std::string_view text, uint8_t* out);

// The short form in lower case; the all-zero address gives the empty text. `text` holds ip_text_size bytes.
void U8IPv6ToStr(const uint8_t* address, char* text);

// A dotted quad or the full IPv6 form, by the address type that the firmware reports with the address.
void ipaddr_to_string(const uint8_t* address, char* text, uint32_t type);

void copy_U8IP(uint8_t* destination, const uint8_t* source);
void copy_U32IP(uint32_t* destination, const uint8_t* source);

// The first four parts of a dotted quad, unchecked. A missing part is 0.
void kova_getip(std::string_view text, int (&octets)[ipv4_bytes]);

// One entry for each bit, the most significant first.
void kova_bin(const int (&octets)[ipv4_bytes], int (&bits)[32]);

bool is_hex(std::string_view text);

// The number that the leading digits of a text make in a base of at most 16.
uint32_t convert(std::string_view digits, int base);

// One byte for each pair of characters. Returns 0, or -1 for a null pointer.
int convert_hex_to_bin(const char* text, size_t length, uint8_t* out);

// Shifts that give 0 from a count of 32 on.
constexpr uint32_t ULShl(uint32_t value, unsigned count)
{
    return count < 32 ? value << count : 0;
}

constexpr uint32_t ULShr(uint32_t value, unsigned count)
{
    return count < 32 ? value >> count : 0;
}
