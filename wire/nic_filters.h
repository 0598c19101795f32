// Payloads of the commands that decide which frames a function receives, and where: interfaces, MAC and VLAN filters,
// RSS and VXLAN tenant filters.
#pragma once

#include <cstddef>
#include <cstdint>

// The capability and enable flags of an interface.
inline constexpr uint32_t interface_rss = 0x4;
inline constexpr uint32_t interface_promiscuous = 0x8;
inline constexpr uint32_t interface_broadcast = 0x10;
inline constexpr uint32_t interface_untagged = 0x20;
inline constexpr uint32_t interface_vlan_promiscuous = 0x80;
inline constexpr uint32_t interface_vlan = 0x100;
inline constexpr uint32_t interface_multicast_promiscuous = 0x200;
inline constexpr uint32_t interface_pass_l3l4_errors = 0x800;
inline constexpr uint32_t interface_multicast = 0x1000;
inline constexpr uint32_t interface_queue_filters = 0x20000;
inline constexpr uint32_t interface_default_queue_rss = 0x1000000;

union InterfaceCreateParams {
    struct [[gnu::packed]] {
        uint32_t rsvd0;
        uint32_t capability_flags;
        uint32_t enable_flags;
        uint8_t mac[6];
        uint8_t rsvd1;
        uint8_t no_mac;
        uint32_t rsvd2;
    } request;
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint32_t pmac_id;
    } response;
};
static_assert(sizeof(InterfaceCreateParams) == 24);

union InterfaceDestroyParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
    } request;
};

union PmacAddParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint8_t mac[6];
        uint8_t tenant; // version 1: the interface carries a VXLAN filter
        uint8_t rsvd0;
    } request;
    struct [[gnu::packed]] {
        uint32_t pmac_id;
    } response;
};
static_assert(sizeof(PmacAddParams) == 12);

union PmacDeleteParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint32_t pmac_id;
    } request;
};

union PmacDeleteParamsV1 {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint32_t pmac_id;
        uint8_t tenant;
        uint8_t rsvd0[3];
    } request;
};

union PmacMigrateParams {
    struct [[gnu::packed]] {
        uint8_t pmac_id;
        uint8_t source_interface_id;
        uint8_t destination_interface_id;
        uint8_t rsvd0[17];
    } request;
};
static_assert(sizeof(PmacMigrateParams) == 20);

inline constexpr size_t max_listed_macs = 64;

union SetMacListParams {
    struct [[gnu::packed]] {
        uint8_t count;
        uint8_t rsvd0[3];
        uint8_t macs[max_listed_macs][6];
    } request;
};
static_assert(sizeof(SetMacListParams) == 388);

// Korrin steers by queue within one interface.
union QueueFilterAddParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint16_t rsvd0;
        uint16_t queue_id;
        uint16_t rsvd1;
        uint8_t mac[6];
    } request;
    struct [[gnu::packed]] {
        uint32_t filter_id;
    } response;
};
static_assert(sizeof(QueueFilterAddParams) == 16);

union QueueFilterDeleteParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint32_t filter_id;
    } request;
};

union RxFilterParams {
    struct [[gnu::packed]] {
        uint32_t global_flags_mask;
        uint32_t global_flags;
        uint32_t interface_flags_mask;
        uint32_t interface_flags;
        uint32_t interface_id;
        uint32_t multicast_count;
        uint8_t multicast[max_listed_macs][6];
    } request;
};
static_assert(sizeof(RxFilterParams) == 408);

inline constexpr size_t max_listed_vlans = 64;

union VlanConfigParams {
    struct [[gnu::packed]] {
        uint8_t interface_id;
        uint8_t promiscuous;
        uint8_t untagged;
        uint8_t count;
        uint16_t vlan_ids[max_listed_vlans];
    } request;
};
static_assert(sizeof(VlanConfigParams) == 132);

inline constexpr size_t rss_max_key_size = 40;
inline constexpr size_t rss_max_table_size = 128;

union RssConfigParams {
    struct [[gnu::packed]] {
        uint32_t interface_id;
        uint16_t rss_flags;
        uint16_t table_size_log2; // all ones without a table
        uint8_t key[rss_max_key_size];
        uint8_t table[rss_max_table_size]; // the RSS ids that the queues got at their creation
        uint8_t flush;
        uint8_t rsvd0[3];
    } request;
};
static_assert(sizeof(RssConfigParams) == 180);

enum class TenantOperation : uint8_t {
    make_tunnel = 0,
    add_first_filter = 2, // also makes the interface a tenant interface
    add_filter = 5,
    delete_filter = 6,
};

inline constexpr uint8_t tenant_filter_mac_and_vxlan_id = 2;

union InterfaceFiltersParams {
    struct [[gnu::packed]] {
        TenantOperation operation;
        uint8_t rsvd0;
        uint8_t filter_type;
        uint8_t rsvd1;
        uint32_t tunnel_interface_id;
        uint32_t target_interface_id; // the interface that the operation changes
        uint8_t mac[6];
        uint16_t rsvd2;
        uint32_t vxlan_id;
        uint32_t filter_id;
        uint32_t rsvd3[2];
    } request;
    struct [[gnu::packed]] {
        uint32_t rsvd0;
        uint32_t filter_id;
    } response;
};
static_assert(sizeof(InterfaceFiltersParams) == 36);
