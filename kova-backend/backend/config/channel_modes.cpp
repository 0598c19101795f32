#include "kova-backend/backend/config/channel_modes.h"

#include "kova-backend/backend/config/channels.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/hm_data/handlers/channels.h"
#include "kova-backend/ioctlinterface/functions.h"

namespace {

constexpr Reason cannot_get_capabilities{
    KOVA_STATUS_GET_CAPABILITIES_FAILED,
    "Failed to get capabilities. Please check kova2d.log file for more information."};
constexpr Reason multi_channel_not_supported{KOVA_STATUS_MULTI_CHANNEL_NOT_SUPPORTED,
                                             "Configuring Multi Channel is not supported on given adapter."};
constexpr Reason channel_type_required{KOVA_STATUS_CHANNEL_TYPE_REQURIED,
                                       "Failed to execute command. Please specify ChannelType."};
constexpr Reason mode_changed{KOVA_STATUS_MULTI_CHANNEL_STATE_CHANGE,
                              "MultiChannel state change. Please reboot your system for the changes to take effect."};

constexpr CodeName capability_names[] = {
    {capability_vqm2, "VQM2"},       {capability_qmx, "QMX"},
    {capability_divr, "DIVR"},       {capability_vqm1, "VQM1"},
    {capability_zqp, "ZQP"},         {capability_qsqmx, "QSQMX"},
    {capability_qsweave, "QSWeave"}, {capability_qsweave_qbg, "QSWeaveQBG"},
};

// The codes that Tidewell 3 knows, as its adapter-wide mode shows them.
constexpr CodeName management_types[] = {
    {mc_type_unset, not_applicable},
    {mc_type_none, not_applicable},
    {mc_type_qsweave, not_applicable},
    {mc_type_qmx, "QMX"},
    {mc_type_vqm1, "VQM1"},
    {mc_type_divr, "DIVR"},
    {mc_type_zqp, "ZQP"},
    {mc_type_vqm2, "VQM2"},
};

bool read_into(Value& value, node* group, std::string_view path)
{
    return internal_get_property(group, path, value.data()) == KOVA_STATUS_SUCCESS;
}

std::optional<ChannelModes> read_adapter_modes(node* adapter, WantedModes wanted)
{
    ChannelModes modes{.reboot_required = yes_text(false)};
    node* const management = find_group(adapter, "ChannelManagement");
    if ((wanted & current_mode) && !read_into(modes.current, management, "CurrentManagementType"))
        return std::nullopt;
    if ((wanted & configured_mode) && !read_into(modes.configured, management, "ConfiguredManagementType"))
        return std::nullopt;
    return modes;
}

Value supported_modes(uint32_t capabilities)
{
    // VQM2 takes the place of QMX.
    if (capabilities & capability_vqm2)
        capabilities &= ~capability_qmx;
    const Value names = names_for_bits(capability_names, capabilities);
    return names.empty() ? Value(not_applicable) : names;
}

KOVA_status_t publish_no_mode(node* property, char* value)
{
    set_cached(property->parent,
               {{"CurrentManagementType", not_applicable}, {"ConfiguredManagementType", not_applicable}});
    return publish_cached(property, value);
}

} // namespace

std::optional<ChannelModes> KOVA_get_ovl_mc_type(node* port)
{
    node* const profiles = find_group(adapter_of(port), "ProfileManagement");
    const std::optional<Value> number = read_property(port, "PortNumber");
    const std::optional<Value> interface = read_property(port, "InterfaceType");
    if (!profiles || !number || !interface)
        return std::nullopt;

    ChannelModes modes;
    const Value mode_path = formatted("Port%d/MCType", static_cast<int>(leading_number(*number)));
    if (!equal_caseless(*interface, "Unknown") &&
        !read_into(modes.current, find_group(profiles, "ActiveProfile"), mode_path))
        return std::nullopt;
    if (!read_into(modes.reboot_required, profiles, "RebootRequired") ||
        !read_into(modes.configured, find_group(profiles, "ConfiguredProfile"), mode_path))
        return std::nullopt;
    return modes;
}

std::optional<ChannelModes> read_channel_modes(node* n, WantedModes wanted)
{
    switch (get_tw_type(n)) {
    case chip_undetermined:
        return std::nullopt;
    case chip_tidewell3:
        return read_adapter_modes(adapter_of(n), wanted);
    case chip_orvale:
        return KOVA_get_ovl_mc_type(port_of(n));
    default:
        return ChannelModes{};
    }
}

bool is_multi_channel_off(std::string_view mode)
{
    return equal_caseless(mode, not_applicable) || equal_caseless(mode, "None");
}

bool is_switch_managed(std::string_view mode)
{
    return is_switch_managed(mc_type_named(mode));
}

ProfileConfig read_channel_configuration(node* n, std::string_view mode)
{
    return KOVA_get_profile(adapter_of(n), is_switch_managed(mode) ? profile_config_active : profile_config_saved);
}

KOVA_status_t check_mode_is_supported(node* adapter, std::string_view mode)
{
    const std::optional<Value> supported = read_property(adapter, "ChannelManagement/SupportedMCTypes");
    if (!supported)
        return KOVA_STATUS_FAILURE;
    return contains(*supported, mode) ? KOVA_STATUS_SUCCESS : fail(unsupported_channel_type);
}

KOVA_status_t handle_SupportedMCTypes(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    const std::optional<Address> adapter = reference_address(property);
    if (chip == chip_undetermined || !adapter)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).channels || has_fixed_configuration(*adapter))
        return publish(property, value, not_applicable);
    if (vm_flag)
        return refuse_in_virtual_function(value);

    IOCTL_COMMON_GET_CAPABILITY_PARAMS answer{};
    if (ioctl_get_capabilities(*adapter, answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_capabilities);
    return publish(property, value, supported_modes(answer.response.capabilities));
}

KOVA_status_t handle_ChannelManagement_details(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).adapter_wide_mode)
        return publish_no_mode(property, value);
    if (vm_flag)
        return refuse_in_virtual_function(value);

    const std::optional<Value> supported = read_property(property->parent, "SupportedMCTypes");
    const std::optional<Address> adapter = reference_address(property);
    if (!supported || !adapter)
        return KOVA_STATUS_FAILURE;
    if (*supported == not_applicable || has_fixed_configuration(*adapter))
        return publish_no_mode(property, value);

    const bool current = has_name(property, "CurrentManagementType");
    const ProfileConfig config = read_profile_config(*adapter, current ? profile_config_active : profile_config_saved);
    if (!config)
        return KOVA_STATUS_FAILURE;
    for (const Descriptor descriptor : config)
        if (descriptor.type() == descriptor_port)
            set_cached(property, name_for(management_types, descriptor.port.mc_type, cached_value(property)));
    return publish_cached(property, value);
}

KOVA_status_t do_ConfigureChannelManagement(node* management, node* command, Params params)
{
    enum { slot_state, slot_type };
    const Arguments arguments(command, params);

    const ChipType chip = get_tw_type(management);
    const std::optional<Address> adapter = reference_address(management);
    if (chip == chip_undetermined || !adapter)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).adapter_wide_mode)
        return fail(multi_channel_not_supported);

    const bool enable = is_enabled(arguments.text(slot_state));
    if (enable && !arguments.given(slot_type))
        return fail(channel_type_required);
    if (enable && check_mode_is_supported(adapter_of(management), arguments.text(slot_type)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // One port's descriptor sets the mode of them all.
    Descriptor ports = Descriptor::blank(descriptor_port);
    ports.port.mc_type = enable ? mc_type_named(arguments.text(slot_type)) : mc_type_none;
    if (write_descriptor(*adapter, ports, cannot_set_port_protocol) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const std::optional<bool> reset_needed = is_reset_needed(*adapter);
    if (!reset_needed)
        return KOVA_STATUS_FAILURE;
    for (node* port : instances(adapter_of(management), port_class))
        if (rebuild_channels(port) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    return *reset_needed ? succeed_with(mode_changed) : KOVA_STATUS_SUCCESS;
}
