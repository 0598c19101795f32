#include "kova-backend/backend/iscsi/ip_stack.h"

namespace {

constexpr size_t max_interfaces = 32;
constexpr uint32_t stateless_tries = 1;

constexpr Reason cannot_get_interface_ids{KOVA_STATUS_GET_INTERFACE_ID,
                                          "Failed to retrieve interface ids. Application internal error occurred. "
                                          "Please check kova2d.log file for more information."};
constexpr Reason cannot_modify_address{KOVA_STATUS_CANNOT_MODIFY_IP_RECORD, "Cannot modify the ipaddress record."};
constexpr Reason cannot_disable_dhcp{KOVA_STATUS_CANNOT_DISABLE_DHCP, "Unable to disable DHCP."};
constexpr Reason cannot_set_gateway{KOVA_STATUS_CANNOT_SET_GATEWAY,
                                    "Cannot set the Default Gateway. Application internal error occurred. Please check "
                                    "kova2d.log file for more information."};
constexpr Reason cannot_get_gateway{KOVA_STATUS_CANNOT_GET_GATEWAY,
                                    "Cannot get the Default Gateway. Application internal error occurred. Please check "
                                    "kova2d.log file for more information."};

// Makes a read's failure this reason, for a caller that has no result then.
bool succeeded(KOVA_status_t status, const Reason& reason)
{
    return or_fail(status, reason) == KOVA_STATUS_SUCCESS;
}

} // namespace

std::optional<IpInterface> interface_of(node* n)
{
    const node_handle* const handle = handle_of(find_ancestor(n, tcpip_group));
    if (!handle)
        return std::nullopt;
    return IpInterface{iscsi_address(n), handle->interface_handle};
}

std::optional<InterfaceList> list_interfaces(const Address& to)
{
    struct [[gnu::packed]] {
        GET_ALL_IF_ID_PARAMS start;
        uint32_t further_ids[max_interfaces - 1];
    } list{};
    if (!succeeded(ioctl_get_all_if_id.route.send(to, &list, sizeof list), cannot_get_interface_ids))
        return std::nullopt;
    return InterfaceList{list.start.response.if_count, list.start.response.if_hndl_list[0]};
}

std::optional<IP_ADDRESS_FORMAT> read_gateway(const Address& to, uint8_t version)
{
    GET_DEFAULT_ROUTE_PARAMS route{.response = {}};
    route.request.ip_type = version;
    if (!succeeded(ioctl_get_default_gateway(to, route), cannot_get_gateway))
        return std::nullopt;
    return route.response.gateway;
}

KOVA_status_t change_gateway(const Address& to, EntryAction action, const IpAddress& gateway)
{
    MODIFY_DEFAULT_ROUTE_PARAMS_IN route{.action = action, .gateway = gateway.record()};
    // The firmware has always been sent an IPv4 delete without a size.
    if (action == entry_delete && gateway.is_v4())
        route.gateway.SizeOfStructure = 0;
    return or_fail(ioctl_set_default_gateway(to, route), cannot_set_gateway);
}

std::optional<uint32_t> change_address(const IpInterface& interface, EntryAction action, const IpAddress& address,
                                       const IpAddress& mask)
{
    ISCSI_IP_ADDR_RECORD_PARAMS change{
        .record_entry_count = 1,
        .ip_record = {
            {.action = action, .interface_hndl = interface.handle, .ip_address = address.subnet_record(mask)}}};
    if (!succeeded(ioctl_modify_ip_entry(interface.to, change), cannot_modify_address))
        return std::nullopt;
    return uint32_t{change.ip_record[0].status};
}

KOVA_status_t start_stateless_addressing(const IpInterface& interface, uint8_t ip_type)
{
    CONFIGURE_STATELESS_IP_ADDR_PARAMS_IN request{.interface_hndl = interface.handle,
                                                  .ip_type = ip_type,
                                                  .flags = stateless_flag_wait,
                                                  .retry_count = stateless_tries};
    return ioctl_config_dhcp(interface.to, request);
}

KOVA_status_t release_stateless_addressing(const IpInterface& interface, uint8_t ip_type)
{
    RELEASE_STATELESS_IP_ADDR_PARAMS_IN request{.interface_hndl = interface.handle, .ip_type = ip_type};
    return or_fail(ioctl_release_dhcp(interface.to, request), cannot_disable_dhcp);
}
