// What the NIC driver keeps for a function: its MTU, and its virtual functions. The library reads them from the driver
// and changes the virtual functions through the host's `ip` tool.
#include "host.h"
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/virtual_functions.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"

namespace {

constexpr int vf_speed_unit_mbps = 10;

Value colon_text(std::span<const uint8_t, mac_bytes> mac)
{
    return hex_text(mac, ":");
}

std::optional<Value> interface_name(const char* caller, node* property)
{
    const std::optional<Value> name = read_property(function_of(property), "IfName");
    if (!name)
        LOG_AS(caller, log_error, "Failed to get IfName.");
    return name;
}

// The driver's row for the virtual function that a property belongs to.
std::optional<nrvnet_mgmtVfInfo> KOVA_get_vf_params(node* property)
{
    const std::optional<nrvnet_mgmtDrvInfo> info = read_driver_info(__func__, get_port_number(property));
    const auto row = static_cast<size_t>(instance_number(property->parent));
    if (!info || row >= std::size(info->vfInfo))
        return std::nullopt;
    return info->vfInfo[row];
}

// Runs "ip link set INTERFACE vf N" with one or two settings. No shell comes between.
KOVA_status_t run_ip_tool(node* property, const Value& interface, const char* name, const Value& value,
                          const char* second_name = nullptr, const Value& second_value = {})
{
    const Value vf = decimal(instance_number(property->parent));
    const char* const arguments[] = {"ip", "link",        "set",       interface.c_str(),    "vf",   vf.c_str(),
                                     name, value.c_str(), second_name, second_value.c_str(), nullptr};
    const int exit_status = host_run(arguments);
    if (exit_status == 0)
        return KOVA_STATUS_SUCCESS;
    LOG_ERROR("Failed to set %s of %s vf %s: ip %s with status = %d", property->node_name, interface.c_str(),
              vf.c_str(), exit_status < 0 ? "did not run to its end" : "exited", exit_status);
    return KOVA_STATUS_FAILURE;
}

} // namespace

KOVA_status_t group_NICPhysicalHBA(node* function)
{
    purge_nodes_within(function, "NICLogicalHBA");
    KOVA_Get_VF_Info(function, VfGroups::build);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_nic_MTUSize(node* property, char* value, int)
{
    if (KOVA_get_nic_mtusize(property->parent) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "Failed to get th MTUSize for this nic interface\n");
        return KOVA_STATUS_FAILURE;
    }
    return publish_cached(property, value);
}

KOVA_status_t handle_niclogicalhba_macaddress(node* property, char* value, int operation)
{
    const std::optional<Value> interface = interface_name(__func__, property);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get) {
        const std::optional<nrvnet_mgmtVfInfo> vf = KOVA_get_vf_params(property);
        return vf ? publish(property, value, colon_text(vf->mac)) : KOVA_STATUS_FAILURE;
    }

    const std::optional<MacAddress> mac = parse_mac(value);
    return mac ? run_ip_tool(property, *interface, "mac", colon_text(*mac)) : fail(invalid_value);
}

KOVA_status_t handle_niclogicalhba_vlanid(node* property, char* value, int operation)
{
    const std::optional<Value> interface = interface_name(__func__, property);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get) {
        const std::optional<nrvnet_mgmtVfInfo> vf = KOVA_get_vf_params(property);
        return vf ? publish_number(property, value, vf->vlan_id) : KOVA_STATUS_FAILURE;
    }

    const std::optional<int32_t> vlan_id = read_property_number(property, value);
    return vlan_id ? run_ip_tool(property, *interface, "vlan", decimal(*vlan_id)) : fail(invalid_value);
}

KOVA_status_t handle_niclogicalhba_txrate(node* property, char* value, int operation)
{
    const std::optional<Value> interface = interface_name(__func__, property);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get) {
        const std::optional<nrvnet_mgmtVfInfo> vf = KOVA_get_vf_params(property);
        return vf ? publish_number(property, value, vf->qos_link_speed * vf_speed_unit_mbps) : KOVA_STATUS_FAILURE;
    }

    // The tool takes a rate only together with the VLAN.
    const std::optional<int32_t> rate = read_property_number(property, value);
    const std::optional<Value> vlan_id = rate ? read_property(property->parent, "VLANID") : std::nullopt;
    if (!vlan_id)
        return KOVA_STATUS_FAILURE;
    return run_ip_tool(property, *interface, "vlan", *vlan_id, "rate", decimal(*rate));
}

KOVA_status_t handle_LinkStatus(node* property, char* value, int)
{
    const std::optional<nrvnet_mgmtVfInfo> vf = KOVA_get_vf_params(property);
    return vf ? publish(property, value, vf->link_status ? "Up" : "Down") : KOVA_STATUS_FAILURE;
}
