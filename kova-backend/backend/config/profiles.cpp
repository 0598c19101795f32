// The list of the profiles that an adapter offers, with the protocols of each.
#include "kova-backend/backend/config/profiles.h"

#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "wire/pci_ids.h"

namespace {

constexpr Reason cannot_get_profile_list{
    KOVA_STATUS_GET_PROFILE_LIST_FAILED,
    "Failed to get profile list. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_capacities{
    KOVA_STATUS_GET_PROFILE_CAP_FAILED,
    "Failed to get profile capacities. Please check kova2d.log file for more information."};

constexpr size_t max_listed_profiles = 101;
constexpr size_t profiles_offset = offsetof(GET_PROFILE_LIST_PARAMS, response.profile_descriptor);
constexpr size_t capacities_offset = offsetof(GET_PROFILE_CAPACITIES_PARAMS, response.capacity_descriptor);

// How many functions of each protocol all ports can carry together.
struct FunctionTotals {
    uint32_t nic = 0;
    uint32_t iscsi = 0;
    uint32_t fcoe = 0;
    uint32_t roce = 0;
};

FunctionTotals function_totals(const ProfileConfig& config)
{
    FunctionTotals totals;
    for (const Descriptor descriptor : config) {
        if (descriptor.type() != descriptor_port)
            continue;
        totals.nic += descriptor.port.max_nic_pf_count;
        totals.iscsi += descriptor.port.max_iscsi_pf_count;
        totals.fcoe += descriptor.port.max_fcoe_pf_count;
        totals.roce += descriptor.port.max_roce_pf_count;
    }
    return totals;
}

KOVA_status_t add_protocol(node* profile, const char* name, uint32_t functions)
{
    node* const protocol = initialize_Profile_Protocol(profile);
    return set_cached(protocol, {{"ProtocolName", name}, {"FunctionCount", decimal(functions)}});
}

// RoCE rides on the NIC functions, unless it is the profile's first protocol.
KOVA_status_t add_roce(node* profile, uint32_t functions)
{
    if (!get_first_instance(profile, "Protocol"))
        return add_protocol(profile, "RoCE", functions);
    if (node* const nic = get_matchnode_by_propvalue(profile, "Protocol", "ProtocolName", "NIC"))
        set_cached(nic, "ProtocolName", "NIC+RoCE");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t add_capacity(node* profile, uint8_t caps_desc_type, const FunctionTotals& totals)
{
    switch (caps_desc_type) {
    case capacity_nic:
        return add_protocol(profile, "NIC", totals.nic);
    case capacity_iscsi:
        return add_protocol(profile, "iSCSI", totals.iscsi);
    case capacity_fcoe:
        return add_protocol(profile, "FCoE", totals.fcoe);
    case capacity_roce:
        return add_roce(profile, totals.roce);
    default:
        return KOVA_STATUS_SUCCESS;
    }
}

KOVA_status_t KOVA_get_profile_capacities(const Address& to, node* profile, uint8_t profile_id)
{
    const ProfileConfig config = read_profile_config(to, profile_config_listed, profile_id);
    if (!config)
        return KOVA_STATUS_FAILURE;
    const FunctionTotals totals = function_totals(config);

    Payload<GET_PROFILE_CAPACITIES_PARAMS> answer(capacities_offset + max_descriptors * sizeof(VHI4_CAPS_DESC_PCIE));
    if (!answer)
        return fail(insufficient_buffer);
    answer->request.profile_id = profile_id;
    if (ioctl_get_profile_cap(to, answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_capacities);

    // Capacities start with a type and a length, as resource descriptors do.
    for (const Descriptor capacity :
         DescriptorRange(clip(answer.bytes(), capacities_offset), answer->response.capacity_descriptor_count))
        if (add_capacity(profile, capacity.type(), totals) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t KOVA_list_available_profiles(node* adapter)
{
    const std::optional<Address> to = reference_address(adapter);
    node* const management = find_group(adapter, "ProfileManagement");
    if (!features_of(adapter).profiles || !to || !management)
        return KOVA_STATUS_FAILURE;

    Payload<GET_PROFILE_LIST_PARAMS> answer(profiles_offset + max_listed_profiles * sizeof(VHI4_PROFILE_DESC));
    if (!answer)
        return fail(insufficient_buffer);
    if (ioctl_get_profile_list(*to, answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_profile_list);

    for (const VHI4_PROFILE_DESC& listed :
         CountedList<VHI4_PROFILE_DESC>(answer.bytes(), profiles_offset, answer->response.profile_descriptor_count)) {
        if (listed.profile_id == profile_id_internal)
            continue;
        node* const profile = initialize_Profile(management);
        if (!profile)
            return KOVA_STATUS_FAILURE;
        set_cached(profile, {{"ProfileId", decimal(listed.profile_id)},
                             {"ProfileDescription", fixed_text(listed.profile_description_string)}});
        KOVA_get_profile_capacities(*to, profile, listed.profile_id);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_DetermineIfCorvelSystem(node* adapter)
{
    if (!adapter || get_tw_type(adapter) == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    const std::optional<Value> text = read_property(reference_function(adapter), "PCI/SubsysDeviceID");
    const std::optional<uint32_t> id = text ? whole_number(text->c_str(), 16) : std::nullopt;
    return id && is_listed(pci_subsystems_corvel, *id) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}
