// The TCP/IP stack of an iSCSI function: interfaces, addresses, DHCP, VLAN, gateway, ARP, routes and ping.
#pragma once

#include "wire/addresses.h"

#include <cstdint>

// The bits of `config_states`: how an interface gets its addresses.
inline constexpr uint16_t ip_config_static = 0x100;
inline constexpr uint16_t ip_config_dhcp = 0x200;
inline constexpr uint16_t ip_config_automatic_v6 = 0x400;

// What a command does with an address, a gateway, a route or an ARP entry.
enum EntryAction : uint32_t { entry_add = 1, entry_delete = 2 };

// `vlan_priority` is an 802.1Q tag, or this for none.
inline constexpr uint32_t vlan_tag_off = 0xFFFF;
inline constexpr uint32_t vlan_tag_id_mask = 0x0FFF;
inline constexpr uint32_t vlan_tag_priority_mask = 0xE000;
inline constexpr unsigned vlan_tag_priority_shift = 13;

enum NicSpeed : uint32_t {
    nic_speed_none = 0,
    nic_speed_below_1m = 1,
    nic_speed_below_1g = 2,
    nic_speed_1g = 3,
    nic_speed_10g = 4,
    nic_speed_20g = 5,
    nic_speed_40g = 6,
};

struct [[gnu::packed]] MGMT_NIC_PORT_INFO {
    uint32_t speed;
    uint32_t max_speed;
    uint32_t link_state;
    uint32_t max_frame_size;
    MAC_ADDRESS_FORMAT mac_address;
};
static_assert(sizeof(MGMT_NIC_PORT_INFO) == 24);

struct [[gnu::packed]] NIC_CONFIG_PARAMS {
    uint32_t nic_port_count;
    MGMT_NIC_PORT_INFO nic_ports[1];
};
static_assert(sizeof(NIC_CONFIG_PARAMS) == 28);

// The handles by which the other commands name an interface.
struct [[gnu::packed]] GET_ALL_IF_ID_PARAMS {
    struct [[gnu::packed]] {
        uint32_t if_count;
        uint32_t if_hndl_list[1];
    } response;
};
static_assert(sizeof(GET_ALL_IF_ID_PARAMS) == 8);

union GET_IF_INFO_PARAMS {
    struct [[gnu::packed]] {
        uint32_t interface_hndl;
        uint32_t ip_type;
    } request;
    struct [[gnu::packed]] {
        uint32_t interface_hndl;
        uint32_t vlan_priority;
        uint32_t ip_address_count;
        uint32_t dhcp_state;
        IP_ADDRESS_SUBNET_FORMAT ip_address[1];
    } response;
};
static_assert(sizeof(GET_IF_INFO_PARAMS) == 56);

// Version 1 also tells of automatic IPv6 configuration.
union GET_IF_INFO_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t interface_hndl;
        uint32_t ip_type;
    } request;
    struct [[gnu::packed]] {
        uint32_t interface_hndl;
        uint32_t vlan_priority;
        uint32_t ip_address_count;
        uint16_t config_states;
        uint16_t ip_status;
        IP_ADDRESS_SUBNET_FORMAT ip_address[1];
    } response;
};
static_assert(sizeof(GET_IF_INFO_PARAMS_V1) == 56);

enum IpRecordStatus : uint32_t {
    ip_record_accepted = 0,
    ip_record_refused = 11,
    ip_record_absent = 13,
    ip_record_duplicate = 47, // another station on the link has the address
};

struct [[gnu::packed]] ISCSI_IP_ADDR_RECORD {
    uint32_t action;
    uint32_t interface_hndl;
    IP_ADDRESS_SUBNET_FORMAT ip_address;
    uint32_t status;
};
static_assert(sizeof(ISCSI_IP_ADDR_RECORD) == 52);

// Changes the static addresses; the answer has a status for each.
struct [[gnu::packed]] ISCSI_IP_ADDR_RECORD_PARAMS {
    uint32_t record_entry_count;
    ISCSI_IP_ADDR_RECORD ip_record[1];
};
static_assert(sizeof(ISCSI_IP_ADDR_RECORD_PARAMS) == 56);

// Holds the answer back until the interface has an address or the tries are used up.
inline constexpr uint32_t stateless_flag_wait = 1;

// Starts DHCP or automatic configuration.
struct [[gnu::packed]] CONFIGURE_STATELESS_IP_ADDR_PARAMS_IN {
    uint32_t interface_hndl;
    uint32_t ip_type;
    uint32_t flags;
    uint32_t retry_count;
};
static_assert(sizeof(CONFIGURE_STATELESS_IP_ADDR_PARAMS_IN) == 16);

struct [[gnu::packed]] RELEASE_STATELESS_IP_ADDR_PARAMS_IN {
    uint32_t interface_hndl;
    uint32_t ip_type;
};
static_assert(sizeof(RELEASE_STATELESS_IP_ADDR_PARAMS_IN) == 8);

struct [[gnu::packed]] VLAN_SET_PARAMS_IN {
    uint32_t interface_hndl;
    uint32_t vlan_priority;
};
static_assert(sizeof(VLAN_SET_PARAMS_IN) == 8);

union GET_DEFAULT_ROUTE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t ip_type;
    } request;
    struct [[gnu::packed]] {
        IP_ADDRESS_FORMAT gateway;
    } response;
};
static_assert(sizeof(GET_DEFAULT_ROUTE_PARAMS) == 24);

struct [[gnu::packed]] MODIFY_DEFAULT_ROUTE_PARAMS_IN {
    uint32_t action;
    IP_ADDRESS_FORMAT gateway;
};
static_assert(sizeof(MODIFY_DEFAULT_ROUTE_PARAMS_IN) == 28);

struct [[gnu::packed]] ARP_TABLE_ENTRY {
    IP_ADDRESS_FORMAT ip_address;
    MAC_ADDRESS_FORMAT mac_address;
    uint32_t arp_flags;
    uint32_t rsvd0;
};
static_assert(sizeof(ARP_TABLE_ENTRY) == 40);

struct [[gnu::packed]] GET_ARP_TABLE_PARAMS {
    uint32_t arp_entry_count;
    uint32_t rsvd0;
    ARP_TABLE_ENTRY arp_entries[1];
};
static_assert(sizeof(GET_ARP_TABLE_PARAMS) == 48);

struct [[gnu::packed]] EDIT_ARP_TABLE_PARAMS {
    uint32_t arp_entry_type;
    uint32_t rsvd0;
    ARP_TABLE_ENTRY arp_entry;
};
static_assert(sizeof(EDIT_ARP_TABLE_PARAMS) == 48);

struct [[gnu::packed]] ROUTE_TABLE_ENTRY {
    IP_ADDRESS_SUBNET_FORMAT ip_address_subnet;
    IP_ADDRESS_FORMAT next_hop;
};
static_assert(sizeof(ROUTE_TABLE_ENTRY) == 64);

struct [[gnu::packed]] GET_ROUTE_TABLE_PARAMS {
    uint32_t route_entry_count;
    uint32_t rsvd0;
    ROUTE_TABLE_ENTRY route_entries[1];
};
static_assert(sizeof(GET_ROUTE_TABLE_PARAMS) == 72);

struct [[gnu::packed]] EDIT_ROUTE_TABLE_PARAMS {
    uint32_t route_entry_type;
    uint32_t rsvd0;
    ROUTE_TABLE_ENTRY route_entry;
};
static_assert(sizeof(EDIT_ROUTE_TABLE_PARAMS) == 72);

union PING_PARAMS {
    struct [[gnu::packed]] {
        IP_ADDRESS_FORMAT ip_address;
    } request;
    struct [[gnu::packed]] {
        uint32_t ttl;
        uint32_t ping_response_time;
    } response;
};
static_assert(sizeof(PING_PARAMS) == 24);
