// An IP address or subnet mask of either version: `Ip{"192.0.2.10"}`, `Ip{"2001:db8::10"}`.
#pragma once

#include "wire/addresses.h"

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>

namespace sim {

struct Ip {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};

    Ip() = default;
    Ip(const char* text); // throws for a text that is no address
    Ip(const std::string& text) : Ip(text.c_str()) {}

    // Any type without an IPv6 bit is IPv4, since the route and ARP commands name none.
    Ip(uint8_t ip_type, std::span<const uint8_t, 16> address);
    explicit Ip(const IP_ADDRESS_FORMAT& record) : Ip(record.IPType, record.IPAddress) {}

    auto operator<=>(const Ip&) const = default;

    bool is_zero() const { return bytes == decltype(bytes){}; }
    Ip masked(const Ip& mask) const;

    // The usual short form.
    std::string text() const;
    IP_ADDRESS_FORMAT record() const;
    IP_ADDRESS_SUBNET_FORMAT subnet_record(uint8_t ip_type, const Ip& mask) const;
};

std::ostream& operator<<(std::ostream& stream, const Ip& address);

} // namespace sim
