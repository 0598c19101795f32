// The iSCSI initiator as a whole: its name, its node attributes and its statistics.
#pragma once

#include "wire/addresses.h"

#include <cstdint>

// The bit of the name record's `flags` that a request must leave clear.
inline constexpr uint16_t hba_name_flag_firmware_only = 0x1;

// One record serves the read and the write, in both header versions.
struct [[gnu::packed]] ISCSI_HBA_NAME_PARAMS {
    uint16_t flags;
    uint16_t rsvd0;
    char iscsiname[iscsi_name_size];
    char iscsialias[32];
};
static_assert(sizeof(ISCSI_HBA_NAME_PARAMS) == 260);

struct [[gnu::packed]] MIB_NODE_PORTAL_ATTRIB {
    uint32_t node_portal_id;
    uint32_t node_portal_status;
    uint8_t node_portal_role;
    uint8_t node_portal_protocol;
    char node_portal_address_type;
    uint8_t node_port;
    uint16_t node_portal_tag;
    uint16_t rsvd0;
    IP_ADDRESS_FORMAT node_portal_address;
};
static_assert(sizeof(MIB_NODE_PORTAL_ATTRIB) == 40);

struct [[gnu::packed]] MIB_NODE_ATTRIB {
    uint32_t node_id;
    int16_t node_roles;
    int16_t node_portal_count;
    char node_name[iscsi_name_size];
    char node_alias[iscsi_name_size];
    char node_transport_type[256];
    MIB_NODE_PORTAL_ATTRIB node_portal[1];
};
static_assert(sizeof(MIB_NODE_ATTRIB) == 752);

struct [[gnu::packed]] GET_ISCSI_NODE_ATTRIB_PARAMS {
    uint32_t node_count;
    uint32_t rsvd0;
    MIB_NODE_ATTRIB node_attrib[1];
};
static_assert(sizeof(GET_ISCSI_NODE_ATTRIB_PARAMS) == 760);

struct [[gnu::packed]] MIB_INTR_LOGIN_STATISTICS {
    char iscsi_node_name[iscsi_name_size];
    uint32_t iscsi_intr_login_failures;
    uint32_t iscsi_intr_last_failure_time;
    uint32_t iscsi_intr_last_failure_type;
    char iscsi_intr_last_tgt_failure_name[iscsi_name_size];
    uint32_t iscsi_intr_last_tgt_failure_type;
    IP_ADDRESS_FORMAT iscsi_intr_last_tgt_failure_addr;
    uint32_t iscsi_intr_login_accept_rsps;
    uint32_t iscsi_intr_login_other_fail_rsps;
    uint32_t iscsi_intr_login_redirect_rsps;
    uint32_t iscsi_intr_login_auth_fail_rsps;
    uint32_t iscsi_intr_login_authenticate_fails;
    uint32_t iscsi_intr_login_negotiate_fails;
    uint32_t iscsi_intr_logout_normals;
    uint32_t iscsi_intr_logout_others;
};
static_assert(sizeof(MIB_INTR_LOGIN_STATISTICS) == 520);

struct [[gnu::packed]] MIB_INITIATOR_INSTANCE_STATISTICS {
    uint32_t iscsi_ctl_portal_count;
    uint32_t iscsi_ctl_node_count;
    uint32_t iscsi_ctl_session_count;
    uint32_t iscsi_ctl_ssn_failure_count;
    uint32_t iscsi_ctl_last_ssn_failure_type;
    char iscsi_ctl_last_ssn_rmt_node_name[iscsi_name_size];
    uint32_t iscsi_ctl_ssn_digest_errors;
    uint32_t iscsi_ctl_ssn_cxn_timeout_errors;
    uint32_t iscsi_ctl_ssn_format_errors;
    uint32_t iscsi_session_handle;
    uint32_t rsvd0;
};
static_assert(sizeof(MIB_INITIATOR_INSTANCE_STATISTICS) == 264);

struct [[gnu::packed]] MGMT_PCIE_INFO {
    uint8_t current_link_width;
    uint8_t max_link_width;
    uint8_t current_link_speed;
    uint8_t max_link_speed;
};
static_assert(sizeof(MGMT_PCIE_INFO) == 4);
