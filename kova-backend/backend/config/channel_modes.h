// The multi-channel mode that a port runs, and the one that it will run after a reset.
#pragma once

#include "kova-backend/backend/config/resource_descriptors.h"

#include <optional>

// A mode that is not known is empty: it is neither a mode's name nor "off".
struct ChannelModes {
    Value current;
    Value configured;
    Value reboot_required;
};

// Of an Orvale's port, whose modes are part of the profile.
std::optional<ChannelModes> KOVA_get_ovl_mc_type(node* port);

// Each mode costs Tidewell 3 several commands, so a caller says which it needs.
enum WantedModes { current_mode = 1, configured_mode = 2, both_modes = current_mode | configured_mode };

// Of the port that a node is in, on any chip.
std::optional<ChannelModes> read_channel_modes(node* n, WantedModes wanted);

bool is_multi_channel_off(std::string_view mode);

// Whether the switch, and not the host, gives the channels their names, outer VLANs and bandwidths.
constexpr bool is_switch_managed(MultiChannelType type)
{
    return type == mc_type_vqm1 || type == mc_type_zqp;
}

bool is_switch_managed(std::string_view mode);

// The configuration that holds the channels' settings in a mode. What a switch has set is never saved, so only the
// active one has it.
ProfileConfig read_channel_configuration(node* n, std::string_view mode);

// Any part of the adapter's SupportedMCTypes passes, as it is written there.
KOVA_status_t check_mode_is_supported(node* adapter, std::string_view mode);
