// The TCP/IP and iSNS groups of an iSCSI function.
#pragma once

#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"
#include "kova-backend/hm_data/schema.h"

namespace schema {

inline constexpr Parameter add_route_params[] = {
    ip_address_param("Destination", required, {0, 16}, "The destination address of the route."),
    subnet_mask_param("SubnetMask", required, {0, 255}, "The subnet mask of the route."),
    ip_address_param("Gateway", required, {1, 64}, "The gateway of the route."),
};

inline constexpr Parameter delete_route_params[] = {
    integer_param("InstanceNumber", required, {0, 1023}, "The instance number of the RouteTableEntry to delete."),
};

inline constexpr Child route_table_rows[] = {
    command("AddRouteTableEntry", do_AddRouteTableEntry, add_route_params,
            "This command adds a static route. A route that any function of the controller already has cannot be added "
            "again, and the destination and the gateway must differ from those of every other entry. Static routes "
            "persist across reboots until they are deleted."),
    command("DeleteRouteTableEntry", do_DeleteRouteTableEntry, delete_route_params,
            "This command deletes the route held by the RouteTableEntry with the given instance number, for example "
            "OEMPMDeleteRouteTableEntry -OEMPMparams InstanceNumber=\"1\"."),
    command("RefreshRouteTableEntry", do_RefreshRouteTableEntry,
            "This command reads the firmware's route table into the entries again."),
};

inline constexpr Parameter add_arp_entry_params[] = {
    ip_address_param("IPAddress", required, {0, 16}, "The IPv4 address of the entry."),
    string_param("MACAddress", required, {17, 17}, "The MAC address of the entry, 17 characters."),
};

inline constexpr Parameter delete_arp_entry_params[] = {
    integer_param("InstanceNumber", required, {0, 63},
                  "The instance number of the ARPTableEntry to delete. The text is converted to a number."),
};

inline constexpr Child arp_table_rows[] = {
    command("AddARPTableEntry", do_AddARPTableEntry, add_arp_entry_params,
            "This command adds an entry to the firmware's ARP table."),
    command("DeleteARPTableEntry", do_DeleteARPTableEntry, delete_arp_entry_params,
            "This command deletes the entry held by the ARPTableEntry with the given instance number, for example "
            "OEMPMDeleteARPTableEntry -OEMPMparams InstanceNumber=\"1\"."),
    command("RefreshARPTableEntry", do_RefreshARPTableEntry,
            "This command reads the firmware's ARP table into the entries again."),
};

inline constexpr Parameter auto_assign_params[] = {
    list_param("Type", required, {1, 4}, "Auto,DHCP", "The kind of automatic assignment: Auto or DHCP."),
};

inline constexpr Parameter configure_ipv6_address_params[] = {
    list_param("AddressType", required, {1, 1}, "0,1,2",
               "Which address to set: 0 the link-local address, 1 routable address 1, 2 routable address 2."),
    string_param("IPAddress", required, {1, 50}, "The IPv6 address."),
};

inline constexpr Child ipv6_configuration_rows[] = {
    list("IPv6State", read_only, {3, 10}, "N/A", "N/A,AutoAssign,Static", handle_IPv6State,
         "How the port's IPv6 addresses are assigned: AutoAssign automatically, Static by hand. N/A means that the "
         "firmware does not support IPv6."),
    string("InitiatorLinkLocalAddress", read_only, {1, 50}, "fe80::0", handle_InitiatorLinkLocalAddress,
           "The port's IPv6 link-local address."),
    string("InitiatorRoutableAddress1", read_only, {1, 50}, "fe80::0", handle_InitiatorRoutableAddress,
           "The port's first routable IPv6 address."),
    string("InitiatorRoutableAddress2", read_only, {1, 50}, "fe80::0", handle_InitiatorRoutableAddress,
           "The port's second routable IPv6 address."),
    string("DefaultIPv6Gateway", settable, {1, 50}, "fe80::0", handle_DefaultIPv6Gateway,
           "The port's IPv6 default gateway."),
    command("DeleteDefaultIPv6Gateway", do_DeleteDefaultIPv6Gateway,
            "This command clears an IPv6 default gateway that was set by hand."),
    command("AutoAssignEnable", do_AutoAssignEnable, auto_assign_params,
            "This command switches automatic IPv6 address assignment on. It first removes the IPv6 default gateway and "
            "the routable addresses that were set by hand."),
    command("AutoAssignDisable", do_AutoAssignDisable, "This command switches automatic IPv6 address assignment off."),
    command("ConfigureIPv6Address", do_ConfigureIPv6Address, configure_ipv6_address_params,
            "This command sets one of the port's three IPv6 addresses by hand."),
};

inline constexpr Parameter configure_ip_address_params[] = {
    string_param("IPAddress", required, {0, 16}, "The IPv4 address for the port."),
    string_param("SubnetMask", required, {0, 16}, "The subnet mask for the port."),
};

inline constexpr Parameter configure_vlan_params[] = {
    integer_param("VLANId", required, {0, 4094}, "The VLAN ID to enable, from 0 to 4094."),
    integer_param("Priority", optional, {0, 7}, "The VLAN priority, from 0 to 7."),
};

inline constexpr Parameter ping_params[] = {
    ip_address_param("IPAddress", required, {0, 0}, "The address to which the echo request is sent."),
};

inline constexpr Child tcpip_configuration_rows[] = {
    fixed_group("RouteTable", route_table_rows,
                "This group contains the route table of the iSCSI initiator firmware. The entries are read when the "
                "library starts and are cached; OEMPMRefreshRouteTableEntry brings them up to date. A maximum of 16 "
                "static routes can be added for all the physical HBAs within a Veltrix controller and any attempts to "
                "add more than 16 static routes will result in failure."),
    fixed_group("ARPTable", arp_table_rows,
                "This group contains the ARP table of the iSCSI initiator firmware. The entries are read when the "
                "library starts and are cached; OEMPMRefreshARPTableEntry brings them up to date."),
    integer("VLANId", read_only, {0, 4094}, "0", handle_internal_property,
            "The VLAN ID of the port's interface. An empty value means that VLAN is disabled."),
    integer("Priority", read_only, {0, 7}, "0", handle_internal_property,
            "The VLAN priority of the port's interface. An empty value means that VLAN is disabled."),
    list("VLANEnabled", read_only, {4, 5}, "False", "True,False", handle_internal_property,
         "Whether VLAN tagging is on."),
    ip_address("InitiatorIPAddress", read_only, {0, 16}, "0.0.0.0", handle_tcpip_properties,
               "The IPv4 address of the port."),
    ip_address("InitiatorSubnetMask", read_only, {0, 255}, "0.0.0.0", handle_tcpip_properties,
               "The IPv4 subnet mask of the port."),
    ip_address("DefaultGateway", settable, {1, 64}, "0.0.0.0", handle_DefaultGateway,
               "The IPv4 default gateway of the port. It must lie in the subnet of the port's address."),
    list("DHCPEnabled", read_only, {4, 5}, "False", "True,False", handle_tcpip_properties,
         "Whether the port takes its IPv4 address from DHCP."),
    command("DeleteDefaultGateway", do_DeleteDefaultGateway,
            "This command clears a default gateway that was set by hand. It fails while DHCP is on."),
    command("DHCPEnable", do_DHCPEnable,
            "This command switches DHCP on. It first removes the IPv4 address and the default gateway that were set by "
            "hand."),
    command("DHCPDisable", do_DHCPDisable, "This command switches DHCP off."),
    command("ConfigureIPAddress", do_ConfigureIPAddress, configure_ip_address_params,
            "This command sets the port's IPv4 address and subnet mask by hand. It fails while DHCP is on."),
    command("ConfigureVLAN", do_ConfigureVLAN, configure_vlan_params,
            "This command enables VLAN with the given ID and priority."),
    command("VLANDisable", do_VLANDisable, "This command disables VLAN."),
    command("Ping", do_Ping, ping_params, "This command sends an ICMP echo request to an IPv4 or IPv6 address."),
    fixed_group("IPv6Configuration", ipv6_configuration_rows,
                "This group consists of the IPv6 configuration of the Network port."),
};

inline constexpr Parameter configure_isns_server_params[] = {
    ip_address_param("IPAddress", required, {0, 0},
                     "The address of the iSNS server, which the firmware uses to discover targets."),
    integer_param("PortNum", optional, {1024, 65535}, "The TCP port of the iSNS server."),
};

inline constexpr Parameter delete_isns_server_params[] = {
    integer_param("InstanceNumber", required, {0, 3},
                  "The instance number of the iSNSServer to delete. The text is converted to a number."),
};

inline constexpr Child isns_rows[] = {
    list("iSNSEnabled", settable, {1, 3}, "No", "Yes,No", handle_discoveryparams,
         "Whether targets are discovered through iSNS."),
    command("DiscoveryiSNSThruDHCP", do_DiscoveryiSNSThruDHCP,
            "This command finds iSNS servers through DHCP and adds them."),
    command("ConfigureiSNSServer", do_ConfigureiSNSServer, configure_isns_server_params,
            "This command configures an iSNS server for the controller. Without a port number, port 3205 is used. "
            "Success is reported once the server has been reached."),
    command("DeleteiSNSServer", do_DeleteiSNSServer, delete_isns_server_params,
            "This command deletes the iSNS server with the given instance number, for example OEMPMDeleteiSNSServer "
            "-OEMPMparams InstanceNumber=\"1\"."),
};

} // namespace schema
