// A port's LLDP settings, what its peer advertises, and the frame counters.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/ioctlinterface/dcb.h"

namespace {

constexpr Reason cannot_get_lldp{KOVA_STATUS_GET_LLDP_FAILED,
                                 "Cannot obtain LLDP properites. Application internal error occurred. Please check "
                                 "kova2d.log file for more information."};
constexpr Reason cannot_set_lldp{KOVA_STATUS_SET_LLDP_FAILED,
                                 "Cannot set LLDP properites. Application internal error occurred. Please check "
                                 "kova2d.log file for more information."};
constexpr Reason cannot_get_statistics{KOVA_STATUS_GET_LLDP_STATS_FAILED,
                                       "Cannot obtain LLDP statistics properties. Application internal error occurred. "
                                       "Please check kova2d.log file for more information."};

constexpr char unknown[] = "Unknown";

// The subtypes and the capability bits are those of IEEE 802.1AB.
constexpr CodeName chassis_types[] = {
    {1, "Chassis Component"}, {2, "Interface Alias"}, {3, "Port Component"},   {4, "MAC Address"},
    {5, "Network Address"},   {6, "Interface Name"},  {7, "Locally Assigned"},
};

constexpr CodeName port_types[] = {
    {1, "Interface Alias"}, {2, "Port Component"},   {3, "MAC Address"},      {4, "Network Address"},
    {5, "Interface Name"},  {6, "Agent Circuit Id"}, {7, "Locally Assigned"},
};

constexpr CodeName capabilities[] = {
    {0x01, "Other"},  {0x02, "Repeater"},  {0x04, "Bridge"}, {0x08, "WLAN"},
    {0x10, "Router"}, {0x20, "Telephone"}, {0x40, "Docsis"}, {0x80, "Station"},
};

struct Switch {
    const char* property;
    uint8_t LldpSwitches::*field;
    uint8_t bit;
};

constexpr Switch switches[] = {
    {"TxState", &LldpSwitches::port_config_admin_status, lldp_transmit},
    {"RxState", &LldpSwitches::port_config_admin_status, lldp_receive},
    {"PortDescriptionTLV", &LldpSwitches::port_description_tx_status, lldp_transmit},
    {"SystemNameTLV", &LldpSwitches::system_name_tx_status, lldp_transmit},
    {"SystemDescriptionTLV", &LldpSwitches::system_description_tx_status, lldp_transmit},
    {"SystemCapabilitiesTLV", &LldpSwitches::system_capabilities_tx_status, lldp_transmit},
};

// A port that no driver serves reads as all zeros.
KOVA_status_t read_lldp(node* n, LldpView view, LLDP_GET_LLDP_CFG_PARAMS& record)
{
    record = {.response = {}};
    const Address port = port_address(n);
    if (port.driver == Driver::none)
        return KOVA_STATUS_SUCCESS;
    record.request.parameter_type = view;
    return with_reason(ioctl_get_lldp_params(port, record), cannot_get_lldp);
}

KOVA_status_t get_lldp_props(node* group)
{
    LOG_PLAIN(log_info, "In %s, sizeof(LLDP_GET_LLDP_CFG_PARAMS) = %d.\n", __func__,
              static_cast<int>(sizeof(LLDP_GET_LLDP_CFG_PARAMS)));
    const LldpView view = has_name(group, "LocalConfiguration") ? lldp_view_local : lldp_view_peer;
    LLDP_GET_LLDP_CFG_PARAMS record;
    if (const KOVA_status_t status = read_lldp(group, view, record); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, ioctl_get_lldp_params failed.\n", __func__);
        return status;
    }

    const auto& lldp = record.response;
    if (view == lldp_view_local)
        for (const Switch& row : switches)
            set_cached(group, row.property, enabled_text(lldp.switches.*row.field & row.bit));

    LOG_PLAIN(log_info, "In %s, chassis type = %d.\n", __func__, lldp.chassis_id_type);
    LOG_PLAIN(log_info, "In %s, ChassisId = %s.\n", __func__, fixed_text(lldp.chassis_id).c_str());
    const uint32_t first_capability = lldp.system_capabilities & -lldp.system_capabilities;
    return set_cached(group, {{"ChassisType", name_for(chassis_types, lldp.chassis_id_type, unknown)},
                              {"PortType", name_for(port_types, lldp.port_id_type, unknown)},
                              {"SystemCapabilities", name_for(capabilities, first_capability, unknown)},
                              {"ChassisId", fixed_text(lldp.chassis_id)},
                              {"PortId", fixed_text(lldp.port_id)},
                              {"PortDescription", fixed_text(lldp.port_description)},
                              {"SystemName", fixed_text(lldp.system_name)},
                              {"SystemDescription", fixed_text(lldp.system_description)},
                              {"TTL", decimal(lldp.ttl)}});
}

KOVA_status_t set_switch(const char* handler, node* property, const char* value)
{
    const std::optional<Value> present = read_property(property->parent, property->node_name);
    if (!present)
        return KOVA_STATUS_FAILURE;
    if (equal_caseless(*present, value)) {
        LOG_PLAIN(log_info, "In %s, The property is already set with this value.\n", handler);
        return KOVA_STATUS_SUCCESS;
    }

    LLDP_GET_LLDP_CFG_PARAMS local;
    if (const KOVA_status_t status = read_lldp(property, lldp_view_local, local); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_info, "In %s, ioctl_get_lldp_params failed.\n", handler);
        return status;
    }
    LLDP_SET_LLDP_CFG_PARAMS change{{.switches = local.response.switches}};
    for (const Switch& row : switches) {
        uint8_t& field = change.request.switches.*row.field;
        if (has_name(property, row.property))
            field = is_enabled(value) ? field | row.bit : field & ~row.bit;
    }

    const Address port = port_address(property);
    const KOVA_status_t status =
        port.driver == Driver::none ? KOVA_STATUS_SUCCESS : ioctl_set_lldp_params(port, change);
    if (status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, ioctl_set_lldp_params failed.\n", handler);
        return with_reason(status, cannot_set_lldp);
    }
    return set_cached(property, value);
}

} // namespace

KOVA_status_t handle_LLDP_properties(node* property, char* value, int operation)
{
    if (operation == op_set)
        return set_switch(__func__, property, value);
    if (vm_flag)
        return refuse_in_virtual_function();
    if (const KOVA_status_t status = get_lldp_props(property->parent); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s, get_lldp_props failed.\n", __func__);
        return status;
    }
    return publish_cached(property, value);
}

KOVA_status_t handle_lldp_stats_props(node* property, char* value, int operation)
{
    if (operation != op_get)
        return KOVA_STATUS_SUCCESS;
    if (vm_flag)
        return refuse_in_virtual_function();

    LLDP_GET_LLDP_STATS statistics{};
    if (const KOVA_status_t status = ioctl_get_lldp_stats(port_address(property), statistics);
        status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "ioctl_get_lldp_stats failed.\n");
        return with_reason(status, cannot_get_statistics);
    }
    const auto& counted = statistics.response;
    const KOVA_status_t shown =
        set_cached(property->parent, {{"TxPacketCount", decimal(counted.num_tx_packets)},
                                      {"RxPacketCount", decimal(counted.num_rx_packets)},
                                      {"UnrecognizedTLVs", decimal(counted.num_tlvs_unrecognised)},
                                      {"NumPacketsDropped", decimal(counted.num_packets_dropped)},
                                      {"OrganizationalTLVCount", decimal(counted.num_org_tlvs)}});
    return publish_after(shown, property, value);
}
