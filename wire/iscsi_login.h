// Login options, logins and persistent logins. These records carry CHAP secrets and must never be logged.
#pragma once

#include "wire/addresses.h"

#include <cstdint>

inline constexpr uint8_t auth_method_none = 0;
inline constexpr uint8_t auth_method_chap = 1;

inline constexpr uint8_t digest_none = 0;
inline constexpr uint8_t digest_crc32c = 1;

// The bits of `session_flags`.
inline constexpr uint32_t session_flag_not_persistent = 0x001;
inline constexpr uint32_t session_flag_discovery = 0x010;
inline constexpr uint32_t session_flag_target_login = 0x040; // the firmware only carries it
inline constexpr uint32_t session_flag_boot = 0x100;
inline constexpr uint32_t session_flag_found_boot = 0x400; // a boot session that the host did not configure

// The bits of a session's status.
inline constexpr uint32_t session_status_open = 0x1;
inline constexpr uint32_t session_status_login_in_progress = 0x2;
inline constexpr uint32_t session_status_closed = 0x20;
inline constexpr uint32_t session_status_reconnecting = 0x40;
inline constexpr uint32_t session_status_login_failed = 0x100;
inline constexpr uint32_t session_status_logout_failed = 0x800;
inline constexpr uint32_t session_status_in_recovery = 0x1000;
inline constexpr uint32_t session_status_deleted = 0x2000;

// The bits of the session options' `flags`.
inline constexpr uint8_t option_initial_r2t = 0x1;
inline constexpr uint8_t option_immediate_data = 0x2;
inline constexpr uint8_t option_data_pdu_in_order = 0x4;
inline constexpr uint8_t option_data_sequence_in_order = 0x8;

// The values of the CHAP data's `flags`.
inline constexpr uint32_t chap_one_way = 0;
inline constexpr uint32_t chap_mutual = 1;

// These leave the choice to the firmware.
inline constexpr uint32_t no_extended_timeout = 0xFFFFFFFF;
inline constexpr uint16_t no_os_number = 0xFFFF;

// Set in the `isid` of a deletion, whose low half then holds the qualifier.
inline constexpr uint32_t isid_qualifier_valid = 0x80000000;

// Names and secrets are measured by their length fields and need not be terminated.
struct [[gnu::packed]] MGMT_CHAP_FORMAT {
    uint32_t flags;
    char intr_chap_name[256];
    char intr_secret[16];
    char target_chap_name[256];
    char target_secret[16];
    uint16_t intr_chap_name_length;
    uint16_t intr_secret_length;
    uint16_t target_chap_name_length;
    uint16_t target_secret_length;
};
static_assert(sizeof(MGMT_CHAP_FORMAT) == 556);

struct [[gnu::packed]] MGMT_CHAP_SRP_FORMAT {
    MGMT_CHAP_FORMAT chap;
};
static_assert(sizeof(MGMT_CHAP_SRP_FORMAT) == 556);

struct [[gnu::packed]] MGMT_AUTH_METHOD_FORMAT {
    uint8_t auth_method_type;
    uint8_t padding[3];
    MGMT_CHAP_SRP_FORMAT chap_srp_format;
};
static_assert(sizeof(MGMT_AUTH_METHOD_FORMAT) == 560);

struct [[gnu::packed]] MGMT_SESSION_LOGIN_OPTIONS {
    uint8_t flags;
    uint8_t error_recovery_level;
    uint16_t rsvd0;
    uint32_t first_burst_length;
    uint32_t max_burst_length;
    uint16_t max_connections;
    uint16_t max_outstanding_r2t;
    uint16_t default_time2wait;
    uint16_t default_time2retain;
};
static_assert(sizeof(MGMT_SESSION_LOGIN_OPTIONS) == 20);

struct [[gnu::packed]] MGMT_CONN_LOGIN_OPTIONS {
    uint8_t flags;
    uint8_t header_digest;
    uint8_t data_digest;
    uint8_t rsvd0;
    uint32_t max_recv_datasegment_len_ini;
    uint32_t max_recv_datasegment_len_tgt;
    uint32_t tcp_mss;
    uint32_t tcp_window_size;
    MGMT_AUTH_METHOD_FORMAT auth_data;
};
static_assert(sizeof(MGMT_CONN_LOGIN_OPTIONS) == 580);

struct [[gnu::packed]] MGMT_LOGIN_OPTIONS {
    MGMT_SESSION_LOGIN_OPTIONS sess_login_opts;
    MGMT_CONN_LOGIN_OPTIONS conn_login_opts;
};
static_assert(sizeof(MGMT_LOGIN_OPTIONS) == 600);

struct [[gnu::packed]] MGMT_LUN_MAPPING {
    uint8_t lun[8];
    uint16_t os_lun;
    uint8_t boot_order;
    uint8_t pad1;
    uint32_t pad2;
};
static_assert(sizeof(MGMT_LUN_MAPPING) == 16);

// The bus, target and LUN numbers under which the operating system sees a session.
struct [[gnu::packed]] MGMT_BTL_MAPPING {
    uint32_t session_handle;
    uint32_t session_status;
    uint32_t session_flags;
    uint8_t dev_addr_mode;
    uint8_t flags;
    uint16_t os_bus;
    uint16_t os_target;
    uint16_t lun_count;
    MGMT_LUN_MAPPING lun_mapping[1];
};
static_assert(sizeof(MGMT_BTL_MAPPING) == 36);

// What the firmware needs to log in, now or after each reset.
struct [[gnu::packed]] MGMT_LOGIN_REQUEST {
    char tgt_iscsi_name[iscsi_name_size];
    IP_ADDRESS_FORMAT ip_address;
    uint16_t tcp_port;
    uint16_t preshared_keysize;
    uint8_t preshared_key[256];
    uint32_t session_flags;
    uint32_t iscsi_security_flags;
    uint32_t login_flags;
    uint32_t extended_timeout; // seconds
    uint16_t isid_qualifier;
    uint8_t tmf_method;
    uint8_t magic_number;
    MGMT_LOGIN_OPTIONS tgt_login_options;
    char initiator_name[iscsi_name_size];
    char initiator_alias[32];
    MGMT_BTL_MAPPING btl_mapping;
};
static_assert(sizeof(MGMT_LOGIN_REQUEST) == 1420);

struct [[gnu::packed]] LOGIN_TARGET_PARAMS_OUT {
    uint32_t session_handle;
    uint32_t session_status;
    uint32_t connection_handle;
    uint32_t session_flags;
    MGMT_LOGIN_OPTIONS negotiated_login_options;
    uint32_t target_handle;
};
static_assert(sizeof(LOGIN_TARGET_PARAMS_OUT) == 620);

union LOGIN_TARGET_PARAMS {
    MGMT_LOGIN_REQUEST request;
    LOGIN_TARGET_PARAMS_OUT response;
};
static_assert(sizeof(LOGIN_TARGET_PARAMS) == 1420);

union LOGOUT_TARGET_PARAMS {
    struct [[gnu::packed]] {
        uint32_t session_handle;
    } request;
    struct [[gnu::packed]] {
        uint32_t session_status;
    } response;
};
static_assert(sizeof(LOGOUT_TARGET_PARAMS) == 4);

union ADD_PERSISTENT_LOGIN_PARAMS {
    MGMT_LOGIN_REQUEST request;
    struct [[gnu::packed]] {
        uint32_t target_id;
    } response;
};
static_assert(sizeof(ADD_PERSISTENT_LOGIN_PARAMS) == 1420);

// The four fields together are the key of a persistent login.
struct [[gnu::packed]] DELETE_PERSISTENT_LOGIN_PARAMS_IN {
    char target_name[iscsi_name_size];
    MGMT_PORTAL portal;
    uint32_t isid;
    char initiator_name[iscsi_name_size];
};
static_assert(sizeof(DELETE_PERSISTENT_LOGIN_PARAMS_IN) == 480);

struct [[gnu::packed]] MGMT_TGTID_PORTAL {
    uint32_t target_id;
    MGMT_PORTAL portal;
};
static_assert(sizeof(MGMT_TGTID_PORTAL) == 32);

struct [[gnu::packed]] GET_ALL_PLOGIN_TGTID_PORTAL_PARAMS_OUT {
    uint32_t portal_count;
    uint32_t rsvd0;
    MGMT_TGTID_PORTAL list[1];
};
static_assert(sizeof(GET_ALL_PLOGIN_TGTID_PORTAL_PARAMS_OUT) == 40);

struct [[gnu::packed]] MGMT_PERSISTENT_LOGIN {
    char target_name[iscsi_name_size];
    uint32_t target_id;
    uint32_t flags;
    uint32_t iscsi_security_flags;
    MGMT_PORTAL portal;
    MGMT_LOGIN_OPTIONS specified_login_options;
    MGMT_BTL_MAPPING btl_mapping;
};
static_assert(sizeof(MGMT_PERSISTENT_LOGIN) == 900);

union QUERY_A_PERSISTENT_LOGIN_PARAMS {
    struct [[gnu::packed]] {
        MGMT_TGTID_PORTAL tgtid_portal;
    } request;
    struct [[gnu::packed]] {
        MGMT_PERSISTENT_LOGIN persistentlogin;
    } response;
};
static_assert(sizeof(QUERY_A_PERSISTENT_LOGIN_PARAMS) == 900);
