// Which of the adapter's and the ports' settings each chip family has.
#pragma once

#include "kova-backend/backend/common/addressing.h"

struct ChipFeatures {
    bool profiles = false;          // and with them link configurations and a settable highest function number
    bool channels = false;          // functions that share a port, each with its own bandwidth
    bool adapter_wide_mode = false; // one multi-channel mode for all ports, outside any profile
    bool flow_control = false;
    bool phy_counters = false;
    bool vepa = false;
    bool qcn = false;
};

// A chip that is not known is taken to have them all, so that its firmware decides.
constexpr ChipFeatures features_of(ChipType chip)
{
    switch (chip) {
    case chip_tidewell2:
    case chip_korrin:
        return {};
    case chip_tidewell3:
        return {.channels = true, .adapter_wide_mode = true, .flow_control = true, .phy_counters = true};
    default:
        return {.profiles = true,
                .channels = true,
                .adapter_wide_mode = chip != chip_orvale,
                .flow_control = true,
                .phy_counters = true,
                .vepa = true,
                .qcn = true};
    }
}

// Of the adapter that a node is in.
inline ChipFeatures features_of(node* n)
{
    return features_of(get_tw_type(n));
}
