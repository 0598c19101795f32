// Finding targets: SLP and iSNS settings, SendTargets, and the targets that the firmware knows.
#pragma once

#include "wire/addresses.h"

#include <cstdint>

// The bits of the iSNS `flags`. A write changes the servers only with one of the last two.
inline constexpr uint16_t isns_enabled = 0x01;
inline constexpr uint16_t isns_server_configured = 0x10;
inline constexpr uint16_t isns_server_through_dhcp = 0x40;

// The `target_flags` that list targets of every origin.
inline constexpr uint32_t all_target_kinds = 0x0E;

// The `target_inf_flags` that ask for `parsed_data`.
inline constexpr uint32_t retrieve_parsed_data = 2;

struct [[gnu::packed]] MGMT_SLP_PARAMS {
    uint16_t flags;
    uint16_t rsvd0;
    char scopes[256];
    char querylist[256];
    uint32_t multicast_maxwait;
    uint32_t multicast_timeout[5];
    uint32_t multicast_ttl;
};
static_assert(sizeof(MGMT_SLP_PARAMS) == 544);

union MGMT_ISNS_ENTITY {
    char initiator_iscsiname[iscsi_name_size];
    char isns_entity_name[iscsi_name_size];
};
static_assert(sizeof(MGMT_ISNS_ENTITY) == 224);

struct [[gnu::packed]] MGMT_ISNS_SERVER {
    IP_ADDRESS_FORMAT ipaddr;
    uint16_t tcp_port;
    uint16_t udp_port;
};
static_assert(sizeof(MGMT_ISNS_SERVER) == 28);

struct [[gnu::packed]] MGMT_ISNS_PARAMS {
    uint16_t flags;
    uint16_t rsvd0;
    MGMT_ISNS_ENTITY entity;
    uint32_t srv_count;
    MGMT_ISNS_SERVER srv_list[4];
};
static_assert(sizeof(MGMT_ISNS_PARAMS) == 344);

// One record serves the read and the write.
struct [[gnu::packed]] DISCOVERY_PARAMS {
    MGMT_SLP_PARAMS slp_param;
    MGMT_ISNS_PARAMS isns_param;
};
static_assert(sizeof(DISCOVERY_PARAMS) == 888);

struct [[gnu::packed]] MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY {
    MGMT_PORTAL portal;
    uint32_t pg_tag;
};
static_assert(sizeof(MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY) == 32);

// Targets have no fixed stride: each is as long as its addresses make it, and one without addresses still has room for
// one.
struct [[gnu::packed]] MGMT_ISCSI_SEND_TARGET_PARSED_DATA {
    uint32_t num_addr_entries;
    char target_name[iscsi_name_size];
    MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY address_entry[1];
};
static_assert(sizeof(MGMT_ISCSI_SEND_TARGET_PARSED_DATA) == 260);

struct [[gnu::packed]] SEND_TARGETS_PARSED_DATA {
    uint32_t target_count;
    MGMT_ISCSI_SEND_TARGET_PARSED_DATA target_data[1];
};
static_assert(sizeof(SEND_TARGETS_PARSED_DATA) == 264);

struct [[gnu::packed]] SEND_TARGETS_RAW_DATA {
    uint32_t response_size;
    uint8_t response_data[1];
};
static_assert(sizeof(SEND_TARGETS_RAW_DATA) == 5);

union ISCSI_SEND_TARGETS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
        uint32_t parse_data; // 1 asks for the parsed answer
        char textkey[256];
    } request;
    union {
        SEND_TARGETS_RAW_DATA raw_data;
        SEND_TARGETS_PARSED_DATA parsed_data;
    } response;
};
static_assert(sizeof(ISCSI_SEND_TARGETS_PARAMS) == 264);

struct [[gnu::packed]] PORTAL_COUNT_INFO {
    uint16_t target_index;
    uint16_t num_of_targets;
    uint32_t portal_count[1];
};
static_assert(sizeof(PORTAL_COUNT_INFO) == 8);

// Reads a piece of the last SendTargets answer.
union ISCSI_RETRIEVE_PARSED_TARGET_INFO_PARAMS {
    struct [[gnu::packed]] {
        uint16_t target_index;
        uint16_t num_of_targets;
        uint32_t target_inf_flags; // which form the response takes
        uint16_t portal_index;
        uint16_t num_of_portals;
    } request;
    union {
        PORTAL_COUNT_INFO portal_count_info;
        SEND_TARGETS_PARSED_DATA parsed_data;
    } response;
};
static_assert(sizeof(ISCSI_RETRIEVE_PARSED_TARGET_INFO_PARAMS) == 264);

struct [[gnu::packed]] MGMT_TARGET_ID_PORTAL_COUNT {
    uint32_t target_id;
    uint32_t portal_count;
};
static_assert(sizeof(MGMT_TARGET_ID_PORTAL_COUNT) == 8);

union GET_ALL_DISCOVERED_TARGET_ID_PARAMS {
    struct [[gnu::packed]] {
        uint32_t perform_discovery;
        uint32_t target_flags;
    } request;
    struct [[gnu::packed]] {
        uint32_t target_count;
        MGMT_TARGET_ID_PORTAL_COUNT list[1];
    } response;
};
static_assert(sizeof(GET_ALL_DISCOVERED_TARGET_ID_PARAMS) == 12);

struct [[gnu::packed]] MGMT_PORTAL_ENTRY {
    MGMT_PORTAL portal;
    uint32_t iscsi_security_flags;
    uint32_t preshared_keysize;
    uint8_t preshared_key[256];
    uint8_t isns_sym_name[256];
};
static_assert(sizeof(MGMT_PORTAL_ENTRY) == 548);

struct [[gnu::packed]] MGMT_PORTAL_GROUP {
    uint16_t pg_tag;
    uint16_t portal_count;
    MGMT_PORTAL_ENTRY portal_list[1];
};
static_assert(sizeof(MGMT_PORTAL_GROUP) == 552);

struct [[gnu::packed]] MGMT_TARGET_INFO {
    uint32_t target_id;
    char target_name[iscsi_name_size];
    char target_alias[32];
    uint32_t pg_count;
    MGMT_PORTAL_GROUP pg_list[1];
};
static_assert(sizeof(MGMT_TARGET_INFO) == 816);

union REPORT_A_TARGET_PARAMS {
    struct [[gnu::packed]] {
        uint32_t target_id;
    } request;
    struct [[gnu::packed]] {
        MGMT_TARGET_INFO target_info;
    } response;
};
static_assert(sizeof(REPORT_A_TARGET_PARAMS) == 816);
