#include "kova-backend/backend/iscsi/route_arp.h"

#include "kova-backend/backend/iscsi/ip_stack.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"
#include "kova-backend/hm_data/iscsi_classes.h"

namespace {

constexpr char route_class[] = "RouteTableEntry";
constexpr char arp_class[] = "ARPTableEntry";

constexpr size_t route_table_size = 64000;
constexpr size_t max_arp_entries = 64;
constexpr size_t arp_table_size =
    offsetof(GET_ARP_TABLE_PARAMS, arp_entries) + max_arp_entries * sizeof(ARP_TABLE_ENTRY);

// Of both delete commands.
constexpr size_t slot_instance = 0;

constexpr Reason cannot_get_arp_table{KOVA_STATUS_GET_ARP_TABLE,
                                      "Cannot retrieve ARP table entries. Application internal error occurred. Please "
                                      "check kova2d.log file for more information."};
constexpr Reason cannot_get_route_table{KOVA_STATUS_GET_ROUTE_TABLE,
                                        "Cannot retrieve route table entries. Application internal error occurred. "
                                        "Please check kova2d.log file for more information."};
constexpr Reason cannot_save_route{KOVA_STATUS_CANNOT_SAVE_ROUTE, "Cannot add/delete route table entry."};
constexpr Reason cannot_save_arp{KOVA_STATUS_CANNOT_SAVE_ARP, "Cannot add/delete ARP table entry."};
constexpr Reason too_many_routes{KOVA_STATUS_EXCEED_ROUTE_ENTRIES,
                                 "Failed to add route entries. Exceed maximum manual route entries."};

// A route as the model shows it.
struct RouteTexts {
    IpText destination;
    IpText mask;
    IpText gateway;

    static RouteTexts of(const ROUTE_TABLE_ENTRY& entry)
    {
        return {ipv4_text(entry.ip_address_subnet.IPAddress), ipv4_text(entry.ip_address_subnet.SubNetMask),
                ipv4_text(entry.next_hop.IPAddress)};
    }

    bool shown_by(node* instance) const
    {
        return destination == cached_value(instance, "Destination") && mask == cached_value(instance, "SubnetMask") &&
               gateway == cached_value(instance, "Gateway");
    }
};

bool is_listed(node* instance, const CountedList<ROUTE_TABLE_ENTRY>& entries)
{
    for (const ROUTE_TABLE_ENTRY entry : entries) {
        const RouteTexts route = RouteTexts::of(entry);
        LOG_PLAIN(log_debug, "ipaddr_buf = %s\n", route.destination.c_str());
        if (route.shown_by(instance))
            return true;
    }
    return false;
}

KOVA_status_t fill_entry(node* instance, std::initializer_list<NamedValue> values)
{
    const KOVA_status_t status = set_cached(instance, values);
    LOG_PLAIN(log_debug, "status - %d\n", status);
    return status;
}

KOVA_status_t show_route(node* table, const RouteTexts& route)
{
    for (node* instance : instances(table, route_class))
        if (route.shown_by(instance))
            return KOVA_STATUS_SUCCESS;

    node* const instance = initialize_RouteTableEntry(table);
    if (!instance)
        return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "routeEntry init called\n");
    return fill_entry(instance,
                      {{"Destination", route.destination}, {"SubnetMask", route.mask}, {"Gateway", route.gateway}});
}

KOVA_status_t show_arp_entry(node* table, const ARP_TABLE_ENTRY& entry, const Origin& origin)
{
    node* const instance = initialize_ARPTableEntry(table, origin);
    if (!instance)
        return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "ArpEntry init called\n");
    return fill_entry(
        instance, {{"IPAddress", ipv4_text(entry.ip_address.IPAddress)}, {"MACAddress", mac_text(entry.mac_address)}});
}

// Each fills in the texts that are valid, leaves the bytes of the others zero, and tells whether all were.
bool parse_route(const char* destination, const char* mask, const char* gateway, ROUTE_TABLE_ENTRY& entry)
{
    const bool has_destination = validateIPAddress(destination, entry.ip_address_subnet.IPAddress, Ipv4Kind::host);
    const bool has_mask = validateIPAddress(mask, entry.ip_address_subnet.SubNetMask, Ipv4Kind::nonzero);
    return validateIPAddress(gateway, entry.next_hop.IPAddress, Ipv4Kind::host) && has_destination && has_mask;
}

bool parse_arp_entry(const char* address, const char* mac, ARP_TABLE_ENTRY& entry)
{
    const bool has_address = validateIPAddress(address, entry.ip_address.IPAddress, Ipv4Kind::host);
    return validateMACAddress(mac, entry.mac_address.MACAddress) && has_address;
}

KOVA_status_t edit_arp_table(const Origin& origin, EDIT_ARP_TABLE_PARAMS& edit)
{
    if (ioctl_Save_Arp_Table(iscsi_address(origin.context), edit) != KOVA_STATUS_SUCCESS)
        return fail(cannot_save_arp);
    return get_Arp_Entry_attribs(origin.context->parent, origin);
}

node* table_command(const char* caller, node* table, const char* name)
{
    node* const command = find_command(table, name);
    if (!command)
        LOG_AS(caller, log_error, " Failed to get %s action node", name);
    return command;
}

// Every delete brings the instances up to date, so their numbers are noted before the first.
KOVA_status_t delete_shown_routes(node* table, node* delete_command)
{
    Array<int> numbers;
    for (node* instance : instances(table, route_class))
        if (!numbers.push_back(instance_number(instance)))
            return fail(out_of_memory);
    for (const int number : numbers)
        if (do_DeleteRouteTableEntry(table, delete_command, Slots{decimal(number)}) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t get_routeEntry_attribs(node* tcpip)
{
    node* const table = find_group(tcpip, "RouteTable");
    Payload<GET_ROUTE_TABLE_PARAMS> answer(route_table_size);
    if (!table || !answer)
        return KOVA_STATUS_FAILURE;
    if (ioctl_Fetch_Route_Table(iscsi_address(table), answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_route_table);
    LOG_PLAIN(log_debug, "RoutesCount is :%d\n", answer->route_entry_count);

    const CountedList<ROUTE_TABLE_ENTRY> entries(answer.bytes(), offsetof(GET_ROUTE_TABLE_PARAMS, route_entries),
                                                 answer->route_entry_count);
    for (node* instance : instances(table, route_class))
        if (!is_listed(instance, entries))
            delete_node(instance);
    for (const ROUTE_TABLE_ENTRY entry : entries)
        if (show_route(table, RouteTexts::of(entry)) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "routeEntry init success\n");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_AddRouteTableEntry(node* table, node* command, Params params)
{
    enum { slot_destination, slot_mask, slot_gateway };
    const Arguments arguments(command, params);
    EDIT_ROUTE_TABLE_PARAMS edit{.route_entry_type = entry_add};
    if (!parse_route(arguments.text(slot_destination), arguments.text(slot_mask), arguments.text(slot_gateway),
                     edit.route_entry))
        return fail(invalid_value);

    const uint8_t* const gateway = edit.route_entry.next_hop.IPAddress;
    LOG_PLAIN(log_info, "gateway is %d %d  %d %d\n", gateway[0], gateway[1], gateway[2], gateway[3]);
    if (const KOVA_status_t status = ioctl_Save_Route_Table(iscsi_address(table), edit); status != KOVA_STATUS_SUCCESS)
        return fail(status == KOVA_STATUS_EXCEED_ROUTE_ENTRIES ? too_many_routes : cannot_save_route);
    return get_routeEntry_attribs(table->parent);
}

KOVA_status_t do_DeleteRouteTableEntry(node* table, node* command, Params params)
{
    node* const route = get_selected_group_node(table, route_class, Arguments(command, params).text(slot_instance));
    if (!route)
        return fail(invalid_instance_number);

    EDIT_ROUTE_TABLE_PARAMS edit{.route_entry_type = entry_delete};
    parse_route(cached_value(route, "Destination"), cached_value(route, "SubnetMask"), cached_value(route, "Gateway"),
                edit.route_entry);
    if (ioctl_Save_Route_Table(iscsi_address(table), edit) != KOVA_STATUS_SUCCESS)
        return fail(cannot_save_route);
    return get_routeEntry_attribs(table->parent);
}

KOVA_status_t do_RefreshRouteTableEntry(node* table, node*, Params)
{
    return get_routeEntry_attribs(table->parent);
}

KOVA_status_t KOVA_delete_available_routes(node* function)
{
    node* const table = find_group(find_group(function, tcpip_path), "RouteTable");
    if (!table)
        return KOVA_STATUS_FAILURE;
    LOG_INFO("NODE_INSTANCE(iscsi_phba) = %d", instance_number(function));
    node* const refresh_command = table_command(__func__, table, "RefreshRouteTableEntry");
    node* const delete_command = table_command(__func__, table, "DeleteRouteTableEntry");
    if (!refresh_command || !delete_command ||
        do_RefreshRouteTableEntry(table, refresh_command, Slots{}) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    while (const int count = instance_count(table, route_class)) {
        LOG_INFO("count = %d", count);
        // Firmware that accepts a delete and keeps the route must not hold the caller for ever.
        if (delete_shown_routes(table, delete_command) != KOVA_STATUS_SUCCESS ||
            instance_count(table, route_class) >= count)
            return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_Arp_Entry_attribs(node* tcpip, const Origin& origin)
{
    node* const table = find_group(tcpip, "ARPTable");
    Payload<GET_ARP_TABLE_PARAMS> answer(arp_table_size);
    if (!table || !answer)
        return KOVA_STATUS_FAILURE;
    if (ioctl_Fetch_ARP_Table(iscsi_address(table), answer) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_arp_table);
    LOG_PLAIN(log_debug, "ArpsCount is :%d\n", answer->arp_entry_count);
    if (answer->arp_entry_count > max_arp_entries || purge_nodes_within(table, arp_class) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const CountedList<ARP_TABLE_ENTRY> entries(answer.bytes(), offsetof(GET_ARP_TABLE_PARAMS, arp_entries),
                                               answer->arp_entry_count);
    for (size_t i = 0; i < entries.size(); ++i)
        if (show_arp_entry(table, entries[i], i == 0 ? origin : Origin{}) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "Arpentry init success\n");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_AddARPTableEntry(node* table, node* command, Params params)
{
    enum { slot_address, slot_mac };
    const Arguments arguments(command, params);
    EDIT_ARP_TABLE_PARAMS edit{.arp_entry_type = entry_add};
    if (!parse_arp_entry(arguments.text(slot_address), arguments.text(slot_mac), edit.arp_entry))
        return fail(invalid_value);
    return edit_arp_table({table, command, params}, edit);
}

KOVA_status_t do_DeleteARPTableEntry(node* table, node* command, Params params)
{
    node* const entry = get_selected_group_node(table, arp_class, Arguments(command, params).text(slot_instance));
    if (!entry)
        return fail(invalid_instance_number);
    EDIT_ARP_TABLE_PARAMS edit{.arp_entry_type = entry_delete};
    parse_arp_entry(cached_value(entry, "IPAddress"), cached_value(entry, "MACAddress"), edit.arp_entry);
    return edit_arp_table({table, command, params}, edit);
}

KOVA_status_t do_RefreshARPTableEntry(node* table, node*, Params)
{
    return get_Arp_Entry_attribs(table->parent);
}
