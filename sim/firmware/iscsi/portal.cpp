#include "sim/firmware/iscsi/portal.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <stdexcept>

namespace sim {

Ip::Ip(const char* text) : is_v6(std::strchr(text, ':') != nullptr)
{
    if (inet_pton(is_v6 ? AF_INET6 : AF_INET, text, bytes.data()) != 1)
        throw std::invalid_argument("'" + std::string(text) + "' is no IP address");
}

Ip::Ip(const IP_ADDRESS_FORMAT& record) : is_v6((record.IPType & ip_type_v6_mask) != 0)
{
    std::copy_n(record.IPAddress, is_v6 ? sizeof(in6_addr) : sizeof(in_addr), bytes.begin());
}

IP_ADDRESS_FORMAT Ip::record() const
{
    IP_ADDRESS_FORMAT record{.SizeOfStructure = sizeof record, .IPType = is_v6 ? ip_type_v6 : ip_type_v4};
    std::ranges::copy(bytes, record.IPAddress);
    return record;
}

std::string Ip::text() const
{
    char text[INET6_ADDRSTRLEN];
    return inet_ntop(is_v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text);
}

bool same_name(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace sim
