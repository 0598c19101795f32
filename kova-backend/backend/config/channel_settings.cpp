#include "kova-backend/backend/config/channel_settings.h"

#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/vnic.h"
#include "kova-backend/hm_data/handlers/channels.h"

namespace {

constexpr Reason setting_not_supported{KOVA_STATUS_SETTING_CHANNEL_PARAM_NOT_SUPPORTED,
                                       "Configuring requested channel parameter is not supported."};
constexpr Reason bandwidth_not_settable{
    KOVA_STATUS_CONF_CHANNEL_PARAM_NOT_SUPPORTTED,
    "Configuring channel parameter is not supported when LogicalLinkState is disabled."};
constexpr Reason no_lpvid_for_storage{KOVA_STATUS_CONF_LPVID_NOT_SUPPORTTED,
                                      "Configuring LPVID is not supported for Storage functions."};
constexpr Reason lpvid_out_of_range{KOVA_STATUS_INVALID_LPVID_RANGE,
                                    "Failed to set LPVID. Valid range of LPVID is from 2 to 4094."};
constexpr Reason minimum_above_maximum{KOVA_STATUS_MIN_BW_GRT_THAN_MAX_BW,
                                       "Failed to configure QoS.Min Bandwidth is greater then Max Bandwidth."};

constexpr int lowest_lpvid = 2;

// Which descriptor is a channel's.
struct ChannelKey {
    DescriptorType type;
    uint32_t pf_number;

    std::optional<Descriptor> find_in(const ProfileConfig& config) const { return config.find(type, pf_number); }
};

std::optional<ChannelKey> key_of(node* channel)
{
    const std::optional<uint32_t> type = code_for(channel_types, cached_value(channel, "Type"));
    const std::optional<uint32_t> number = listed_function_number(channel);
    if (!type || !number)
        return std::nullopt;
    return ChannelKey{static_cast<DescriptorType>(*type), *number};
}

KOVA_status_t KOVA_get_mchannel_params(node* property, const ProfileConfig& config)
{
    const std::optional<ChannelKey> key = key_of(property->parent);
    if (!key)
        return KOVA_STATUS_FAILURE;
    if (const std::optional<Descriptor> descriptor = key->find_in(config))
        show_channel_setting(property, *descriptor);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t read_setting(node* property, char* value, std::string_view deciding_mode)
{
    const ProfileConfig config = read_channel_configuration(property, deciding_mode);
    if (!config || KOVA_get_mchannel_params(property, config) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish_cached(property, value);
}

KOVA_status_t refresh_bandwidth(node* property)
{
    const std::optional<ChannelModes> modes = read_channel_modes(property, current_mode);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig config = read_channel_configuration(property, modes->current);
    if (!config)
        return KOVA_STATUS_FAILURE;
    return or_fail(KOVA_get_mchannel_params(property, config), cannot_get_profile_config);
}

// The channel's descriptor, ready to be changed and sent back.
std::optional<Descriptor> begin_change(node* channel, const ChannelKey& key, ProfileConfigType source)
{
    const std::optional<Descriptor> descriptor = key.find_in(KOVA_get_profile(adapter_of(channel), source));
    if (!descriptor)
        return std::nullopt;
    return descriptor->as_patch(static_cast<uint8_t>(get_phba_port_number(channel)));
}

// A change can act at once only on channels that run as they are saved.
KOVA_status_t send_change(node* channel, Descriptor change, const ChannelModes& modes)
{
    std::optional<Address> to = reference_address(channel);
    if (!to)
        return KOVA_STATUS_FAILURE;
    to->phba_port = static_cast<uint8_t>(get_phba_port_number(channel));

    const bool immediate = !is_multi_channel_off(modes.current) && !is_yes(modes.reboot_required);
    change.with_protocol([&](auto& side) { side.immediate = immediate; });
    return write_descriptor(*to, change, cannot_set_port_protocol);
}

void set_port_vlan(VHI4_RESC_DESC_NIC& nic, std::string_view lpvid)
{
    nic.vlan_valid = true;
    nic.vlan_id = static_cast<uint16_t>(leading_number(lpvid));
}

KOVA_status_t write_setting(node* property, std::string_view value, const ChannelModes& modes)
{
    if (KOVA_set_mchannel_params(property, value, modes) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(property, value);
}

// The name that the function behind a NIC or iSCSI channel has as a vNIC.
KOVA_status_t refresh_vnic_name(node* property, Driver driver)
{
    for (node* function : instances(adapter_of(property), function_class(driver))) {
        const std::optional<Value> number = read_function_number(__func__, function);
        if (!number)
            return KOVA_STATUS_FAILURE;
        if (!equal_caseless(*number, cached_value(property->parent, "FunctionNumber")))
            continue;

        const VnicIdentity vnic = read_vnic_identity(function_address(function));
        return vnic.status == KOVA_STATUS_SUCCESS ? set_cached(property, vnic.name) : KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

void show_channel_setting(node* property, const Descriptor& descriptor)
{
    const auto nic_only = [&](uint32_t number) {
        return descriptor.type() == descriptor_nic ? decimal(number) : Value(not_applicable);
    };

    if (has_name(property, "LogicalLinkState"))
        set_cached(property, enabled_text(!descriptor.logical_link_disabled()));
    else if (has_name(property, "LPVID"))
        set_cached(property, nic_only(descriptor.nic.vlan_id));
    else if (has_name(property, "OuterVLANID"))
        set_cached(property, nic_only(descriptor.nic.channel_id));
    else if (has_name(property, "MinBandWidth"))
        set_cached(property, decimal(descriptor.bw_min()));
    else if (has_name(property, "MaxBandWidth"))
        set_cached(property, decimal(descriptor.bw_max()));
}

KOVA_status_t KOVA_set_mchannel_params(node* property, std::string_view value, const ChannelModes& modes)
{
    node* const channel = property->parent;
    const std::optional<ChannelKey> key = key_of(channel);
    const std::optional<Value> minimum = key ? read_property(channel, "MinBandWidth") : std::nullopt;
    const std::optional<Value> maximum = minimum ? read_property(channel, "MaxBandWidth") : std::nullopt;
    if (!maximum)
        return KOVA_STATUS_FAILURE;

    const bool sets_lpvid = has_name(property, "LPVID");
    if (sets_lpvid && key->type != descriptor_nic)
        return fail(no_lpvid_for_storage);

    const bool in_vqm1 = mc_type_named(modes.current) == mc_type_vqm1;
    std::optional<Descriptor> change =
        begin_change(channel, *key, in_vqm1 ? profile_config_active : profile_config_saved);
    if (!change)
        return KOVA_STATUS_FAILURE;

    // The firmware takes a NIC's port VLAN and logical link together.
    if (key->type == descriptor_nic) {
        const std::optional<Value> lpvid = sets_lpvid ? Value(value) : read_property(channel, "LPVID");
        if (!lpvid)
            return KOVA_STATUS_FAILURE;
        set_port_vlan(change->nic, *lpvid);
        change->nic.channel_id_type = channel_id_unchanged;
    }
    const bool link_disabled = sets_lpvid ? *minimum == "0" && *maximum == "0" : !is_enabled(value);
    change->with_protocol([&](auto& side) {
        side.logical_link_disable_valid = true;
        side.lld = link_disabled;
    });
    change->leave_bandwidth_unchanged();
    return send_change(channel, *change, modes);
}

KOVA_status_t configure_channel_qos(node* channel, uint32_t min_percent, uint32_t max_percent)
{
    const std::optional<ChannelModes> modes = read_channel_modes(channel, both_modes);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    if (is_multi_channel_off(modes->configured))
        return fail(setting_not_supported);
    if (is_switch_managed(modes->configured))
        return with_reason(bandwidth_not_settable.code, bandwidth_not_settable);
    if (min_percent > max_percent)
        return fail(minimum_above_maximum);

    const std::optional<ChannelKey> key = key_of(channel);
    const std::optional<Value> lpvid = key ? read_property(channel, "LPVID") : std::nullopt;
    std::optional<Descriptor> change = lpvid ? begin_change(channel, *key, profile_config_saved) : std::nullopt;
    if (!change)
        return KOVA_STATUS_FAILURE;

    change->with_protocol([&](auto& side) {
        side.qos_units = 0;
        side.bw_min = min_percent;
        side.bw_max = max_percent;
    });
    if (key->type == descriptor_nic)
        set_port_vlan(change->nic, *lpvid);
    if (send_change(channel, *change, *modes) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(channel, {{"MinBandWidth", decimal(min_percent)}, {"MaxBandWidth", decimal(max_percent)}});
}

KOVA_status_t handle_MinBandWidth(node* property, char* value, int)
{
    const KOVA_status_t status = refresh_bandwidth(property);
    publish_cached(property, value);
    return status;
}

KOVA_status_t handle_MaxBandWidth(node* property, char* value, int operation)
{
    return handle_MinBandWidth(property, value, operation);
}

KOVA_status_t handle_LogicalLinkState(node* property, char* value, int operation)
{
    const std::optional<ChannelModes> modes = read_channel_modes(property, current_mode);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get)
        return read_setting(property, value, modes->current);

    if (is_multi_channel_off(modes->configured))
        return fail(setting_not_supported);
    return write_setting(property, value, *modes);
}

KOVA_status_t handle_LPVID(node* property, char* value, int operation)
{
    const std::optional<ChannelModes> modes =
        read_channel_modes(property, operation == op_get ? configured_mode : both_modes);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    const bool has_lpvid = mc_type_named(modes->configured) != mc_type_zqp;
    if (operation == op_get)
        return has_lpvid ? read_setting(property, value, modes->configured) : publish(property, value, not_applicable);

    if (!has_lpvid || is_multi_channel_off(modes->configured))
        return fail(setting_not_supported);
    const std::optional<int32_t> lpvid = read_property_number(property, value);
    if (!lpvid)
        return KOVA_STATUS_FAILURE;
    if (*lpvid < lowest_lpvid && mc_type_named(modes->current) != mc_type_vqm1)
        return fail(lpvid_out_of_range);
    return write_setting(property, decimal(*lpvid), *modes);
}

KOVA_status_t handle_channel_outer_vlan(node* property, char* value, int)
{
    const std::optional<ChannelModes> modes = read_channel_modes(property, configured_mode);
    if (modes && !is_switch_managed(modes->configured))
        return publish(property, value, not_applicable);

    publish_cached(property, value);
    return modes ? read_setting(property, value, modes->configured) : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_channel_vnic_name(node* property, char* value, int)
{
    const std::optional<ChannelModes> modes = read_channel_modes(property, current_mode);
    if (!modes)
        return KOVA_STATUS_FAILURE;
    if (!is_switch_managed(modes->current))
        return publish(property, value, not_applicable);

    const std::string_view type = cached_value(property->parent, "Type");
    const bool is_nic = equal_caseless(type, "NIC");
    if (!is_nic && !equal_caseless(type, "iSCSI"))
        return publish(property, value, "");
    return publish_after(refresh_vnic_name(property, is_nic ? Driver::nic : Driver::iscsi), property, value);
}

KOVA_status_t do_ConfigureQoS(node* channel, node* command, Params params)
{
    enum { slot_minimum, slot_maximum };
    const Arguments arguments(command, params);
    const std::optional<int32_t> minimum = arguments.number(slot_minimum);
    const std::optional<int32_t> maximum = arguments.number(slot_maximum);
    if (!minimum || !maximum)
        return KOVA_STATUS_FAILURE;
    return configure_channel_qos(channel, *minimum, *maximum);
}
