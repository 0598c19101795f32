// The bandwidth caps of a function, and the rate limits of an iSCSI logical HBA.
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/function_facts.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/backend/iscsi/nic_parameters.h"
#include "kova-backend/hm_data/handlers/bandwidth.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/ioctlinterface/functions.h"
#include "kova-backend/ioctlinterface/ports.h"

#include <cinttypes>

namespace {

constexpr Reason cannot_get_qos{KOVA_STATUS_GET_QOS_FAILED,
                                "Failed to get iSCSI QoS properties. Application internal error occurred. Please check "
                                "kova2d.log file for more information."};
constexpr Reason cannot_set_qos{KOVA_STATUS_SET_QOS_FAILED,
                                "Failed to set iSCSI QoS properties. Application internal error occurred. Please check "
                                "kova2d.log file for more information."};

constexpr uint32_t byte_rate_unit = 1024;

void set_both_caps(node* group, std::string_view text)
{
    set_cached(group, {{"MinBitsPerSecond", text}, {"MaxBitsPerSecond", text}});
}

// A share of the link in units of 100 Mb/s, with a decimal only where one is needed.
Value cap_text(uint32_t link_gbps, uint32_t percent)
{
    const uint64_t tenths = uint64_t{link_gbps} * percent;
    Value text = decimal(static_cast<int64_t>(tenths / 10));
    if (tenths % 10 != 0)
        text.append_format(".%" PRIu64, tenths % 10);
    return text;
}

KOVA_status_t KOVA_get_bw_softcap(node* property, DescriptorType type, uint32_t pf_number)
{
    LINK_STATUS_QUERY_PARAMS link{};
    if (ioctl_get_NIC_link_params(function_address(property), link) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_nic_config);
    const uint8_t speed = link.response.mac_speed;
    LOG_INFO("qos_link_speed = %d mac_speed = %d", link.response.qos_link_speed, speed);

    // A link of less than a gigabit has no caps to speak of.
    const uint32_t gbps = link_speed_mbps(speed) / mb_per_gb;
    if (gbps == 0) {
        set_both_caps(property->parent, "0");
        return KOVA_STATUS_SUCCESS;
    }

    const ProfileConfig config = KOVA_get_profile(adapter_of(property), profile_config_active);
    if (!config)
        return KOVA_STATUS_FAILURE;
    const std::optional<Descriptor> side = config.find(type, pf_number);
    if (!side)
        return KOVA_STATUS_SUCCESS;
    LOG_INFO("bw_min = %u bw_max = %u", side->bw_min(), side->bw_max());
    const uint32_t percent = has_name(property, "MinBitsPerSecond") ? side->bw_min() : side->bw_max();
    return set_cached(property, cap_text(gbps, percent));
}

KOVA_status_t KOVA_get_legacy_QOS(node* function, ChipType chip)
{
    if (chip == chip_korrin)
        return fail(unsupported_on_korrin);
    GET_QOS_PARAMS qos{.response = {}};
    if (const KOVA_status_t status = ioctl_qos_get(nic_address(function), qos))
        return with_reason(status, cannot_get_qos);
    return set_cached_number(function, "MaxBitsPerSecond", qos.response.max_bits_per_second_NIC);
}

KOVA_status_t get_qos_params(node* qos_group)
{
    GET_QOS_PARAMS qos{.response = {}};
    if (const KOVA_status_t status = ioctl_qos_get(iscsi_address(qos_group), qos))
        return with_reason(status, cannot_get_qos);
    return set_cached(qos_group,
                      {{"MaxBytesPerSecond", decimal(qos.response.max_bytes_per_second_iSCSI / byte_rate_unit)},
                       {"MaxIosPerSecond", decimal(qos.response.max_ios_per_second_iSCSI)}});
}

// `limit` is the valid flag of the one that the property stands for.
KOVA_status_t handle_rate_limit(node* property, char* value, int operation, uint32_t limit)
{
    if (operation == op_get)
        return publish_after(get_qos_params(property->parent), property, value);

    const std::optional<int32_t> rate = read_property_number(property, value);
    if (!rate)
        return KOVA_STATUS_FAILURE;
    SET_QOS_PARAMS qos{.request = {.valid_flags = limit}};
    if (limit == qos_valid_iscsi_bytes)
        qos.request.max_bytes_per_second_iSCSI = *rate * byte_rate_unit;
    else
        qos.request.max_ios_per_second_iSCSI = *rate;
    if (const KOVA_status_t status = ioctl_qos_set(iscsi_address(property), qos))
        return with_reason(status, cannot_set_qos);
    return get_qos_params(property->parent) == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t handle_nic_bandwidth_softcap(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    node* const function = property->parent;
    const ChipType chip = get_tw_type(function);

    if (features_of(chip).channels) {
        const std::optional<uint32_t> pf_number = pci_function_number(__func__, function);
        if (!pf_number)
            return KOVA_STATUS_FAILURE;
        return publish_after(KOVA_get_bw_softcap(property, descriptor_nic, *pf_number), property, value);
    }

    if (has_name(property, "MinBitsPerSecond"))
        return publish(property, value, not_applicable);
    const KOVA_status_t status = KOVA_get_legacy_QOS(function, chip);
    publish_cached(property, value);
    return status;
}

KOVA_status_t handle_iscsi_bandwidth_softcap(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    if (features_of(chip).channels) {
        const std::optional<uint32_t> pf_number = pci_function_number(__func__, function_of(property));
        if (!pf_number)
            return KOVA_STATUS_FAILURE;
        status = KOVA_get_bw_softcap(property, descriptor_iscsi, *pf_number);
    }
    if (!features_of(chip).channels || status != KOVA_STATUS_SUCCESS)
        set_both_caps(property->parent, not_applicable);
    publish_cached(property, value);
    return status;
}

KOVA_status_t handle_MaxBytesPerSecond(node* property, char* value, int operation)
{
    return handle_rate_limit(property, value, operation, qos_valid_iscsi_bytes);
}

KOVA_status_t handle_MaxIosPerSecond(node* property, char* value, int operation)
{
    return handle_rate_limit(property, value, operation, qos_valid_iscsi_ios);
}
