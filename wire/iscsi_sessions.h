// Sessions and their connections, and SCSI commands sent through a session.
#pragma once

#include "wire/addresses.h"
#include "wire/iscsi_login.h"

#include <cstdint>

// The bits of `connection_status`.
inline constexpr uint32_t connection_status_logged_in = 0x1;
inline constexpr uint32_t connection_status_redirected = 0x4;

inline constexpr uint32_t session_attributes_magic = 0xA1B2C3D4;

// The `session_flags` that ask for the list of all active sessions.
inline constexpr uint32_t session_list_active = 0xC0;

// The bit of `param_flags`.
inline constexpr uint32_t session_config_extended_timeout = 0x1;

inline constexpr uint8_t scsi_data_in = 1;
inline constexpr uint8_t scsi_data_out = 2;

struct [[gnu::packed]] SESSION_ID_CONN_COUNT {
    uint32_t session_handle;
};
static_assert(sizeof(SESSION_ID_CONN_COUNT) == 4);

union GET_ALL_SESSION_ID_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_flags;
    } request;
    struct [[gnu::packed]] {
        uint32_t session_id_count;
        uint32_t rsvd0;
        SESSION_ID_CONN_COUNT session_id_list[1];
    } response;
};
static_assert(sizeof(GET_ALL_SESSION_ID_PARAMS) == 12);

struct [[gnu::packed]] MGMT_CONN_INFO {
    uint32_t connection_handle;
    uint32_t connection_status;
    uint16_t src_port;
    uint16_t dest_port;
    uint16_t dest_port_redirected;
    uint16_t cid;
    uint32_t estimated_throughput;
    IP_ADDRESS_FORMAT src_ipaddr;
    IP_ADDRESS_FORMAT dest_ipaddr;
    IP_ADDRESS_FORMAT dest_ipaddr_redirected;
    MGMT_CONN_LOGIN_OPTIONS negotiated_login_options;
};
static_assert(sizeof(MGMT_CONN_INFO) == 672);

struct [[gnu::packed]] MGMT_SESSION_INFO {
    uint32_t session_handle;
    uint32_t status;
    uint8_t isid[6];
    uint16_t tsih;
    uint32_t session_flags;
    uint16_t conn_count;
    uint16_t pad;
    char target_name[iscsi_name_size];
    char initiator_iscsiname[iscsi_name_size];
    MGMT_SESSION_LOGIN_OPTIONS negotiated_login_options;
    MGMT_CONN_INFO conn_list[1];
};
static_assert(sizeof(MGMT_SESSION_INFO) == 1164);

union GET_A_SESSION_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
    } request;
    struct [[gnu::packed]] {
        MGMT_SESSION_INFO session_info;
    } response;
};
static_assert(sizeof(GET_A_SESSION_PARAMS) == 1164);

struct [[gnu::packed]] MIB_ISCSI_STATISTICS {
    uint32_t iscsi_cmd_pdus;
    uint32_t iscsi_rsp_pdus;
    uint64_t iscsi_tx_data_octets;
    uint64_t iscsi_rx_data_octets;
    uint32_t iscsi_digest_errors;
    uint32_t iscsi_cxn_timeout_errors;
    uint32_t iscsi_format_errors;
    uint32_t rsvd0;
};
static_assert(sizeof(MIB_ISCSI_STATISTICS) == 40);

struct [[gnu::packed]] MIB_SESSION_ATTRIBUTES {
    uint32_t session_handle;
    uint32_t iscsi_ssn_direction;
    char iscsi_initiator_alias[32];
    char iscsi_target_alias[32];
    MIB_ISCSI_STATISTICS iscsi_ssn_statistics;
    MGMT_SESSION_INFO iscsi_ssn_info;
};
static_assert(sizeof(MIB_SESSION_ATTRIBUTES) == 1276);

union GET_SESSION_ATTRIBUTES_PARAMS {
    struct [[gnu::packed]] {
        uint32_t magic_number;
        uint32_t session_id_count;
        uint32_t session_id_list[1];
    } request;
    struct [[gnu::packed]] {
        uint32_t rsvd0;
        uint32_t session_attribs_count;
        MIB_SESSION_ATTRIBUTES session_attribs[1];
    } response;
};
static_assert(sizeof(GET_SESSION_ATTRIBUTES_PARAMS) == 1284);

union GET_SESSION_CONFIGURATION_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
    } request;
    struct [[gnu::packed]] {
        uint32_t session_handle;
        uint32_t extended_timeout; // seconds
        uint8_t tmf_method;
        uint8_t rsvd0[3];
        char target_name[iscsi_name_size];
        uint32_t rsvd1;
        MGMT_BTL_MAPPING btl_mapping;
    } response;
};
static_assert(sizeof(GET_SESSION_CONFIGURATION_PARAMS) == 276);

struct [[gnu::packed]] SET_SESSION_CONFIGURATION_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
        uint32_t param_flags; // which of the settings to apply
        uint32_t extended_timeout;
        uint8_t tmf_method;
        uint8_t rsvd0[3];
        char target_name[iscsi_name_size];
        uint32_t rsvd1;
        MGMT_BTL_MAPPING btl_mapping;
    } request;
};
static_assert(sizeof(SET_SESSION_CONFIGURATION_PARAMS) == 280);

// The data starts at `data_buffer` and runs on as far as the payload does.
union SCSI_PASS_THRU_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
        uint8_t lun[8];
        uint8_t data_direction_flag;
        uint8_t pad1;
        uint8_t pad2;
        uint8_t pad3;
        uint8_t cdb[16];
        uint16_t pad4;
        uint16_t data_transfer_size;
        uint8_t sense_buffer[256];
        uint8_t data_buffer[1];
    } request;
    struct [[gnu::packed]] {
        uint32_t rsrvd_1;
        uint8_t lun[8];
        uint8_t data_direction_flag;
        uint8_t sense_data_length;
        uint8_t flag;
        uint8_t scsi_status;
        uint8_t cdb[16];
        uint16_t residual_count;
        uint16_t data_transfer_size;
        uint8_t sense_buffer[256];
        uint8_t data_buffer[1];
    } response;
};
static_assert(sizeof(SCSI_PASS_THRU_PARAMS) == 293);
