// The channels of a port: the PCI functions among which a multi-channel mode shares it out.
#pragma once

#include "kova/model.h"
#include "wire/profiles.h"

#include <array>

inline constexpr char channel_class[] = "Channel";
inline constexpr size_t max_channels = 16; // of one port

// Builds the port's Channel instances from the saved configuration. The second call deletes the old ones first.
KOVA_status_t KOVA_get_multi_channels_info(int port_number, node* port);
KOVA_status_t rebuild_channels(node* port);

struct mc_properties {
    uint32_t bw_min = 0;
    uint32_t bw_max = 0;
    uint16_t vlan_id = 0;
    Text<32> func_type;
    bool lld = false;
};

// What the saving of a profile would take from a port, since the firmware returns every channel to its defaults.
struct KeptChannels {
    MultiChannelType mc_type = mc_type_unset; // the one that runs
    std::array<mc_properties, max_channels> channels;
    size_t count = 0;
};

// Takes the cached values. Gives KOVA_STATUS_CHANNEL_NOT_FOUND for a port without channels.
KOVA_status_t KOVA_save_mc_props(node* port, KeptChannels& kept);

// Writes them to the rebuilt channels, unless multi-channel was off, or `saved_type` turns it off or leaves the
// channels to a switch.
KOVA_status_t KOVA_reset_mc_props(node* port, const KeptChannels& kept, MultiChannelType saved_type);
