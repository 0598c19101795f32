// Whether a NIC function offers virtual functions. Orvale keeps that in its profile, Tidewell 3 in its profile
// configuration or, with older firmware, in its resource list, and Korrin in descriptors that cannot be changed.
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/legacy_resources.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"

namespace {

constexpr Reason cannot_get_sriov_state{
    KOVA_STATUS_GET_SRIOV_STATE,
    "Failed to get SRIOV state for the interface. Please check kova2d.log file for more information."};
constexpr Reason cannot_set_sriov_state{
    KOVA_STATUS_SET_SRIOV_STATE,
    "Failed to set SRIOV state for the interface. Please check kova2d.log file for more information."};
constexpr Reason sriov_not_changeable{
    KOVA_STATUS_SRIOV_NOT_SUPPORTED,
    "Failed to change SRIOVState. SRIOV state change is not supported on this function."};
constexpr Reason excluded_by_qmx{KOVA_STATUS_QMX_ENABLED, "Enabling SRIOV is not supported when QMX is enabled."};
constexpr Reason sriov_changed{
    KOVA_STATUS_SRIOV_CHANGED_REBOOT,
    "Changed the SRIOV state successfully. Please reboot the machine for changes to take effect."};

constexpr CodeName sriov_states[] = {{tw_sriov_disabled, "Disabled"}, {tw_sriov_enabled, "Enabled"}};

// A state that has no name leaves the property as it was.
KOVA_status_t show_state(node* property, bool changeable, uint8_t state)
{
    return set_cached(property, changeable ? name_for(sriov_states, state, cached_value(property)) : not_applicable);
}

KOVA_status_t show_unlisted(node* property)
{
    LOG_PLAIN(log_info, "SRIOV State is not supported for given pf.\n");
    return set_cached(property, not_applicable);
}

KOVA_status_t KOVA_get_SRIOVState(node* property, ChipType chip, const Address& to, const Value& function_number,
                                  ProfileConfigType type)
{
    if (chip == chip_korrin)
        return KOVA_STATUS_TRY_PROFILE_V0;
    const std::optional<uint32_t> pf_number = whole_number(function_number.c_str(), any_base);
    if (!pf_number) {
        LOG_ERROR("pf_number is invalid");
        return KOVA_STATUS_FAILURE;
    }

    const ProfileConfig config(to, type);
    if (config.status() == KOVA_STATUS_INVALID_OPCODE)
        return config.status();
    if (!config)
        return config.refused() ? fail(cannot_get_profile_config) : KOVA_STATUS_FAILURE;
    for (const Descriptor descriptor : config)
        if (descriptor.type() == descriptor_pcie && descriptor.pf_number() == *pf_number)
            show_state(property, descriptor.pcie.sriov_state_chg, descriptor.pcie.sriov_state);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_state_from_resource_list(node* property, uint32_t pf_number)
{
    TwResourcesV1 list;
    if (!list || or_fail(list.read(nic_address(property)), cannot_get_sriov_state) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const TW_RESOURCES_V1* const entry = list.find_function(pf_number, tw_type_nic);
    if (!entry)
        return show_unlisted(property);
    const uint8_t state = entry->resource_descriptor.pci_resources.sriov_state;
    return show_state(property, state != tw_sriov_unavailable, state);
}

KOVA_status_t KOVA_get_legacy_sriov_state(node* property, ChipType chip)
{
    const std::optional<uint32_t> pf_number = pci_function_number(__func__, property->parent);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_tidewell3)
        return get_state_from_resource_list(property, *pf_number);
    if (chip != chip_korrin)
        return set_cached(property, not_applicable);

    CommonProfileConfig config;
    if (!config)
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = config.read(chip_path_address(property))) {
        LOG_ERROR(" ioctl_get_common_profile_config failed with status = %d", status);
        return fail(cannot_get_personality);
    }
    if (!config.is_plausible())
        return set_cached(property, not_applicable);
    for (const PCIE_RESOURCE_DESCRIPTORS& pcie : config.descriptors())
        if (pcie.descriptor_type == descriptor_pcie_v0 && pcie.pf_number == *pf_number &&
            pcie.pf_state == pf_state_enabled && pcie.pf_type == pf_type_nic)
            return set_cached(property, name_for(sriov_states, pcie.sriov_state));
    return show_unlisted(property);
}

KOVA_status_t refresh_state(node* property, ChipType chip)
{
    const std::optional<Value> function_number = read_property(property->parent, "PCI/FunctionNumber");
    if (!function_number)
        return KOVA_STATUS_FAILURE;
    const Address function = nic_address(property);
    if (chip != chip_korrin && has_fixed_configuration(function))
        return set_cached(property, not_applicable);

    const KOVA_status_t status = KOVA_get_SRIOVState(property, chip, function, *function_number, profile_config_saved);
    return needs_older_scheme(status) ? KOVA_get_legacy_sriov_state(property, chip) : status;
}

// The pending settings follow the change, or the next SaveProfile would take it back.
KOVA_status_t KOVA_conf_sriov_state(node* adapter, uint32_t pf_number, const char* value)
{
    LOG_DEBUG("value = %s pf_number = %u", value, pf_number);
    node* const profiles = find_group(adapter, "ProfileManagement");
    node* const configured = find_group(profiles, "ConfiguredProfile");
    if (!configured) {
        if (profiles)
            LOG_ERROR("Failed to get active profile Node.");
        else
            LOG_ERROR("Failed to get ProfileManagement Node.");
        return KOVA_STATUS_FAILURE;
    }

    for (node* port : instances(configured, "Port"))
        for (node* function : instances(port, "Function"))
            if (listed_function_number(function) == pf_number)
                return internal_set_property(function, "SRIOVState", value);
    return KOVA_STATUS_SUCCESS;
}

// Gives each function of the census its saved descriptor, and marks those that the saved configuration passes over.
// Both ascend. The walk takes as many steps as there are descriptors, and returns the number of ports that it met.
size_t merge_saved_functions(std::span<VHI4_RESC_DESC_PCIE> functions, const ProfileConfig& saved)
{
    size_t ports = 0;
    auto function = functions.begin();
    DescriptorRange rest = saved.begin();
    for (DescriptorRange step = saved.begin(); step != saved.end(); ++step) {
        const Descriptor descriptor = *rest;
        if (descriptor.type() != descriptor_pcie) {
            ports += descriptor.type() == descriptor_port;
            ++rest;
        } else if (function == functions.end()) {
            break;
        } else if (function->pf_number == descriptor.pf_number()) {
            *function++ = descriptor.pcie;
            ++rest;
        } else {
            mark_absent(*function++);
        }
    }
    return ports;
}

// Orvale takes the state only as part of a whole profile, which is saved with multi-channel off.
KOVA_status_t KOVA_set_vhi_sriov_state(node* nic_function, uint32_t pf_number, const char* value)
{
    node* const adapter = adapter_of(nic_function);
    const std::optional<Value> profile_id = read_property(find_group(adapter, configured_profile_path), "ProfileId");
    if (!profile_id)
        return KOVA_STATUS_FAILURE;
    const std::optional<Array<VHI4_RESC_DESC_PCIE>> functions = read_function_census(adapter);
    if (!functions)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig saved = KOVA_get_profile(adapter, profile_config_saved);
    if (!saved)
        return KOVA_STATUS_FAILURE;

    McTypes mc_types{};
    std::fill_n(mc_types.begin(), std::min(merge_saved_functions(*functions, saved), mc_types.size()), mc_type_none);
    for (VHI4_RESC_DESC_PCIE& function : *functions) {
        if (function.pf_number == pf_number) {
            function.sriov_state = is_enabled(value);
            function.number_vfs = is_enabled(value) ? most_vfs : 0;
        }
    }

    ProfileWrite write =
        ProfileWrite::whole_profile(static_cast<uint8_t>(leading_number(*profile_id)), *functions, mc_types);
    if (!write || or_fail(write.send(nic_address(nic_function)), cannot_save_profile) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    KOVA_conf_sriov_state(adapter, pf_number, value);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t write_pcie_descriptor(node* function, uint32_t pf_number, bool enable)
{
    Descriptor change = Descriptor::blank(descriptor_pcie);
    change.pcie.pf_number = pf_number;
    change.pcie.sriov_state = enable;
    change.pcie.pf_state = pf_state_unchanged;
    change.pcie.pf_type = pf_type_nic;

    ProfileWrite write(ProfileWrite::full_size);
    if (!write)
        return KOVA_STATUS_FAILURE;
    write.add(change);
    const KOVA_status_t status = write.send(nic_address(function));
    return status == KOVA_STATUS_INVALID_OPCODE ? status : or_fail(status, cannot_set_port_protocol);
}

KOVA_status_t KOVA_set_SRIOVState(node* function, ChipType chip, const char* value)
{
    if (chip == chip_korrin)
        return KOVA_STATUS_TRY_PROFILE_V0;
    const std::optional<Value> present = read_property(function, "SRIOVState");
    if (!present)
        return KOVA_STATUS_FAILURE;
    if (*present == not_applicable)
        return fail(sriov_not_changeable);
    const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;

    return chip == chip_tidewell3 ? write_pcie_descriptor(function, *pf_number, is_enabled(value))
                                  : KOVA_set_vhi_sriov_state(function, *pf_number, value);
}

KOVA_status_t KOVA_set_legacy_sriov_state(node* function, ChipType chip, const char* value)
{
    const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
    if (!pf_number)
        return KOVA_STATUS_FAILURE;
    if (chip != chip_tidewell3)
        return fail(sriov_not_changeable);

    const Address to = nic_address(function);
    TwResourcesV1 list;
    if (!list || or_fail(list.read(to), cannot_get_sriov_state) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    TW_RESOURCES_V1* const entry = list.find_function(*pf_number, tw_type_nic);
    // Nothing would be written, and a success would ask for a reboot that changes nothing.
    if (!entry)
        return fail(sriov_not_changeable);

    entry->resource_descriptor.pci_resources.sriov_state = is_enabled(value) ? tw_sriov_enabled : tw_sriov_disabled;
    const KOVA_status_t status = list.write(to);
    return or_fail(status, status == KOVA_STATUS_QMX_ENABLED ? excluded_by_qmx : cannot_set_sriov_state);
}

KOVA_status_t change_state(node* function, ChipType chip, const char* value)
{
    KOVA_status_t status = KOVA_set_SRIOVState(function, chip, value);
    if (needs_older_scheme(status))
        status = KOVA_set_legacy_sriov_state(function, chip, value);
    return status == KOVA_STATUS_SUCCESS ? succeed_with(sriov_changed) : KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t handle_NICPhysicalHBA_SRIOVState(node* property, char* value, int operation)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_tidewell2)
        return operation == op_get ? publish(property, value, not_applicable) : fail(sriov_not_changeable);
    if (operation == op_set)
        return change_state(property->parent, chip, value);
    return publish_after(refresh_state(property, chip), property, value);
}

KOVA_status_t handle_AProf_SRIOVState(node* property, char* value, int)
{
    if (vm_flag)
        return answer_not_applicable(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (!features_of(chip).profiles)
        return publish(property, value, not_applicable);

    node* const first_nic = first_nic_function(property);
    if (!first_nic)
        return KOVA_STATUS_FAILURE;
    const Address to = nic_address(first_nic);
    if (has_fixed_configuration(to))
        return publish(property, value, not_applicable);

    const std::optional<Value> function_number = read_property(property->parent, "FunctionNumber");
    if (!function_number)
        return KOVA_STATUS_FAILURE;
    return publish_after(KOVA_get_SRIOVState(property, chip, to, *function_number, profile_config_active), property,
                         value);
}
