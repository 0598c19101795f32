/*
 * Converts addresses between text, the firmware's records and one array of 16 bytes. An IPv4
 * address fills the first four bytes and leaves the rest zero, which comparison and the zero test
 * rely on, as they look at the whole array.
 */
#include "sim/ip.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace sim {

Ip::Ip(const char* text) : v6(std::strchr(text, ':') != nullptr)
{
    if (inet_pton(v6 ? AF_INET6 : AF_INET, text, bytes.data()) != 1)
        throw std::invalid_argument(std::string("not an IP address: ") + text);
}

Ip::Ip(uint8_t ip_type, std::span<const uint8_t, 16> address) : v6(ip_type & ip_type_v6_mask)
{
    // Whatever follows the first four bytes of an IPv4 record is dropped, so two records of one
    // address compare equal.
    std::ranges::copy(address.first(v6 ? sizeof(in6_addr) : sizeof(in_addr)), bytes.begin());
}

Ip Ip::masked(const Ip& mask) const
{
    Ip network = *this;
    std::ranges::transform(bytes, mask.bytes, network.bytes.begin(), std::bit_and<uint8_t>());
    return network;
}

std::string Ip::text() const
{
    char buffer[INET6_ADDRSTRLEN];
    return inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), buffer, sizeof buffer);
}

IP_ADDRESS_FORMAT Ip::record() const
{
    IP_ADDRESS_FORMAT result{.SizeOfStructure = sizeof result, .IPType = v6 ? ip_type_v6 : ip_type_v4};
    std::ranges::copy(bytes, result.IPAddress);
    return result;
}

IP_ADDRESS_SUBNET_FORMAT Ip::subnet_record(uint8_t ip_type, const Ip& mask) const
{
    IP_ADDRESS_SUBNET_FORMAT result{.SizeOfStructure = sizeof result, .IPType = ip_type};
    std::ranges::copy(bytes, result.IPAddress);
    std::ranges::copy(mask.bytes, result.SubNetMask);
    return result;
}

std::ostream& operator<<(std::ostream& stream, const Ip& address)
{
    return stream << address.text();
}

} // namespace sim
