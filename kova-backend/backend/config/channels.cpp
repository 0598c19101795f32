#include "kova-backend/backend/config/channels.h"

#include "kova-backend/backend/config/channel_settings.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/hm_data/handlers/channels.h"
#include "kova-backend/hm_data/port_classes.h"

namespace {

node* channel_management_of(node* port)
{
    return find_group(port, "ChannelManagement");
}

void mark_roce_channel(node* management, std::string_view function_number)
{
    for (node* channel : instances(management, channel_class)) {
        if (property_reads(channel, "Type", "NIC") && property_reads(channel, "FunctionNumber", function_number)) {
            set_cached(channel, "Type", roce_channel_type);
            return;
        }
    }
}

KOVA_status_t KOVA_initialize_channels(node* management, const Descriptor& descriptor)
{
    const Value function_number = function_number_text(descriptor.pf_number());
    if (descriptor.type() == descriptor_rdma) {
        mark_roce_channel(management, function_number);
        return KOVA_STATUS_SUCCESS;
    }

    node* const channel = initialize_Channel(management);
    if (!channel) {
        LOG_PLAIN(log_error, "Failed to initialize Channel group.\n");
        return KOVA_STATUS_FAILURE;
    }
    for (const char* name : {"LogicalLinkState", "LPVID", "MinBandWidth", "MaxBandWidth"})
        show_channel_setting(find_property(channel, name), descriptor);
    return set_cached(channel, {{"FunctionNumber", function_number},
                                {"Type", name_for(channel_types, descriptor.type())},
                                {"MACAddress", descriptor.mac()}});
}

mc_properties cached_settings(node* channel)
{
    const auto number = [&](const char* name) { return leading_number(cached_value(channel, name)); };
    return {.bw_min = static_cast<uint32_t>(number("MinBandWidth")),
            .bw_max = static_cast<uint32_t>(number("MaxBandWidth")),
            .vlan_id = static_cast<uint16_t>(number("LPVID")),
            .func_type = cached_value(channel, "Type"),
            .lld = !is_enabled(cached_value(channel, "LogicalLinkState"))};
}

// The bandwidths come first, since the writing of an LPVID looks at them. It also sets the link, so that comes last.
KOVA_status_t restore_channel(node* channel, const mc_properties& kept)
{
    if (const KOVA_status_t status = configure_channel_qos(channel, kept.bw_min, kept.bw_max))
        return status;

    const std::optional<ChannelModes> modes = KOVA_get_ovl_mc_type(port_of(channel));
    node* const lpvid = find_property(channel, "LPVID");
    node* const link = find_property(channel, "LogicalLinkState");
    if (!modes || !lpvid || !link)
        return KOVA_STATUS_FAILURE;

    if (property_reads(channel, "Type", kept.func_type) && contains(kept.func_type, "NIC")) {
        if (kept.vlan_id != 0)
            KOVA_set_mchannel_params(lpvid, decimal(kept.vlan_id), *modes);
        set_cached(lpvid, decimal(kept.vlan_id));
    }
    KOVA_set_mchannel_params(link, enabled_text(!kept.lld), *modes);
    return set_cached(link, enabled_text(!kept.lld));
}

} // namespace

KOVA_status_t KOVA_get_multi_channels_info(int port_number, node* port)
{
    const ChipType chip = get_tw_type(port);
    if (chip == chip_korrin)
        return KOVA_STATUS_SUCCESS;
    node* const management = channel_management_of(port);
    if (chip == chip_undetermined || !management)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig config = KOVA_get_profile(adapter_of(port), profile_config_saved);
    if (!config)
        return KOVA_STATUS_FAILURE;

    // A descriptor belongs to the function of the PCIe descriptor before it, and a RoCE one to the link before it.
    bool function_enabled = false;
    int link = 0;
    for (const Descriptor descriptor : config) {
        if (descriptor.type() == descriptor_pcie)
            function_enabled = descriptor.pcie.pf_state == pf_state_enabled;
        if (!function_enabled || (!descriptor.is_protocol() && descriptor.type() != descriptor_rdma))
            continue;
        if (descriptor.is_protocol())
            link = static_cast<int>(descriptor.link_number());
        if (link != port_number || descriptor.is_vf_template())
            continue;
        if (const KOVA_status_t status = KOVA_initialize_channels(management, descriptor))
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t rebuild_channels(node* port)
{
    if (purge_nodes_within(channel_management_of(port), channel_class) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return KOVA_get_multi_channels_info(get_phba_port_number(port), port);
}

KOVA_status_t group_Tidewell_PortDiscoveryAndConfiguration_ChannelManagement(node* management)
{
    // A port whose configuration cannot be read simply has no channels.
    rebuild_channels(port_of(management));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_save_mc_props(node* port, KeptChannels& kept)
{
    node* const active = find_group(adapter_of(port), active_profile_path);
    const std::optional<Value> interface = read_property(port, "InterfaceType");
    if (!active || !interface)
        return KOVA_STATUS_FAILURE;

    if (!equal_caseless(*interface, "Unknown")) {
        const std::optional<Value> mode = read_property(get_instance(active, "Port", instance_number(port)), "MCType");
        if (!mode)
            return KOVA_STATUS_FAILURE;
        kept.mc_type = mc_type_named(*mode);
    }

    kept.count = 0;
    for (node* channel : instances(channel_management_of(port), channel_class))
        if (kept.count < kept.channels.size())
            kept.channels[kept.count++] = cached_settings(channel);
    return kept.count == 0 ? KOVA_STATUS_CHANNEL_NOT_FOUND : KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_reset_mc_props(node* port, const KeptChannels& kept, MultiChannelType saved_type)
{
    // Channels that a switch manages would refuse, and their refusal would hide the save's request for a reboot.
    if (kept.mc_type == mc_type_none || saved_type == mc_type_none || is_switch_managed(saved_type))
        return KOVA_STATUS_SUCCESS;
    node* const management = channel_management_of(port);
    if (!get_first_instance(management, channel_class))
        return KOVA_STATUS_FAILURE;

    size_t position = 0;
    for (node* channel : instances(management, channel_class)) {
        // The channels that were there may already share the whole port, so a new one starts with none of it.
        if (position == kept.count) {
            const KOVA_status_t status = configure_channel_qos(channel, 0, 0);
            LOG_DEBUG("do_ConfigureQoS status = %d", status);
        } else if (const KOVA_status_t status = restore_channel(channel, kept.channels[position++])) {
            return status == KOVA_STATUS_CONF_CHANNEL_PARAM_NOT_SUPPORTTED ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
        }
    }
    return KOVA_STATUS_SUCCESS;
}
