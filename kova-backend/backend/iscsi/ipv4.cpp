#include "kova-backend/backend/iscsi/ipv4.h"

#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"

namespace {

constexpr char no_address[] = "0.0.0.0";

constexpr Reason dhcp_is_enabled{KOVA_STATUS_ENABLED_DHCP,
                                 "Failed to change IP address/Gateway settings as DHCP is Enabled. Please disable DHCP "
                                 "to make any changes to IP address/Gateway settings."};
constexpr Reason dhcp_owns_gateway{
    KOVA_STATUS_CANNOT_SET_DEFAULT_GATEWAY,
    "Cannot set the default gateway as DHCP is enabled. Please disable DHCP before setting the default gateway."};
constexpr Reason boot_session_present{
    KOVA_STATUS_BOOT_SESSION_PRESENT,
    "The IP address settings for the Tidewell iSCSI initiator cannot be modified when there is an active iSCSI boot "
    "session. Please use the iSCSIBrixel configuration utility to modify the IP address settings. No configuration "
    "changes were made to the Tidewell iSCSI initiator."};
constexpr Reason address_unchanged{
    KOVA_STATUS_ALREADY_CONFIGURED_IP,
    "The IP address settings match the existing configuration. No changes have been made to the configuration."};
constexpr Reason dhcp_unchanged{
    KOVA_STATUS_ALREADY_CONFIGURED_DHCP,
    "The DHCP settings are already configured. No changes have been made to the existing configuration."};
constexpr Reason cannot_enable_dhcp{KOVA_STATUS_CANNOT_ENABLE_DHCP, "Firmware failed to enable DHCP."};
constexpr Reason cannot_set_vlan{KOVA_STATUS_CANNOT_SET_VLAN, "Cannot set VLAN priority."};

KOVA_status_t cache_vlan(node* tcpip, uint32_t tag)
{
    LOG_PLAIN(log_debug, "vlan_priority is %d\n", tag);
    if (tag == vlan_tag_off)
        return set_cached(tcpip, {{"VLANEnabled", true_text(false)}, {"VLANId", ""}, {"Priority", ""}});

    const Value id = decimal(tag & vlan_tag_id_mask);
    const Value priority = decimal((tag & vlan_tag_priority_mask) >> vlan_tag_priority_shift);
    LOG_PLAIN(log_debug, "vlan_tag is %s\n", id.c_str());
    LOG_PLAIN(log_debug, "priority is %s\n", priority.c_str());
    return set_cached(tcpip, {{"VLANEnabled", true_text(true)}, {"VLANId", id}, {"Priority", priority}});
}

KOVA_status_t set_vlan(node* tcpip, uint32_t tag)
{
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    VLAN_SET_PARAMS_IN vlan{.interface_hndl = interface->handle, .vlan_priority = tag};
    if (ioctl_set_vlan_params(interface->to, vlan) != KOVA_STATUS_SUCCESS)
        return fail(cannot_set_vlan);
    return get_if_info_params(*interface, tcpip);
}

// Asking refreshes the cached address and mask as well.
KOVA_status_t refuse_under_dhcp(node* tcpip, const Reason& reason)
{
    const std::optional<Value> dhcp = read_property(tcpip, "DHCPEnabled");
    if (!dhcp)
        return KOVA_STATUS_FAILURE;
    return is_true(*dhcp) ? fail(reason) : KOVA_STATUS_SUCCESS;
}

std::optional<IpAddress> parse_or_none(const char* text, Ipv4Kind kind)
{
    return IpAddress::parse_v4(text, equal_caseless(text, no_address) ? Ipv4Kind::any : kind);
}

// The address and mask as of the last refresh.
struct ShownAddress {
    explicit ShownAddress(node* tcpip)
        : address(cached_value(tcpip, "InitiatorIPAddress")), mask(cached_value(tcpip, "InitiatorSubnetMask"))
    {
    }

    Value address;
    Value mask;
};

KOVA_status_t delete_shown_address(const IpInterface& interface, const ShownAddress& shown)
{
    const std::optional<IpAddress> address = IpAddress::parse_v4(shown.address.c_str());
    const std::optional<IpAddress> mask = IpAddress::parse_v4(shown.mask.c_str(), Ipv4Kind::nonzero);
    return address && mask ? KOVA_delete_ip_from_firmware(interface, *address, *mask) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t delete_gateway(const Address& to, const IpAddress& gateway)
{
    const KOVA_status_t status = change_gateway(to, entry_delete, gateway);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, "Could not DEL the old address!!\n");
    return status;
}

KOVA_status_t replace_gateway(node* tcpip, const IpAddress& present, const char* text)
{
    if (refuse_under_dhcp(tcpip, dhcp_owns_gateway) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<IpAddress> gateway = IpAddress::parse_v4(text);
    if (!gateway)
        return fail(invalid_value);

    const Address to = iscsi_address(tcpip);
    if (present.bytes[0] != 0 && delete_gateway(to, present) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = change_gateway(to, entry_add, *gateway);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, "Could not ADD the new address!!\n");
    return status;
}

} // namespace

KOVA_status_t get_all_interfaces(node* tcpip)
{
    if (!tcpip)
        return KOVA_STATUS_FAILURE;
    const Address to = iscsi_address(function_of(tcpip));
    const std::optional<InterfaceList> interfaces = list_interfaces(to);
    if (!interfaces) {
        LOG_PLAIN(log_error, "ioctl_get_all_if_id failed\n");
        return KOVA_STATUS_FAILURE;
    }
    LOG_PLAIN(log_debug, "InterfaceCount is :%d\n", interfaces->count);

    node_handle* const handle = handle_of(tcpip) ? handle_of(tcpip) : attach_handle(tcpip, {});
    if (!handle)
        return fail(out_of_memory);
    *handle = {.tw_port_number = to.tw_port_number, .interface_handle = interfaces->first};

    if (get_if_info_params({to, interfaces->first}, tcpip) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "get_if_info_params failed\n");
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_if_info_params(const IpInterface& interface, node* tcpip)
{
    LOG_PLAIN(log_debug, "buffersize = %d\n", int{interface_info_size});
    Payload<GET_IF_INFO_PARAMS> info(interface_info_size);
    if (!info) {
        LOG_PLAIN(log_error, "malloc failed\n");
        return fail(out_of_memory);
    }
    info->request = {.interface_hndl = interface.handle, .ip_type = ip_type_v4};
    if (ioctl_get_if_info_params(interface.to, info) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "ioctl_get_if_info_params failed\n");
        return fail(cannot_get_interface_info);
    }

    const auto& answer = info->response;
    LOG_PLAIN(log_debug, "pget_if_info success with ipaddr_cnt=%d\n", answer.ip_address_count);
    const IP_ADDRESS_SUBNET_FORMAT first = answer.ip_address_count ? answer.ip_address[0] : IP_ADDRESS_SUBNET_FORMAT{};
    if (set_cached(tcpip, {{"InitiatorIPAddress", ipv4_text(first.IPAddress)},
                           {"InitiatorSubnetMask", ipv4_text(first.SubNetMask)},
                           {"DHCPEnabled", true_text(answer.dhcp_state != 0)}}) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return cache_vlan(tcpip, answer.vlan_priority);
}

KOVA_status_t handle_tcpip_properties(node* property, char* value, int)
{
    LOG_PLAIN(log_info, "the oshandle obtained is :%d\n", get_port_number(function_of(property)));
    if (get_all_interfaces(property->parent) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "get_all_interfaces failed\n");
        return KOVA_STATUS_FAILURE;
    }
    return publish_cached(property, value);
}

KOVA_status_t check_for_boot_session(node* function)
{
    // The marks as the firmware holds them now: another process may have made a boot session since the model was
    // built, and a mark that cannot be read may be one.
    for (node* logical_hba : instances(function, logical_hba_class)) {
        const std::optional<BootMarks> marks = read_boot_marks(logical_hba, Priorities::unread);
        if (!marks)
            return KOVA_STATUS_FAILURE;
        if (!marks->empty()) {
            LOG_PLAIN(log_info, "iscsi_boot = %s\n", true_text(true));
            return fail(boot_session_present);
        }
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_delete_ip_from_firmware(const IpInterface& interface, const IpAddress& address,
                                           const IpAddress& mask)
{
    if (change_address(interface, entry_delete, address, mask))
        return KOVA_STATUS_SUCCESS;
    LOG_INFO(" ioctl_modify_ip_entry failed");
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t do_ConfigureIPAddress(node* tcpip, node* command, Params params)
{
    enum { slot_address, slot_mask };
    const Arguments arguments(command, params);
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface || refuse_under_dhcp(tcpip, dhcp_is_enabled) != KOVA_STATUS_SUCCESS ||
        check_for_boot_session(function_of(tcpip)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const std::optional<IpAddress> address = parse_or_none(arguments.text(slot_address), Ipv4Kind::host);
    const std::optional<IpAddress> mask = parse_or_none(arguments.text(slot_mask), Ipv4Kind::subnet_mask);
    if (!address || !mask)
        return fail(invalid_value);

    const ShownAddress shown(tcpip);
    LOG_PLAIN(log_debug, "In %s : ipaddr_prop = %s , subnet_prop = %s\n", __func__, shown.address.c_str(),
              shown.mask.c_str());
    if (shown.address == arguments.text(slot_address) && shown.mask == arguments.text(slot_mask))
        return succeed_with(address_unchanged);
    if (delete_shown_address(*interface, shown) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const std::optional<uint32_t> outcome = change_address(*interface, entry_add, *address, *mask);
    if (!outcome) {
        LOG_ERROR(" ioctl_modify_ip_entry failed");
        return KOVA_STATUS_FAILURE;
    }
    if (*outcome == ip_record_refused || *outcome == ip_record_absent)
        LOG_ERROR(" ioctl_modify_ip_entry succeded,but the status of the given IP is %d", *outcome);
    return *outcome == ip_record_duplicate ? succeed_with(duplicate_address) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_DHCPEnable(node* tcpip, node*, Params)
{
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface)
        return KOVA_STATUS_FAILURE;
    if (property_reads(tcpip, "DHCPEnabled", "True"))
        return succeed_with(dhcp_unchanged);

    // A write of the gateway leaves the cache alone, so only the firmware knows which one there is to delete.
    const std::optional<Value> gateway_text = read_property(tcpip, "DefaultGateway");
    if (!gateway_text)
        return KOVA_STATUS_FAILURE;
    const ShownAddress shown(tcpip);
    LOG_PLAIN(log_debug, "In %s : ipaddr_prop = %s, subnet_prop = %s, gateway = %s\n", __func__, shown.address.c_str(),
              shown.mask.c_str(), gateway_text->c_str());

    if (check_for_boot_session(function_of(tcpip)) != KOVA_STATUS_SUCCESS ||
        delete_shown_address(*interface, shown) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<IpAddress> gateway = IpAddress::parse_v4(gateway_text->c_str());
    if (gateway && change_gateway(interface->to, entry_delete, *gateway) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "In %s: Could not delete the old default gateway address\n", __func__);
        return KOVA_STATUS_FAILURE;
    }

    if (start_stateless_addressing(*interface, ip_type_v4_dhcp) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR(" ioctl_config_dhcp failed");
        return KOVA_STATUS_FAILURE;
    }
    const std::optional<Value> dhcp = read_property(tcpip, "DHCPEnabled");
    if (!dhcp)
        return KOVA_STATUS_FAILURE;
    return is_true(*dhcp) ? KOVA_STATUS_SUCCESS : fail(cannot_enable_dhcp);
}

KOVA_status_t do_DHCPDisable(node* tcpip, node*, Params)
{
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface || check_for_boot_session(function_of(tcpip)) != KOVA_STATUS_SUCCESS ||
        release_stateless_addressing(*interface, ip_type_v4_dhcp) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(
        tcpip,
        {{"DHCPEnabled", true_text(false)}, {"InitiatorIPAddress", no_address}, {"InitiatorSubnetMask", no_address}});
}

KOVA_status_t do_ConfigureVLAN(node* tcpip, node* command, Params params)
{
    enum { slot_id, slot_priority };
    const Arguments arguments(command, params);
    const std::optional<int32_t> id = arguments.number(slot_id);
    const std::optional<int32_t> priority = arguments.number(slot_priority);
    if (!id || !priority)
        return KOVA_STATUS_FAILURE;
    return set_vlan(tcpip, *priority << vlan_tag_priority_shift | *id);
}

KOVA_status_t do_VLANDisable(node* tcpip, node*, Params)
{
    return set_vlan(tcpip, vlan_tag_off);
}

KOVA_status_t handle_DefaultGateway(node* property, char* value, int operation)
{
    const std::optional<IP_ADDRESS_FORMAT> record = read_gateway(iscsi_address(property), ip_type_v4);
    if (!record) {
        LOG_PLAIN(log_error, "Get Def Gateway failed!!\n");
        return KOVA_STATUS_FAILURE;
    }
    const IpAddress present{ip_type_v4, std::to_array(record->IPAddress)};
    if (operation == op_set)
        return replace_gateway(property->parent, present, value);

    const auto& octets = present.bytes;
    LOG_PLAIN(log_info, "DefaultGateway = %d.%d.%d.%d\n", octets[0], octets[1], octets[2], octets[3]);
    return publish(property, value, present.text());
}

KOVA_status_t do_DeleteDefaultGateway(node* tcpip, node*, Params)
{
    const std::optional<IpInterface> interface = interface_of(tcpip);
    if (!interface || refuse_under_dhcp(tcpip, dhcp_is_enabled) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<Value> text = read_property(tcpip, "DefaultGateway");
    if (!text)
        return KOVA_STATUS_FAILURE;
    const std::optional<IpAddress> gateway = IpAddress::parse_v4(text->c_str());
    return gateway ? delete_gateway(interface->to, *gateway) : KOVA_STATUS_SUCCESS;
}
