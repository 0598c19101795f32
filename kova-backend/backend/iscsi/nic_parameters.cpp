#include "kova-backend/backend/iscsi/nic_parameters.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"
#include "kova-backend/ioctlinterface/iscsi_network.h"
#include "kova-backend/ioctlinterface/ports.h"

namespace {

// Has room for two ports, of which the function's own is the first.
constexpr size_t nic_config_size = sizeof(NIC_CONFIG_PARAMS) + sizeof(MGMT_NIC_PORT_INFO);

constexpr CodeName max_speeds[] = {
    {nic_speed_none, "Unknown"},
    {nic_speed_below_1m, "less than 1Mb"},
    {nic_speed_below_1g, "less than 1Gb"},
    {nic_speed_1g, "1Gb"},
    {nic_speed_10g, "10Gb"},
    {nic_speed_20g, "20Gb"},
    {nic_speed_40g, "40Gb"},
};

} // namespace

KOVA_status_t KOVA_get_iscsi_ntwk_params(node* nic)
{
    if (!nic)
        return KOVA_STATUS_FAILURE;
    Payload<NIC_CONFIG_PARAMS> config(nic_config_size);
    if (ioctl_get_NIC_params(iscsi_address(nic), config) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_nic_config);

    const MGMT_NIC_PORT_INFO& port = config->nic_ports[0];
    const char* const max_speed = name_for(max_speeds, port.max_speed, cached_value(nic, "PortMaxSpeed"));
    return set_cached(nic, {{"MaxMTUSize", decimal(port.max_frame_size)}, {"PortMaxSpeed", max_speed}});
}

KOVA_status_t KOVA_get_iscsi_ntwk_mac(node* property)
{
    if (!property)
        return KOVA_STATUS_FAILURE;
    NTWK_MAC_QUERY_PARAMS query{.response = {}};
    query.request.permanent = 1;
    if (ioctl_get_mac_query(iscsi_address(property), query) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(property, mac_text(query.response.mac));
}

KOVA_status_t handle_NICprop(node* property, char* value, int)
{
    return publish_after(KOVA_get_iscsi_ntwk_params(property->parent), property, value);
}

KOVA_status_t handle_iSCSIPhysicalHBA_Network_NICConfiguration_MACAddress(node* property, char* value, int)
{
    return publish_after(KOVA_get_iscsi_ntwk_mac(property), property, value);
}

KOVA_status_t do_RefreshNICConfig(node* nic, node*, Params)
{
    node* const permanent_mac = find_property(nic, "PermanentMACAddress");
    if (!permanent_mac)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = KOVA_get_iscsi_ntwk_params(nic);
    return status | KOVA_get_iscsi_ntwk_mac(permanent_mac);
}
