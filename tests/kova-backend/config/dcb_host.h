// A host with the library open, and the paths and firmware state of the DCB settings of one port.
#pragma once

#include "sim/firmware/dcbx.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

using Texts = std::vector<std::string>;

// Port 1 is under test, so that a command that goes to port 0 instead shows.
struct DcbHost {
    static inline const std::string port = "Tidewell0/PortDiscoveryAndConfiguration1/";
    static inline const std::string dcbx = port + "DCBX/";

    explicit DcbHost(const sim::Board& adapter = board(ChipKind::orvale)) : host(adapter) {}

    // The values of the named properties of a group, or of all of them in their order.
    Texts values(const std::string& group, Texts names = {}) const
    {
        if (names.empty())
            names = library.children(group, KOVA_SELECT_PROPERTIES);
        for (std::string& name : names)
            name = library.get(group + "/" + name);
        return names;
    }

    Host host;
    Library library{host};
    sim::Firmware& firmware = host.firmware();
    sim::Dcbx& exchange = firmware.topic<sim::Dcbx>();
    DcbxConfig& admin = exchange.at(1).admin;
};

// A failure that hands the firmware command's status on.
inline Result passed_on(KOVA_status_t last_status)
{
    return {KOVA_STATUS_INTERNAL_ERROR, last_status};
}

inline constexpr sim::Status internal_error = sim::failed(FW_DETAIL_NONE);
