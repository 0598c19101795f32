// Data centre bridging: LLDP, DCBX, and the parameters that a port operates with.
#pragma once

#include <cstdint>

// The values of `parameter_type`: whose view of the DCBX settings to read.
enum DcbxView : uint8_t {
    dcbx_view_admin = 0,
    dcbx_view_operational = 1,
    dcbx_view_peer = 2,
};

enum DcbxMode : uint8_t {
    dcbx_mode_cee = 0,
    dcbx_mode_cin = 1,
    dcbx_mode_auto_cee = 2,
    dcbx_mode_auto_ieee = 3,
};

enum LldpView : uint32_t {
    lldp_view_local = 0,
    lldp_view_peer = 1,
};

// The bits of `port_config_admin_status`. The other switches have only the first.
inline constexpr uint8_t lldp_transmit = 0x1;
inline constexpr uint8_t lldp_receive = 0x2;

struct [[gnu::packed]] LldpSwitches {
    uint8_t port_config_admin_status;
    uint8_t port_description_tx_status;
    uint8_t system_name_tx_status;
    uint8_t system_description_tx_status;
    uint8_t system_capabilities_tx_status;
};
static_assert(sizeof(LldpSwitches) == 5);

union LLDP_GET_LLDP_CFG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t parameter_type;
    } request;
    struct [[gnu::packed]] {
        LldpSwitches switches;
        uint8_t lldp_async_notification_status;
        uint8_t rsvd0[2];
        char chassis_id[256];
        uint32_t chassis_id_type;
        char port_id[256];
        uint32_t port_id_type;
        uint32_t ttl;
        char system_name[256];
        char system_description[256];
        char port_name[256];
        char port_description[256];
        uint32_t system_capabilities;
        uint8_t mgmt_ip_addr[16];
    } response;
};
static_assert(sizeof(LLDP_GET_LLDP_CFG_PARAMS) == 1576);

struct [[gnu::packed]] LLDP_SET_LLDP_CFG_PARAMS {
    struct [[gnu::packed]] {
        LldpSwitches switches;
        uint8_t lldp_async_notification_status;
        uint8_t rsvd0[2];
    } request;
};
static_assert(sizeof(LLDP_SET_LLDP_CFG_PARAMS) == 8);

struct [[gnu::packed]] LLDP_GET_LLDP_STATS {
    struct [[gnu::packed]] {
        uint32_t num_tx_packets;
        uint32_t num_rx_packets;
        uint32_t num_error_packets;
        uint32_t num_packets_dropped;
        uint32_t num_tlvs_unrecognised;
        uint32_t num_agedout_total;
        uint32_t num_org_tlvs;
        uint32_t num_unrecog_org_tlvs;
        uint32_t rsvd0[4];
    } response;
};
static_assert(sizeof(LLDP_GET_LLDP_STATS) == 48);

inline constexpr int dcbx_priorities = 8;
inline constexpr int dcbx_priority_groups = 8;
inline constexpr int dcbx_app_entries = 15;

// The `bwg_id` of the priorities that are outside the bandwidth shares, and the share that stands for no limit.
inline constexpr uint8_t dcbx_strict_priority_group = 15;
inline constexpr uint8_t dcbx_unlimited_bandwidth = 255;

// In `dcbx_state`, in an entry's `valid`, and in the bytes that stand for a priority each.
inline constexpr uint8_t dcbx_on = 1;

// The bits of a feature's state word. In the operational view, "enabled" means that the feature is in operation.
inline constexpr uint32_t dcbx_feature_enabled = 1U << 0;
inline constexpr uint32_t dcbx_feature_advertise = 1U << 1;
inline constexpr uint32_t dcbx_feature_willing = 1U << 2;
inline constexpr uint32_t dcbx_feature_synced = 1U << 3;
inline constexpr uint32_t dcbx_feature_inapplicable = 1U << 30;
inline constexpr uint32_t dcbx_feature_error = 1U << 31;

struct [[gnu::packed]] DCBX_PG_SETTINGS {
    uint8_t bwg_id;
    uint8_t not_used_1;
    uint8_t not_used_2;
    uint8_t not_used_3;
};
static_assert(sizeof(DCBX_PG_SETTINGS) == 4);

struct [[gnu::packed]] DCBX_PRIORITY_IN_BWG {
    uint8_t bwg_percentage[dcbx_priority_groups];     // by priority group
    DCBX_PG_SETTINGS pg_up_settings[dcbx_priorities]; // by user priority
};
static_assert(sizeof(DCBX_PRIORITY_IN_BWG) == 40);

struct [[gnu::packed]] DCBX_PFC_SETTINGS {
    uint8_t pfc_settings[dcbx_priorities]; // by user priority
};
static_assert(sizeof(DCBX_PFC_SETTINGS) == 8);

// One application TLV.
struct [[gnu::packed]] DCBX_APP_SETTINGS {
    uint16_t app_protocol_id;
    uint8_t protocol_selector;
    uint8_t valid;
    uint32_t oui;
    uint8_t user_priority[dcbx_priorities];
};
static_assert(sizeof(DCBX_APP_SETTINGS) == 16);

union DCBX_GET_DCBX_CFG_PARAMS {
    struct [[gnu::packed]] {
        uint8_t parameter_type;
    } request;
    struct [[gnu::packed]] {
        uint8_t dcbx_state;
        uint8_t dcbx_operational_params_valid;
        uint8_t num_app_entries_valid;
        uint8_t num_pgs_supported;
        uint32_t pg_state;
        uint32_t pfc_state;
        uint32_t bcn_state;
        uint32_t appl_state;
        uint32_t logical_link_state;
        DCBX_PRIORITY_IN_BWG priority_in_bwg;
        DCBX_PFC_SETTINGS pfc;
        DCBX_APP_SETTINGS app_settings[dcbx_app_entries];
    } response;
};
static_assert(sizeof(DCBX_GET_DCBX_CFG_PARAMS) == 312);

struct [[gnu::packed]] DCBX_SET_DCBX_CFG_PARAMS {
    struct [[gnu::packed]] {
        uint8_t dcbx_state;
        uint8_t num_app_entries_valid;
        uint8_t unused[2];
        uint32_t pg_state;
        uint32_t pfc_state;
        uint32_t bcn_state;
        uint32_t appl_state;
        uint32_t logical_link_state;
        DCBX_PRIORITY_IN_BWG priority_in_bwg;
        DCBX_PFC_SETTINGS pfc;
        DCBX_APP_SETTINGS app_settings[dcbx_app_entries];
    } request;
};
static_assert(sizeof(DCBX_SET_DCBX_CFG_PARAMS) == 312);

// Version 1 has QCN in place of BCN and adds its priorities, a bit each, at the end.
union DCBX_GET_DCBX_CFG_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint8_t parameter_type;
    } request;
    struct [[gnu::packed]] {
        uint8_t dcbx_state;
        uint8_t dcbx_operational_params_valid;
        uint8_t num_app_entries_valid;
        uint8_t num_pgs_supported;
        uint32_t pg_state;
        uint32_t pfc_state;
        uint32_t qcn_state;
        uint32_t appl_state;
        uint32_t logical_link_state;
        DCBX_PRIORITY_IN_BWG priority_in_bwg;
        DCBX_PFC_SETTINGS pfc;
        DCBX_APP_SETTINGS app_settings[dcbx_app_entries];
        uint8_t qcn_cnpv_bv;
        uint8_t rsvd0[3];
        uint8_t qcn_ready_priority_bv;
        uint8_t rsvd1[3];
        uint32_t rsvd2[12];
    } response;
};
static_assert(sizeof(DCBX_GET_DCBX_CFG_PARAMS_V1) == 368);

// All that one view of a port's DCBX settings holds.
using DcbxConfig = decltype(DCBX_GET_DCBX_CFG_PARAMS_V1::response);

struct [[gnu::packed]] DCBX_SET_DCBX_CFG_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint8_t dcbx_state;
        uint8_t num_app_entries_valid;
        uint8_t unused[2];
        uint32_t pg_state;
        uint32_t pfc_state;
        uint32_t qcn_state;
        uint32_t appl_state;
        uint32_t logical_link_state;
        DCBX_PRIORITY_IN_BWG priority_in_bwg;
        DCBX_PFC_SETTINGS pfc;
        DCBX_APP_SETTINGS app_settings[dcbx_app_entries];
        uint8_t qcn_cnpv_bv;
        uint8_t rsvd0[3];
        uint8_t qcn_rsvd[4];
        uint32_t rsvd1[12];
    } request;
};
static_assert(sizeof(DCBX_SET_DCBX_CFG_PARAMS_V1) == 368);

struct [[gnu::packed]] DCBX_GET_DCBX_MODE_PARAMS {
    struct [[gnu::packed]] {
        uint8_t dcbx_mode;
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(DCBX_GET_DCBX_MODE_PARAMS) == 4);

// The mode is byte 1 here and byte 0 in the read.
struct [[gnu::packed]] DCBX_SET_DCBX_MODE_PARAMS {
    struct [[gnu::packed]] {
        uint8_t rsvd0;
        uint8_t dcbx_mode;
        uint8_t rsvd1[2];
    } request;
};
static_assert(sizeof(DCBX_SET_DCBX_MODE_PARAMS) == 4);

struct [[gnu::packed]] DCBX_PORT_VARS {
    uint8_t port_number;
    uint8_t port_enable;
    uint8_t port_operating_version;
    uint8_t port_max_version;
    uint32_t sequence_number;
    uint32_t ack_number;
    uint32_t Peer_sequence_number;
    uint32_t peer_ack_number;
    uint32_t rsvd0[4];
};
static_assert(sizeof(DCBX_PORT_VARS) == 36);

struct [[gnu::packed]] DCBX_FEATURE_VARS {
    uint32_t app_feature_sequence_number;
    uint32_t pg_feature_sequence_number;
    uint32_t pfc_feature_sequence_number;
    uint32_t rsvd0[4];
};
static_assert(sizeof(DCBX_FEATURE_VARS) == 28);

struct [[gnu::packed]] DCBX_STATISTICS {
    uint32_t num_tx_packets;
    uint32_t num_rx_packets;
    uint32_t num_error_packets;
    uint32_t num_packets_dropped;
    uint32_t num_packets_pocessed;
    uint32_t num_local_params_changed;
    uint32_t num_remote_params_changed;
    uint32_t rsvd0[4];
};
static_assert(sizeof(DCBX_STATISTICS) == 44);

struct [[gnu::packed]] GET_DCBX_MIB_INFO_PARAMS {
    struct [[gnu::packed]] {
        DCBX_PORT_VARS port_vars;
        DCBX_FEATURE_VARS feature_vars;
        DCBX_STATISTICS dcbx_stats;
    } response;
};
static_assert(sizeof(GET_DCBX_MIB_INFO_PARAMS) == 108);

// Korrin answers the same command without the reserved words.
struct [[gnu::packed]] KORRIN_IOCTL_GET_DCBX_MIB_INFO_PARAMS {
    struct [[gnu::packed]] {
        uint8_t port_number;
        uint8_t port_enable;
        uint8_t port_operating_version;
        uint8_t port_max_version;
        uint32_t sequence_number;
        uint32_t ack_number;
        uint32_t Peer_sequence_number;
        uint32_t peer_ack_number;
        uint32_t app_feature_sequence_number;
        uint32_t pg_feature_sequence_number;
        uint32_t pfc_feature_sequence_number;
        uint32_t num_tx_packets;
        uint32_t num_rx_packets;
        uint32_t num_error_packets;
        uint32_t num_packets_dropped;
        uint32_t num_packets_pocessed;
        uint32_t num_local_params_changed;
        uint32_t num_remote_params_changed;
    } response;
};
static_assert(sizeof(KORRIN_IOCTL_GET_DCBX_MIB_INFO_PARAMS) == 60);

inline constexpr uint8_t op_query_port_qos = 1;

// A port schedules by priority groups when its `qos_mode` has one of these bits.
inline constexpr uint32_t qos_modes_with_priority_groups = 0x5;

struct [[gnu::packed]] OP_PARM_ELEMENT_DESC_PORT {
    uint32_t link_num : 6;
    uint32_t link_type : 2;
    uint32_t qos_mode : 3;
    uint32_t rsvd0 : 21;
};
static_assert(sizeof(OP_PARM_ELEMENT_DESC_PORT) == 4);

struct [[gnu::packed]] OP_PARM_ELEMENT_DESC_CHAN {
    uint32_t tbd;
};
static_assert(sizeof(OP_PARM_ELEMENT_DESC_CHAN) == 4);

union OP_PARMS_DESCRIPTOR {
    OP_PARM_ELEMENT_DESC_PORT port_qos_type;
    OP_PARM_ELEMENT_DESC_CHAN channel_info;
};
static_assert(sizeof(OP_PARMS_DESCRIPTOR) == 4);

// These descriptors have no fixed stride: a walk steps by `len`.
struct [[gnu::packed]] OP_PARM_ELEMENT_DESC {
    uint8_t type;
    uint8_t rsvd0;
    uint16_t len;
    OP_PARMS_DESCRIPTOR op_param_descriptor;
};
static_assert(sizeof(OP_PARM_ELEMENT_DESC) == 8);

union GET_OPERATING_PARAMS {
    struct [[gnu::packed]] {
        uint8_t op_query_type;
        uint8_t rsvd0[3];
        uint32_t link_num : 6;
        uint32_t link_type : 2;
        uint32_t rsvd1 : 24;
        uint32_t rsvd2[6];
    } request;
    struct [[gnu::packed]] {
        uint16_t op_desc_cnt;
        uint16_t rsvd0;
        uint32_t rsvd1[3];
        OP_PARM_ELEMENT_DESC op_descriptors[1];
    } response;
};
static_assert(sizeof(GET_OPERATING_PARAMS) == 32);
