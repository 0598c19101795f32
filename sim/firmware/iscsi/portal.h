// Portals and iSCSI names as the simulated iSCSI firmware keeps them.
#pragma once

#include "sim/ip.h"

#include <compare>
#include <string_view>

namespace sim {

inline constexpr uint16_t default_iscsi_port = 3260;

// `Portal{"192.0.2.10"}` or `Portal{"2001:db8::10", 3261}`.
struct Portal {
    Ip address;
    uint16_t port = default_iscsi_port;

    static Portal of(const MGMT_PORTAL& record) { return {Ip(record.ip_address), record.port_number}; }
    MGMT_PORTAL record() const { return {.ip_address = address.record(), .port_number = port}; }

    auto operator<=>(const Portal&) const = default;
};

// iSCSI names are compared in any case.
bool same_name(std::string_view a, std::string_view b);

} // namespace sim
