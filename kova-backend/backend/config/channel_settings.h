// A channel's bandwidth, port VLAN and logical link, which the firmware keeps in the descriptor of its function.
#pragma once

#include "kova-backend/backend/config/channel_modes.h"
#include "kova-backend/backend/config/resource_descriptors.h"

// The values of a channel's Type, and the descriptor that holds the settings of each.
inline constexpr char roce_channel_type[] = "NIC+RoCE";
inline constexpr CodeName channel_types[] = {
    {descriptor_nic, "NIC"},
    {descriptor_nic, roce_channel_type},
    {descriptor_iscsi, "iSCSI"},
    {descriptor_fcoe, "FCOE"},
};

// Caches what a protocol descriptor says of one of a channel's properties. One that it does not hold stays as it is.
void show_channel_setting(node* property, const Descriptor& descriptor);

// Writes a channel's LogicalLinkState or LPVID, without asking whether the mode allows it.
KOVA_status_t KOVA_set_mchannel_params(node* property, std::string_view value, const ChannelModes& modes);

// Gives KOVA_STATUS_CONF_CHANNEL_PARAM_NOT_SUPPORTTED where the bandwidths are the switch's to set.
KOVA_status_t configure_channel_qos(node* channel, uint32_t min_percent, uint32_t max_percent);
