// Reads and changes the protocol of the storage functions, by profile where the firmware has them, and AdvancedMode.
#include "kova-backend/backend/config/personality.h"

#include "kova-backend/backend/common/boot_config.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/legacy_resources.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/backend/maintenance/attributes.h"
#include "kova-backend/hm_data/handlers/personality.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/functions.h"

namespace {

constexpr Reason cannot_change_personality{
    KOVA_STATUS_SET_TW_CONF_FAILED, "Failed to change the personality of the adapter. Application internal error "
                                    "occurred. Please check kova2d.log file for more information."};
constexpr Reason personality_changed{
    KOVA_STATUS_PERSONALITY_CHANGED,
    "Tidewell personality has been changed. Please reboot your system for the changes to take effect."};
constexpr Reason personality_unsupported{
    KOVA_STATUS_PERSONALITY_NOT_SUPPORTED,
    "The Personality Change attempted is not supported on this Tidewell controller."};
constexpr Reason cannot_get_available{
    KOVA_STATUS_GET_AVAIL_PERSONALITIES_FAILED,
    "Failed to get the available personalities for the controller. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_configured{
    KOVA_STATUS_GET_CONF_PERSONALITY_FAILED,
    "Failed to get the configured personality for the controller. Please check kova2d.log file for more information."};
constexpr Reason advanced_mode_unsupported{KOVA_STATUS_ADVANCE_MODE_NOT_SUPPORTED,
                                           "Configuring AdvanceMode is not supported on this adapter."};
constexpr Reason advanced_mode_changed{
    KOVA_STATUS_ADVANCE_MODE_REBOOT_REQURIED,
    "Advance mode settings changed successfully. Please reboot the machine for changes to take effect."};

constexpr CodeName personalities[] = {{pf_type_nic, "NIC"}, {pf_type_iscsi, "iSCSI"}, {pf_type_fcoe, "FCoE"}};
constexpr CodeName tw_personalities[] = {{tw_type_nic, "NIC"}, {tw_type_iscsi, "iSCSI"}, {tw_type_fcoe, "FCoE"}};
constexpr char illegal_personality[] = "Illegal";

// Without profiles, these two are the storage functions.
constexpr uint32_t first_storage_function = 2;
constexpr uint32_t second_storage_function = 3;

struct FunctionRole {
    uint32_t pf_number;
    uint8_t pf_type;
    uint8_t pf_state;
};

// The functions that can run a storage protocol, whether they are enabled or not.
KOVA_status_t KOVA_get_storage_functions(const Address& to, Array<FunctionRole>& functions)
{
    const ProfileConfig active(to, profile_config_active);
    if (!active && !active.refused())
        return KOVA_STATUS_FAILURE;
    if (active.status() == KOVA_STATUS_INVALID_OPCODE)
        return KOVA_STATUS_INVALID_OPCODE;
    if (!active.in_profile_form())
        return KOVA_STATUS_TRY_PROFILE_V0;

    for (const Descriptor descriptor : active) {
        const VHI4_RESC_DESC_PCIE& pcie = descriptor.pcie;
        if (descriptor.type() != descriptor_pcie || !(pcie.mission_roles & (pf_type_iscsi | pf_type_fcoe)))
            continue;
        if (!functions.push_back({pcie.pf_number, pcie.pf_type, pcie.pf_state}))
            return fail(out_of_memory);
    }
    return KOVA_STATUS_SUCCESS;
}

// The last enabled function decides.
KOVA_status_t KOVA_get_adapter_current_personality(const Address& to, node* current)
{
    Array<FunctionRole> functions;
    if (const KOVA_status_t status = KOVA_get_storage_functions(to, functions); status != KOVA_STATUS_SUCCESS)
        return status;
    uint8_t type = pf_type_nic;
    for (const FunctionRole& function : functions)
        if (function.pf_state != pf_state_disabled)
            type = function.pf_type;
    return set_cached(current, name_for(personalities, type, illegal_personality));
}

// The two storage functions of an older list. Its first entry stands in for one that it lacks.
class StoragePair {
public:
    void see(const FunctionRole& entry, bool is_function)
    {
        if (!std::exchange(started_, true))
            first_ = second_ = entry;
        if (is_function && entry.pf_number == first_storage_function)
            first_ = entry;
        if (is_function && entry.pf_number == second_storage_function)
            second_ = entry;
    }

    const char* personality(const char* (*name_of)(const FunctionRole&)) const
    {
        return first_.pf_type == second_.pf_type && first_.pf_state == second_.pf_state ? name_of(first_) : "Unknown";
    }

private:
    FunctionRole first_{};
    FunctionRole second_{};
    bool started_ = false;
};

const char* tidewell_personality(const FunctionRole& function)
{
    if (function.pf_type == tw_type_nic || function.pf_state == tw_state_nic_only)
        return "NIC";
    return function.pf_state == tw_state_as_typed ? name_for(tw_personalities, function.pf_type, illegal_personality)
                                                  : illegal_personality;
}

const char* korrin_personality(const FunctionRole& function)
{
    if (function.pf_type == pf_type_fcoe && function.pf_state == pf_state_enabled)
        return "FCoE";
    return function.pf_type == pf_type_nic || function.pf_state == pf_state_disabled ? "NIC" : illegal_personality;
}

KOVA_status_t get_tidewell_personality(const Address& to, node* current)
{
    TwResourcesV1 resources;
    if (!resources || or_fail(resources.read(to), cannot_get_personality) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    StoragePair pair;
    for (const TW_RESOURCES_V1& entry : resources.entries()) {
        const TW_RESOURCES_PCIE_V1& pcie = entry.resource_descriptor.pci_resources;
        pair.see({pcie.pf_num, pcie.pf_type, pcie.pf_state}, entry.resource_type == resource_type_pcie);
    }
    return set_cached(current, pair.personality(tidewell_personality));
}

KOVA_status_t get_korrin_personality(const Address& to, node* current)
{
    CommonProfileConfig config;
    if (!config || or_fail(config.read(to), cannot_get_personality) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!config.is_plausible())
        return set_cached(current, not_applicable);

    StoragePair pair;
    for (const PCIE_RESOURCE_DESCRIPTORS& pcie : config.descriptors())
        pair.see({pcie.pf_number, pcie.pf_type, pcie.pf_state}, pcie.descriptor_type == descriptor_pcie_v0);
    return set_cached(current, pair.personality(korrin_personality));
}

KOVA_status_t KOVA_get_legacy_adapter_current_personality(const Address& to, node* current)
{
    const ChipType chip = get_tw_type(current);
    if (is_tidewell(chip))
        return get_tidewell_personality(to, current);
    if (chip == chip_korrin)
        return get_korrin_personality(to, current);
    return chip == chip_other ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
}

KOVA_status_t report_change(KOVA_status_t status, const Reason& otherwise)
{
    return or_fail(status, status == KOVA_STATUS_PERSONALITY_NOT_SUPPORTED ? personality_unsupported : otherwise);
}

// Gives KOVA_STATUS_INVALID_OPCODE for firmware that has no profiles.
KOVA_status_t KOVA_set_adapter_personality(const Address& to, const char* personality)
{
    Array<FunctionRole> functions;
    const KOVA_status_t status = KOVA_get_storage_functions(to, functions);
    if (status == KOVA_STATUS_INVALID_OPCODE)
        return status;
    if (status != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_profile_config);
    if (functions.empty())
        return fail(personality_unsupported);

    ProfileWrite write(ProfileWrite::full_size);
    if (!write)
        return KOVA_STATUS_FAILURE;
    Descriptor change = Descriptor::blank(descriptor_pcie);
    change.pcie.no_save = true;
    change.pcie.pf_state = pf_state_enabled;
    change.pcie.pf_type = static_cast<uint8_t>(code_for(personalities, personality).value_or(0));
    for (const FunctionRole& function : functions) {
        change.pcie.pf_number = function.pf_number;
        write.add(change);
    }
    return report_change(write.send(to), cannot_set_port_protocol);
}

KOVA_status_t KOVA_set_legacy_adapter_personality(const Address& to, const char* personality)
{
    TwResources resources;
    if (!resources || or_fail(resources.read(to), cannot_change_personality) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const auto type = static_cast<uint8_t>(code_for(tw_personalities, personality).value_or(tw_type_nic));
    for (TW_RESOURCES& entry : resources.entries()) {
        TW_RESOURCES_PCIE& pcie = entry.resource_descriptor.pci_resources;
        if (entry.resource_type != resource_type_pcie ||
            (pcie.pf_num != first_storage_function && pcie.pf_num != second_storage_function))
            continue;
        pcie.pf_type = type;
        if (type != tw_type_nic)
            pcie.pf_state = tw_state_as_typed;
    }
    return report_change(resources.write(to), cannot_change_personality);
}

// Asks one of the two queries whose answer is a text as long as its header says.
template <typename Envelope>
KOVA_status_t ask_for_text(KOVA_status_t (*query)(const Address&, Payload<Envelope>&), size_t size, const Address& to,
                           node* property, const Reason& refused)
{
    Payload<Envelope> envelope(size);
    if (!envelope)
        return fail(out_of_memory);
    if (query(to, envelope) != KOVA_STATUS_SUCCESS)
        return fail(refused);
    const size_t length = read_at<IOCTL_RESPONSE_HEADER>(envelope.bytes())->response_length;
    return set_cached(property, text_in(clip(envelope.bytes(), sizeof(IOCTL_HEADER), length)));
}

KOVA_status_t refuse_to_fill(node* property)
{
    set_cached(property, not_applicable);
    return refuse_in_virtual_function();
}

} // namespace

KOVA_status_t KOVA_update_current_personality(node* adapter)
{
    node* const current = find_property(adapter, "Personality/CurrentPersonality");
    if (vm_flag)
        return refuse_to_fill(current);
    const std::optional<Address> to = adapter_address(adapter);
    if (!current || !to)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t status = KOVA_get_adapter_current_personality(*to, current);
    if (needs_older_scheme(status))
        return KOVA_get_legacy_adapter_current_personality(*to, current);
    return status;
}

KOVA_status_t KOVA_update_available_personalities(node* adapter)
{
    node* const available = find_property(adapter, "Personality/AvailablePersonalities");
    if (!available)
        return KOVA_STATUS_FAILURE;
    if (vm_flag)
        return refuse_to_fill(available);
    const std::optional<Address> to = reference_address(adapter);
    const ChipType chip = to ? get_tw_type(adapter) : chip_undetermined;
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    if (is_tidewell(chip))
        return ask_for_text(ioctl_get_available_personalities, available_personalities_size, *to, available,
                            cannot_get_available);
    if (chip != chip_korrin)
        return KOVA_STATUS_SUCCESS;
    IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS oem{};
    if (ioctl_get_oem_params(*to, oem) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_oem_attributes);
    return set_cached(available, "");
}

KOVA_status_t handle_ConfiguredPersonality(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_korrin)
        return publish(property, value, not_applicable);

    const KOVA_status_t status =
        ask_for_text(ioctl_get_configured_personality, configured_personality_size,
                     port_address(reference_function(property)), property, cannot_get_configured);
    return publish_after(status, property, value);
}

KOVA_status_t do_SetPersonality(node* context, node* command, Params params)
{
    enum { slot_personality };
    if (vm_flag)
        return refuse_in_virtual_function();
    const std::optional<Address> to = adapter_address(context);
    if (!to)
        return KOVA_STATUS_FAILURE;

    const char* const personality = Arguments(command, params).text(slot_personality);
    KOVA_status_t status = KOVA_set_adapter_personality(*to, personality);
    if (status == KOVA_STATUS_INVALID_OPCODE)
        status = KOVA_set_legacy_adapter_personality(*to, personality);
    if (status != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (equal_caseless(cached_value(context, "CurrentPersonality"), personality))
        return KOVA_STATUS_SUCCESS;
    return succeed_with(personality_changed);
}

KOVA_status_t handle_AdvancedMode(node* property, char* value, int operation)
{
    if (get_tw_type(property) != chip_tidewell3)
        return operation == op_set ? fail(advanced_mode_unsupported) : publish(property, value, not_applicable);
    node* const nic = first_nic_function(property);
    if (!nic)
        return KOVA_STATUS_FAILURE;
    if (vm_flag)
        return refuse_in_virtual_function(value);

    std::optional<MGMT_BOOT_CONFIG> boot = read_boot_config(nic);
    if (!boot)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get)
        return publish(property, value, enabled_text(boot->native_mode != 0));

    boot->native_mode = is_enabled(value);
    if (write_boot_config(nic, *boot) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return succeed_with(advanced_mode_changed);
}
