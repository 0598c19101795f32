// The MAC addresses of a function, and the OEM command that overrides its address and VLAN.
#pragma once

#include "wire/addresses.h"

#include <cstdint>

// The `type` or `mac_type` of a NIC function's address.
inline constexpr uint8_t mac_type_network = 1;

// Asks for the addresses that the factory gave.
inline constexpr uint8_t mac_type_factory = 9;

union NTWK_MAC_QUERY_PARAMS {
    struct [[gnu::packed]] {
        uint8_t type;
        uint8_t permanent; // 1 asks for the permanent address, 0 for the current one
        uint16_t if_id;
        uint32_t pmac_id;
    } request;
    struct [[gnu::packed]] {
        MAC_ADDRESS_FORMAT mac;
        MAC_ADDRESS_FORMAT seeprom_mac[8];
    } response;
};
static_assert(sizeof(NTWK_MAC_QUERY_PARAMS) == 72);

struct [[gnu::packed]] NTWK_MAC_SET_PARAMS {
    struct [[gnu::packed]] {
        uint8_t type;
        uint8_t invalidate;
        uint16_t if_id;
        MAC_ADDRESS_FORMAT mac;
    } request;
};
static_assert(sizeof(NTWK_MAC_SET_PARAMS) == 12);

// The header's `pfnumber` says whose list this is.
union NTWK_GET_MAC_LIST_PARAMS {
    struct [[gnu::packed]] {
        uint8_t mac_type;
        uint8_t permanent_override;
        uint16_t if_id;
        uint32_t mac_id;
    } request;
    struct [[gnu::packed]] {
        MAC_ADDRESS_FORMAT fd_mac_address; // the factory default
        MAC_ADDRESS_FORMAT macid_mac_address;
        uint8_t num_tpo_mac;
        uint8_t num_ppo_mac;
        uint8_t max_sz_mac_list;
        uint8_t rsvd0;
        MAC_ADDRESS_FORMAT po_mac_address[64];
    } response;
};
static_assert(sizeof(NTWK_GET_MAC_LIST_PARAMS) == 532);

// One record serves the read and the write.
union OEM_EXEC_CFG_CMD_PARAMS {
    struct [[gnu::packed]] {
        uint32_t macv : 1; // `mac` is valid
        uint32_t vlv : 1;  // the VLAN fields are valid
        uint32_t rsvd0 : 29;
        uint32_t set : 1; // 1 writes, 0 reads
        uint8_t mac[6];
        uint16_t rsvd1;
        uint16_t vlan_id;
        uint8_t vlan_prio;
        uint8_t rsvd2 : 7;
        uint8_t vle : 1; // the VLAN is enabled
        uint32_t rsvd3[8];
    } request;
    struct [[gnu::packed]] {
        uint32_t rsvd0;
        uint8_t mac[6];
        uint16_t rsvd1;
        uint16_t vlan_id;
        uint8_t vlan_prio;
        uint8_t rsvd2 : 7;
        uint8_t vle : 1;
        uint32_t rsvd3[8];
    } response;
};
static_assert(sizeof(OEM_EXEC_CFG_CMD_PARAMS) == 48);
