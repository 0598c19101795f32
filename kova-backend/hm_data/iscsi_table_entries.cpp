// The classes that mirror the firmware's route table, ARP table and iSNS servers.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/iscsi_classes.h"

namespace schema {
namespace {

constexpr Child route_entry_rows[] = {
    ip_address("Destination", read_only, {0, 16}, "0.0.0.0", handle_internal_property,
               "The destination address of the route, in dotted decimal."),
    subnet_mask("SubnetMask", read_only, {0, 255}, "255.255.255.0", handle_internal_property,
                "The subnet mask of the route, in dotted decimal."),
    ip_address("Gateway", read_only, {1, 64}, "0.0.0.0", handle_internal_property,
               "The gateway of the route, in dotted decimal."),
};

constexpr Child arp_entry_rows[] = {
    ip_address("IPAddress", read_only, {0, 16}, "0.0.0.0", handle_internal_property,
               "The IPv4 address of the entry, in dotted decimal."),
    string("MACAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "The MAC address of the entry."),
};

constexpr Child isns_server_rows[] = {
    ip_address("IPAddress", read_only, {0, 0}, "0.0.0.0", handle_internal_property, "The address of the iSNS server."),
    integer("PortNumber", read_only, {1024, 65535}, "3205", handle_internal_property,
            "The TCP port of the iSNS server."),
};

constexpr Class route_entry_class{
    "RouteTableEntry", 1024, route_entry_rows,
    "This group instance corresponds to one route of the initiator firmware's route table. It is read when the library "
    "starts and is cached; OEMPMRefreshRouteTableEntry brings it up to date."};

constexpr Class arp_entry_class{
    "ARPTableEntry", 64, arp_entry_rows,
    "This group instance corresponds to one entry of the initiator firmware's ARP table. It is read when the library "
    "starts and is cached; OEMPMRefreshARPTableEntry brings it up to date."};

constexpr Class isns_server_class{"iSNSServer", 4, isns_server_rows,
                                  "This group instance corresponds to an iSNS Server entry."};

} // namespace
} // namespace schema

node* initialize_RouteTableEntry(node* parent, const Origin& origin)
{
    return build_instance(schema::route_entry_class, parent, origin);
}

node* initialize_ARPTableEntry(node* parent, const Origin& origin)
{
    return build_instance(schema::arp_entry_class, parent, origin);
}

node* initialize_iSNSServer(node* parent, const Origin& origin)
{
    return build_instance(schema::isns_server_class, parent, origin);
}
