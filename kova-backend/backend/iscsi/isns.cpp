#include "kova-backend/backend/iscsi/isns.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/ioctlinterface/iscsi_discovery.h"

namespace {

constexpr char server_class[] = "iSNSServer";
constexpr int32_t default_isns_port = 3205;

constexpr Reason cannot_read_params{KOVA_STATUS_GET_DISCOVERY_FAILED,
                                    "Failed to get discovery params. Application internal error occurred. Please check "
                                    "kova2d.log file for more information."};
constexpr Reason cannot_write_params{KOVA_STATUS_SET_DISCOVERY_FAILED,
                                     "Failed to set discovery params. Application internal error occurred. Please "
                                     "check kova2d.log file for more information."};
constexpr Reason server_unreachable{
    KOVA_STATUS_DEST_HOST_UNREACHABLE,
    "Destination host not reachable. Please check cable and network connections and make sure IP address is valid. For "
    "more information, see Troubleshooting section in Tidewell documentation."};

// Tells the firmware where its server comes from. One that does not answer yet is no failure.
KOVA_status_t write_server_source(const Address& to, DISCOVERY_PARAMS params, uint16_t source)
{
    params.isns_param.flags &= ~(isns_server_configured | isns_server_through_dhcp);
    params.isns_param.flags |= source;
    const KOVA_status_t status = write_discovery_params(to, params);
    return status == KOVA_STATUS_DEST_HOST_UNREACHABLE ? succeed_with(server_unreachable) : status;
}

KOVA_status_t get_discovery_params(node* isns)
{
    DISCOVERY_PARAMS params{};
    if (const KOVA_status_t status = read_discovery_params(iscsi_address(isns), params))
        return status;
    return set_cached(isns, "iSNSEnabled", yes_text(params.isns_param.flags & isns_enabled));
}

KOVA_status_t enable_isns(node* isns, bool enable)
{
    const Address to = iscsi_address(isns);
    DISCOVERY_PARAMS current{};
    if (const KOVA_status_t status = read_discovery_params(to, current))
        return status;
    if (enable && (current.isns_param.flags & isns_enabled))
        return KOVA_STATUS_SUCCESS;

    DISCOVERY_PARAMS wanted{};
    wanted.isns_param.flags = enable ? isns_enabled : 0;
    wanted.isns_param.entity = current.isns_param.entity;
    if (const KOVA_status_t status = ioctl_set_discoveryparams(to, wanted))
        return with_reason(status, cannot_write_params);
    return get_discovery_params(isns) == KOVA_STATUS_SUCCESS ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

std::optional<IpAddress> parse_server_address(const char* caller, const char* text)
{
    if (const std::optional<IpAddress> v4 = IpAddress::parse_v4(text)) {
        LOG_AS(caller, log_info, "ip_type = 0x%x ipAddress = %d.%d.%d.%d\n", v4->type, v4->bytes[0], v4->bytes[1],
               v4->bytes[2], v4->bytes[3]);
        return v4;
    }
    const std::optional<IpAddress> v6 = IpAddress::parse_v6(IpText(text).c_str());
    if (v6)
        LOG_AS(caller, log_info, "ip_type = 0x%x ipv6address = %s", v6->type, v6->text().c_str());
    return v6;
}

// The library uses only the first entry of the list, so only that one is carried over.
DISCOVERY_PARAMS without_server(const MGMT_ISNS_PARAMS& current, int index)
{
    DISCOVERY_PARAMS params{};
    params.isns_param.flags = isns_server_configured | (current.flags & isns_enabled);
    params.isns_param.entity = current.entity;
    params.isns_param.srv_count = current.srv_count > 0 ? current.srv_count - 1 : 0;
    if (index != 0)
        params.isns_param.srv_list[0] = current.srv_list[0];
    return params;
}

} // namespace

KOVA_status_t read_discovery_params(const Address& to, DISCOVERY_PARAMS& params)
{
    params = {};
    return with_reason(ioctl_get_discoveryparams(to, params), cannot_read_params);
}

KOVA_status_t write_discovery_params(const Address& to, DISCOVERY_PARAMS params)
{
    const KOVA_status_t status = ioctl_set_discoveryparams(to, params);
    return status == KOVA_STATUS_DEST_HOST_UNREACHABLE ? status : with_reason(status, cannot_write_params);
}

KOVA_status_t get_all_isns(node* function, const Origin& origin)
{
    DISCOVERY_PARAMS params;
    if (const KOVA_status_t status = read_discovery_params(iscsi_address(function), params))
        return status;

    node* const isns = find_group(function, "iSNS");
    if (params.isns_param.srv_count == 0) {
        purge_nodes_within(isns, server_class);
        return KOVA_STATUS_SUCCESS;
    }

    const MGMT_ISNS_SERVER& entry = params.isns_param.srv_list[0];
    LOG_DEBUG("ip_type = 0x%x", entry.ipaddr.IPType);
    const IpText address = ip_text(entry.ipaddr);
    const Value port = decimal(entry.tcp_port);

    node* const shown = get_first_instance(isns, server_class);
    if (property_reads(shown, "IPAddress", address) && property_reads(shown, "PortNumber", port))
        return KOVA_STATUS_SUCCESS;

    purge_nodes_within(isns, server_class);
    const Slots slots{address, port};
    PendingInstance server(isns ? initialize_iSNSServer(isns, {origin.context, origin.action, slots}) : nullptr);
    internal_set_property(server, "IPAddress", address);
    if (const KOVA_status_t status = internal_set_property(server, "PortNumber", port))
        return status;
    server.keep();
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t group_iSNS(node* isns)
{
    const KOVA_status_t status = get_all_isns(function_of(isns), {isns, find_command(isns, "ConfigureiSNSServer")});
    return status == KOVA_STATUS_SUCCESS ? status : KOVA_STATUS_FAILURE;
}

KOVA_status_t handle_discoveryparams(node* property, char* value, int operation)
{
    if (operation == op_set)
        return enable_isns(property->parent, is_yes(value));
    return publish_after(get_discovery_params(property->parent), property, value);
}

KOVA_status_t do_ConfigureiSNSServer(node* isns, node* command, Params params)
{
    enum { slot_address, slot_port };
    const Arguments arguments(command, params);

    node* const function = function_of(isns);
    const ChipType chip = get_tw_type(isns);
    if (chip == chip_undetermined || !get_first_instance(function, logical_hba_class))
        return KOVA_STATUS_FAILURE;

    // This generation holds one server, and cannot replace it.
    if (chip == chip_tidewell3 && get_first_instance(isns, server_class))
        return fail(cannot_write_params);

    const std::optional<IpAddress> address = parse_server_address(__func__, arguments.text(slot_address));
    if (!address)
        return fail(invalid_value);
    const std::optional<int32_t> port = arguments.number(slot_port, default_isns_port);
    if (!port)
        return KOVA_STATUS_FAILURE;
    if (!arguments.given(slot_port))
        copy_value(params[slot_port], decimal(*port));

    const Address to = iscsi_address(command);
    DISCOVERY_PARAMS settings;
    if (const KOVA_status_t status = read_discovery_params(to, settings))
        return status;

    MGMT_ISNS_PARAMS& servers = settings.isns_param;
    if (servers.srv_count == 0)
        servers.srv_count = 1;
    servers.srv_list[0] = {.ipaddr = address->record(), .tcp_port = static_cast<uint16_t>(*port)};
    servers.srv_list[0].ipaddr.SizeOfStructure = 0; // not filled in this record
    if (get_initiator_name(isns, servers.entity.initiator_iscsiname, get_domain_id(command)) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    if (const KOVA_status_t status = write_server_source(to, settings, isns_server_configured))
        return status;
    return get_all_isns(function, {isns, command});
}

KOVA_status_t do_DeleteiSNSServer(node* isns, node* command, Params params)
{
    enum { slot_instance };
    node* const server = get_selected_group_node(isns, server_class, Arguments(command, params).text(slot_instance));
    if (!server)
        return fail(invalid_instance_number);

    const Address to = iscsi_address(command);
    DISCOVERY_PARAMS current;
    if (const KOVA_status_t status = read_discovery_params(to, current))
        return status;

    const DISCOVERY_PARAMS wanted = without_server(current.isns_param, instance_number(server));
    DISCOVERY_PARAMS sent = wanted;
    if (const KOVA_status_t written = ioctl_set_discoveryparams(to, sent)) {
        // The firmware may have dropped the server, and only failed to tell it so.
        if (const KOVA_status_t status = read_discovery_params(to, current))
            return status;
        if (current.isns_param.srv_count != wanted.isns_param.srv_count)
            return fail(written == KOVA_STATUS_DEST_HOST_UNREACHABLE ? server_unreachable : cannot_write_params);
    }
    delete_node(server);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_DiscoveryiSNSThruDHCP(node* isns, node* command, Params)
{
    node* const function = function_of(isns);
    for (node* logical_hba : instances(function, logical_hba_class)) {
        const Address to = iscsi_address(logical_hba);
        DISCOVERY_PARAMS settings;
        if (const KOVA_status_t status = read_discovery_params(to, settings))
            return status;

        char* const entity = settings.isns_param.entity.initiator_iscsiname;
        if (get_initiator_name(isns, entity, instance_number(logical_hba)) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        LOG_PLAIN(log_info, "discovery_params.isns_param.entity.initiator_iscsiname = %s\n", entity);

        if (const KOVA_status_t status = write_server_source(to, settings, isns_server_through_dhcp))
            return status;
        if (const KOVA_status_t status = get_all_isns(function, {isns, command}))
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}
