// The properties of the profiles: the pending settings of ConfiguredProfile, and what the firmware allows for them.
#include "kova-backend/backend/config/channel_modes.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/mac_addresses.h"
#include "kova-backend/backend/config/profile_records.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/handlers/profiles.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr CodeName role_names[] = {
    {pf_type_nic, "NIC"}, {pf_type_iscsi, "iSCSI"}, {pf_type_fcoe, "FCoE"}, {pf_type_roce, "RoCE"}};

// Without a record it fails, but still answers with the cached value.
KOVA_status_t get_pending(node* property, char* value, node* function, ProfileField field)
{
    if (const std::optional<RecordLine> record = KOVA_get_config_prof_prop(adapter_of(property), function))
        return publish(property, value, (*record)[field]);
    publish_cached(property, value);
    return KOVA_STATUS_FAILURE;
}

// A setting that the records show as "N/A" is one that the function cannot change: a save would send it all the same,
// and the firmware would keep what it has.
bool reads_not_applicable(node* adapter, node* function, ProfileField field)
{
    const std::optional<RecordLine> record = KOVA_get_config_prof_prop(adapter, function);
    return record && equal_caseless((*record)[field], not_applicable);
}

KOVA_status_t set_pending(node* property, std::string_view text, node* function, ProfileField field)
{
    node* const adapter = adapter_of(property);
    if (reads_not_applicable(adapter, function, field)) {
        LOG_ERROR("Field %d of the pending settings reads %s, and cannot be set.", static_cast<int>(field),
                  not_applicable);
        return fail(unsupported_on_adapter);
    }
    if (!make_room_for_pending_edit(adapter, function, field))
        return fail(out_of_memory);
    if (KOVA_set_config_prof_prop(adapter, function, field, text) != KOVA_STATUS_SUCCESS)
        return renew_lost_pending_settings(adapter) ? KOVA_STATUS_FAILURE : fail(setting_not_recorded);
    remember_pending_edit(adapter, function, field, text);
    return set_cached(property, text);
}

KOVA_status_t get_function_setting(node* property, char* value, ProfileField field)
{
    return vm_flag ? answer_not_applicable(value) : get_pending(property, value, property->parent, field);
}

KOVA_status_t check_mc_type(node* adapter, const char* name)
{
    const MultiChannelType type = mc_type_named(name);
    if (type == mc_type_qsweave || type == mc_type_qsweave_qbg)
        return fail(unsupported_channel_type);
    return type == mc_type_none ? KOVA_STATUS_SUCCESS : check_mode_is_supported(adapter, name);
}

KOVA_status_t set_mc_type(node* property, const char* name)
{
    node* const adapter = adapter_of(property);
    if (check_mc_type(adapter, name) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    for (node* function : instances(property->parent, "Function"))
        if (!make_room_for_pending_edit(adapter, function, profile_field_mc_type))
            return fail(out_of_memory);
    if (set_port_prof_prop(adapter, property->parent, profile_field_mc_type, name) != KOVA_STATUS_SUCCESS)
        return renew_lost_pending_settings(adapter) ? KOVA_STATUS_FAILURE : fail(setting_not_recorded);
    for (node* function : instances(property->parent, "Function"))
        remember_pending_edit(adapter, function, profile_field_mc_type, name);
    return set_cached(property, name);
}

KOVA_status_t set_protocol(node* property, char* value)
{
    if (check_value(value, configured_protocols) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // A PCI device cannot do without its function 0.
    node* const function = property->parent;
    const char* protocol = value;
    if (listed_function_number(function) == 0u && equal_caseless(protocol, "None"))
        protocol = "NIC";
    if (equal_caseless(protocol, "NIC+RoCE"))
        set_cached_number(find_ancestor(function, "ConfiguredProfile"), "ProfileId", profile_id_roce);
    return set_pending(property, protocol, function, profile_field_protocol);
}

} // namespace

KOVA_status_t handle_IsRoCEEnabled(node* property, char* value, int)
{
    if (vm_flag)
        return answer_not_applicable(value);
    if (!features_of(property).profiles)
        return publish(property, value, not_applicable);

    set_cached(property, true_text(false));
    const std::optional<Value> number = read_property(property->parent, "PCI/FunctionNumber");
    if (!number)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig active = read_profile_config(nic_address(property), profile_config_active);
    if (!active)
        return KOVA_STATUS_FAILURE;
    const auto pf_number = static_cast<uint32_t>(leading_number(*number, 16));
    return publish(property, value, true_text(active.find(descriptor_rdma, pf_number).has_value()));
}

KOVA_status_t handle_MaxFunctionsPerPort(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    if (!features_of(property).profiles)
        return publish(property, value, not_applicable);

    const ProfileConfig saved = KOVA_get_profile(property, profile_config_saved);
    if (!saved)
        return KOVA_STATUS_FAILURE;
    return publish_number(property, value, saved.last(descriptor_port).value_or(Descriptor{}).port.max_pf_count);
}

KOVA_status_t handle_AvailableProtocols(node* property, char* value, int)
{
    const std::optional<uint32_t> pf_number = listed_function_number(property->parent);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;

    const ProfileConfig census = KOVA_get_profile(property, profile_config_saved, 0, Census::on);
    if (!census)
        return KOVA_STATUS_FAILURE;
    const Descriptor possible = census.find(descriptor_pcie, *pf_number).value_or(Descriptor{});
    Value protocols = names_for_bits(role_names, possible.pcie.mission_roles);
    set_cached(property, protocols);

    const ProfileConfig saved = KOVA_get_profile(property, profile_config_saved);
    if (!saved)
        return KOVA_STATUS_FAILURE;
    if (saved.find(descriptor_pcie, *pf_number).value_or(Descriptor{}).pcie.presentation_chg)
        protocols.append(",None");
    return publish(property, value, protocols);
}

KOVA_status_t handle_ConfiguredProfile_ProfileId(node* property, char* value, int operation)
{
    if (!features_of(property).profiles)
        return answer_inapplicable(property, value, operation);
    if (operation == op_get)
        return vm_flag ? refuse_in_virtual_function(value) : get_pending(property, value, nullptr, profile_field_id);

    const std::optional<int32_t> id = read_property_number(property, value);
    return id ? set_pending(property, decimal(*id), nullptr, profile_field_id) : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_ConfiguredProfile_Port_MCType(node* property, char* value, int operation)
{
    if (!features_of(property).profiles)
        return publish(property, value, "None");
    if (operation == op_set)
        return set_mc_type(property, value);
    if (vm_flag)
        return answer_not_applicable(value);

    node* const function = get_first_instance(property->parent, "Function");
    return function ? get_pending(property, value, function, profile_field_mc_type) : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_ConfiguredProfile_Port_Function_Protocol(node* property, char* value, int operation)
{
    if (!features_of(property).profiles)
        return answer_inapplicable(property, value, operation);
    return operation == op_set ? set_protocol(property, value)
                               : get_function_setting(property, value, profile_field_protocol);
}

KOVA_status_t handle_CProf_SRIOVState(node* property, char* value, int operation)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).profiles)
        return answer_inapplicable(property, value, operation);
    return operation == op_set ? set_pending(property, value, property->parent, profile_field_sriov)
                               : get_function_setting(property, value, profile_field_sriov);
}

KOVA_status_t handle_ProfileManagement_ConfiguredProfile_Port_Function_MACAddress(node* property, char* value, int)
{
    const std::optional<Address> to = reference_address(property);
    const std::optional<uint32_t> pf_number = listed_function_number(property->parent);
    if (!to || !pf_number)
        return KOVA_STATUS_FAILURE;

    NTWK_GET_MAC_LIST_PARAMS list{.request = {.mac_type = mac_type_factory, .permanent_override = 1}};
    if (ioctl_get_macaddress_list(*to, list, static_cast<int>(*pf_number)) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_factory_mac);
    return publish(property, value, mac_text(list.response.fd_mac_address));
}
