// The model's texts, and the numbers, bytes and addresses that are written in them.
//
// The plug-in is linked with the library but sees only its public header, so it keeps its names in a namespace.
#pragma once

#include "ima.h"
#include "kova_api.h"

#include <span>
#include <string_view>

namespace ima {

// A property's value or a command's parameter: zero-filled, and cut where it does not fit.
class Text {
public:
    static constexpr size_t size = KOVA_VALUE_SIZE;

    Text() = default;
    Text(std::string_view text);
    Text(const char* text) : Text(std::string_view(text)) {}

    std::span<char, size> buffer() { return chars_; }
    const char* c_str() const { return chars_; }
    operator std::string_view() const;

    bool empty() const { return chars_[0] == '\0'; }
    bool is(std::string_view other) const { return std::string_view(*this) == other; }
    bool is_caseless(std::string_view other) const;
    bool contains(std::string_view part) const;

    // The number that the text starts with, or 0.
    uint32_t number(int base = 10) const;

    // The field at `index` between separators. One that is missing is empty.
    Text field(char separator, size_t index) const;

    // The yes-or-no reading of a login option.
    bool is_off() const { return is("None") || is("No"); }

private:
    char chars_[size] = {};
};

[[gnu::format(printf, 1, 2)]] Text formatted(const char* format, ...);

inline Text decimal(int number)
{
    return formatted("%d", number);
}

// Reads a byte from each whole pair of characters, as far as both last.
IMA_STATUS Covert_Hex_To_Bin(std::span<IMA_BYTE> bytes, std::string_view text);

// A text with a colon is IPv6, in eight groups of four digits. Parts that are missing are 0.
IMA_IP_ADDRESS ip_address(const Text& text);
IMA_IP_ADDRESS ipv4_address(const Text& text);

// The first goes by the address's own flag; the other two do not look at it.
Text address_text(const IMA_IP_ADDRESS& address);
Text ipv4_text(const IMA_IP_ADDRESS& address);
Text IMA_copy_ipv6_addr(const IMA_IP_ADDRESS& address);

inline constexpr size_t ipv6_groups = 8;
inline constexpr size_t ipv6_group_bytes = 2;

} // namespace ima
