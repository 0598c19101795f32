// The MAC address and the VLAN that a NIC function boots from the network with. Tidewell 2 has neither.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/network_boot.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

constexpr Reason cannot_set_volatile_mac{KOVA_STATUS_SET_VOLATILE_MAC_FAILED, "Failed to set Volatile MAC Address."};

std::optional<OEM_EXEC_CFG_CMD_PARAMS> read_overrides(const char* caller, node* n)
{
    OEM_EXEC_CFG_CMD_PARAMS config{};
    if (const KOVA_status_t status = ioctl_get_oem_exec_cfg(nic_address(n), config)) {
        LOG_AS(caller, log_error, "ioctl_get_oem_exec_cfg failed with status = %d", status);
        return std::nullopt;
    }
    return config;
}

KOVA_status_t set_volatile_mac(node* property, const char* value)
{
    if (get_tw_type(property) == chip_tidewell2)
        return fail(unsupported_on_adapter);
    if (vm_flag)
        return refuse_in_virtual_function();
    if (already_holds(property, value))
        return KOVA_STATUS_SUCCESS;

    const std::optional<MacAddress> mac = parse_mac(value);
    if (!mac)
        return fail(invalid_value);
    OEM_EXEC_CFG_CMD_PARAMS config{.request = {.macv = true, .set = true}};
    std::ranges::copy(*mac, config.request.mac);
    return or_fail(ioctl_set_oem_exec_cfg(nic_address(property), config), cannot_set_volatile_mac);
}

bool has_overrides(node* n)
{
    return !vm_flag && get_tw_type(n) != chip_tidewell2;
}

} // namespace

KOVA_status_t handle_VolatileMACAddress(node* property, char* value, int operation)
{
    if (operation == op_set)
        return set_volatile_mac(property, value);
    if (!has_overrides(property))
        return answer_not_applicable(value);

    const std::optional<OEM_EXEC_CFG_CMD_PARAMS> config = read_overrides(__func__, property);
    return config ? publish(property, value, mac_text(config->response.mac)) : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_vlan_properties(node* property, char* value, int)
{
    if (!has_overrides(property))
        return answer_not_applicable(value);

    const std::optional<OEM_EXEC_CFG_CMD_PARAMS> config = read_overrides(__func__, property);
    if (!config)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = set_cached(property->parent, {{"VLANId", decimal(config->response.vlan_id)},
                                                               {"VLANPriority", decimal(config->response.vlan_prio)}});
    return publish_after(status, property, value);
}
