// The multi-channel modes, and the channels of a port.
#pragma once

#include "kova/model.h"

#include <optional>

struct ChannelModes {
    Value current;
    Value configured;
    Value reboot_required;
};

// Of an Orvale's port.
std::optional<ChannelModes> KOVA_get_ovl_mc_type(node* port);

// Builds the port's Channel instances from the saved configuration.
KOVA_status_t KOVA_get_multi_channels_info(int port_number, node* port);
