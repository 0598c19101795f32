#include "kova-backend/backend/config/vnic.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/bandwidth.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/ioctlinterface/functions.h"

namespace {

constexpr Reason cannot_get_vnic_name{
    KOVA_STATUS_GET_VNIC_NAME_FAILED,
    "Failed to get vNIC config data. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_vnic_stats{KOVA_STATUS_GET_VNIC_STATS_FAILED,
                                       "Failed to get vNIC status. Please check kova2d.log file for more information."};

// Firmware that does not know the command has no vNICs.
KOVA_status_t get_vnic_name(node* vnic)
{
    const VnicIdentity identity = read_vnic_identity(function_address(vnic));
    if (identity.status != KOVA_STATUS_SUCCESS && identity.status != KOVA_STATUS_INVALID_OPCODE)
        return fail(cannot_get_vnic_name);
    return set_cached(vnic, {{"vNICEnabled", identity.enabled ? "true" : "False"}, {"vNICName", identity.name}});
}

KOVA_status_t get_vnic_stats(node* vnic, bool enabled)
{
    const auto show = [&](std::string_view vlan, std::string_view minimum, std::string_view maximum) {
        return set_cached(vnic, {{"OuterVLANID", vlan}, {"MinBandwidth", minimum}, {"MaxBandwidth", maximum}});
    };
    if (!enabled)
        return show("", "", "");

    IOCTL_COMMON_GET_PHYSICAL_FUNCTION_CONFIG_PARAMS config{};
    if (ioctl_get_vnic_function_stats(function_address(vnic), config) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_vnic_stats);
    return show(decimal(config.response.vlan_id), decimal(config.response.qos_min), decimal(config.response.qos_max));
}

} // namespace

VnicIdentity read_vnic_identity(const Address& function)
{
    IOCTL_COMMON_GET_FUNCTION_NAME_INFO_PARAMS info{};
    const KOVA_status_t status = ioctl_get_vnic_function_name(function, info);
    if (status != KOVA_STATUS_SUCCESS || info.response.function_status != function_status_vnic)
        return {status};
    return {status, true, fixed_text(info.response.function_name).view()};
}

KOVA_status_t handle_nic_vnic_name_props(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const ChipType chip = get_tw_type(property);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    if (chip == chip_korrin)
        return fail(unsupported_on_korrin);
    return publish_after(get_vnic_name(property->parent), property, value);
}

KOVA_status_t handle_iscsi_vnic_name_props(node* property, char* value, int)
{
    return publish_after(get_vnic_name(property->parent), property, value);
}

KOVA_status_t handle_nic_vnic_stats(node* property, char* value, int)
{
    if (vm_flag)
        return refuse_in_virtual_function(value);
    const std::optional<Value> enabled = read_property(property->parent, "vNICEnabled");
    if (!enabled)
        return KOVA_STATUS_FAILURE;
    return publish_after(get_vnic_stats(property->parent, is_true(*enabled)), property, value);
}

KOVA_status_t handle_iscsi_vnic_stats(node* property, char* value, int)
{
    const bool enabled = property_reads(property->parent, "vNICEnabled", true_text(true));
    return publish_after(get_vnic_stats(property->parent, enabled), property, value);
}
