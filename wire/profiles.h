// Profiles, and the resource descriptors in which the firmware describes a configuration.
//
// Version-0 descriptors are all 72 bytes long. Version-1 and capacity descriptors have no fixed stride: a walk steps by
// `descriptor_length`. A function's PCIe descriptor comes before its protocol descriptors.
#pragma once

#include <cstdint>

enum DescriptorType : uint8_t {
    descriptor_pcie_v0 = 0x40,
    descriptor_nic_v0 = 0x41,
    descriptor_pcie = 0x50,
    descriptor_nic = 0x51,
    descriptor_iscsi = 0x52,
    descriptor_fcoe = 0x53,
    descriptor_rdma = 0x54,
    descriptor_port = 0x55,
    descriptor_isap = 0x56,
};

// A protocol's capacity descriptor says, by being there, that the profile offers the protocol.
enum CapacityType : uint8_t {
    capacity_pcie = 0x90,
    capacity_nic = 0x91,
    capacity_iscsi = 0x92,
    capacity_fcoe = 0x93,
    capacity_roce = 0x94,
};

enum ProfileConfigType : uint8_t {
    profile_config_saved = 0,  // what the adapter runs after the next reset
    profile_config_listed = 1, // the configuration of the profile that `profile_id` names
    profile_config_active = 2,
};

// The values of `pf_type`. The first four are also the bits of `mission_roles`.
enum FunctionType : uint8_t {
    pf_type_nic = 1,
    pf_type_iscsi = 2,
    pf_type_fcoe = 4,
    pf_type_roce = 8,
    pf_type_unused = 15,
};

enum FunctionState : uint8_t { pf_state_disabled, pf_state_enabled };

// In a descriptor that is written, these leave their fields as they are.
inline constexpr uint16_t count_unchanged = 0xFFFF;
inline constexpr uint32_t bandwidth_unchanged = 0xFFFFFFFF;
inline constexpr uint8_t channel_id_unchanged = 0xF; // as `channel_id_type`
inline constexpr uint8_t pf_state_unchanged = 0xFF;
inline constexpr uint8_t pf_type_unchanged = 0xFF;

// As `number_vfs`: as many as the function can have.
inline constexpr uint16_t most_vfs = 255;

inline constexpr uint32_t max_descriptors = 257;

// The profiles that mean something to the host.
inline constexpr uint8_t profile_id_internal = 20; // not offered to users
inline constexpr uint8_t profile_id_roce = 21;
inline constexpr uint8_t profile_id_sriov = 24;

enum MultiChannelType : uint8_t {
    mc_type_unset = 0,
    mc_type_none = 1,
    mc_type_qmx = 2,
    mc_type_qsweave = 3,
    mc_type_vqm1 = 4,
    mc_type_divr = 5,
    mc_type_zqp = 6,
    mc_type_vqm2 = 7,
    mc_type_qsweave_qbg = 8,
    mc_type_qsqmx = 10,
};

// What all version-0 descriptors have in common.
struct [[gnu::packed]] GENERIC_RESOURCE_DESCRIPTORS {
    uint8_t descriptor_type;
    uint8_t rsvd0[3];
    uint32_t rsvd1 : 16;
    uint32_t pf_number : 10;
    uint32_t rsvd2 : 6;
    uint32_t rsvd3[16];
};
static_assert(sizeof(GENERIC_RESOURCE_DESCRIPTORS) == 72);

// The firmware fills bytes 24, 34 and 38 as in `VHI4_RESC_DESC_NIC`, whatever they are called here.
struct [[gnu::packed]] NIC_RESOURCE_DESCRIPTORS {
    uint32_t descriptor_type : 8;
    uint32_t rsvd0 : 18;
    uint32_t vlv : 1;
    uint32_t vft : 1;
    uint32_t qun : 1;
    uint32_t del : 1;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t vf_number : 8;
    uint32_t rsvd1 : 8;
    uint32_t pf_number : 10;
    uint32_t rsvd2 : 6;
    uint16_t mac_unicast_count;
    uint8_t mac_address[6];
    uint16_t mq_count;
    uint16_t vlan_count;
    uint16_t mac_mcast_count;
    uint16_t wq_count;
    uint16_t eq_count;
    uint16_t rss_queue_count;
    uint16_t lro_queue_count;
    uint16_t cq_count;
    uint16_t toe_connection_count;
    uint16_t rsvd3;
    uint16_t vlan_id;
    uint16_t rsvd4;
    uint32_t iface_caps_flags;
    uint32_t link_number : 6;
    uint32_t link_type : 2;
    uint32_t lmc : 1;
    uint32_t lld : 1;
    uint32_t rsvd : 22;
    uint32_t bw_min;
    uint32_t bw_max;
    uint32_t rsvd5[4];
};
static_assert(sizeof(NIC_RESOURCE_DESCRIPTORS) == 72);

struct [[gnu::packed]] PCIE_RESOURCE_DESCRIPTORS {
    uint32_t descriptor_type : 8;
    uint32_t rsvd0 : 22;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t rsvd1 : 16;
    uint32_t pf_number : 10;
    uint32_t rsvd2 : 6;
    uint32_t rsvd3;
    uint8_t sriov_state;
    uint8_t pf_state;
    uint8_t pf_type;
    uint8_t rsvd4;
    uint16_t num_of_vfs;
    uint16_t rsvd5;
    uint32_t mission_roles : 8;
    uint32_t rsvd6 : 19;
    uint32_t pchg : 1;
    uint32_t schg : 1;
    uint32_t xchg : 1;
    uint32_t xrom : 2;
    uint32_t rsvd7[12];
};
static_assert(sizeof(PCIE_RESOURCE_DESCRIPTORS) == 72);

union GET_COMMON_PROFILE_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t profile_id : 8;
        uint32_t config_type : 2;
        uint32_t rsvd0 : 22;
    } request;
    struct [[gnu::packed]] {
        uint32_t resource_descriptor_count;
        union {
            GENERIC_RESOURCE_DESCRIPTORS generic_resource_descriptor[256];
            NIC_RESOURCE_DESCRIPTORS nic_resource_descriptor[256];
            PCIE_RESOURCE_DESCRIPTORS pcie_resource_descriptor[256];
        };
    } response;
};
static_assert(sizeof(GET_COMMON_PROFILE_CONFIG_PARAMS) == 18436);

struct [[gnu::packed]] SET_COMMON_PROFILE_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint8_t profile_id;
        uint8_t rsvd[3];
        uint32_t resource_descriptor_count;
        union {
            GENERIC_RESOURCE_DESCRIPTORS generic_resource_descriptor[256];
            NIC_RESOURCE_DESCRIPTORS nic_resource_descriptor[256];
            PCIE_RESOURCE_DESCRIPTORS pcie_resource_descriptor[256];
        };
    } request;
};
static_assert(sizeof(SET_COMMON_PROFILE_CONFIG_PARAMS) == 18440);

// One PCI function.
struct [[gnu::packed]] VHI4_RESC_DESC_PCIE {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 14;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t rsvd1 : 16;
    uint32_t pf_number : 10;
    uint32_t rsvd2 : 6;
    uint32_t rsvd3;
    uint8_t sriov_state;
    uint8_t pf_state; // 1 present and enabled
    uint8_t pf_type;
    uint8_t rsvd4;
    uint16_t number_vfs;
    uint16_t rsvd5;
    uint32_t mission_roles : 8; // the protocols that the function may take
    uint32_t rsvd6 : 19;
    uint32_t presentation_chg : 1; // the function may be hidden
    uint32_t sriov_state_chg : 1;  // the SR-IOV state may be changed
    uint32_t xrom_chg : 1;
    uint32_t xrom : 2;
    uint32_t rsvd7[16];
};
static_assert(sizeof(VHI4_RESC_DESC_PCIE) == 88);

// The NIC side of a function. In the changeable view, a count of 0xFFFF may be set.
struct [[gnu::packed]] VHI4_RESC_DESC_NIC {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 6;
    uint32_t pf_pool : 1;
    uint32_t logical_link_disable_valid : 1;
    uint32_t iface_caps_flags_valid : 1;
    uint32_t mac_addr_valid : 1;
    uint32_t vlan_valid : 1;
    uint32_t vf_template : 1; // describes each of the function's virtual functions
    uint32_t qos_units : 1;
    uint32_t del : 1;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t vf_number : 8;
    uint32_t rsvd1 : 8;
    uint32_t pf_number : 10;
    uint32_t rsvd2 : 6;
    uint16_t mac_unicast_count;
    uint8_t mac_address[6];
    uint16_t mq_count;
    uint16_t vlan_count;
    uint16_t mac_mcast_count;
    uint16_t wq_count;
    uint16_t rq_count;
    uint16_t rss_queue_count;
    uint16_t lro_queue_count;
    uint16_t cq_count;
    uint16_t toe_conn_count;
    uint16_t eq_count;
    uint16_t vlan_id;
    uint16_t iface_count;
    uint32_t iface_caps_flags;
    uint32_t link_number : 6;
    uint32_t link_type : 2;
    uint32_t lmc : 1;
    uint32_t lld : 1; // the logical link is disabled
    uint32_t rsvd3 : 6;
    uint32_t channel_id : 12;
    uint32_t channel_id_type : 4;
    uint32_t bw_min;
    uint32_t bw_max;
    uint32_t acpi_pattern_per_port : 8;
    uint32_t oob_wol : 2;
    uint32_t wol : 2;
    uint32_t rsvd4 : 20;
    uint16_t tunnel_iface_count;
    uint16_t direct_tenant_iface_count;
    uint16_t roc_wq_count;
    uint16_t dpp_wq_count;
    uint32_t rsvd5[5];
};
static_assert(sizeof(VHI4_RESC_DESC_NIC) == 88);

// The iSCSI side of a function.
struct [[gnu::packed]] VHI4_RESC_DESC_ISCSI {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 7;
    uint32_t logical_link_disable_valid : 1;
    uint32_t rsvd1 : 1;
    uint32_t mac_addr_valid : 1;
    uint32_t vlan_valid : 1;
    uint32_t vf_template : 1;
    uint32_t qos_units : 1;
    uint32_t del : 1;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t vf_number : 8;
    uint32_t rsvd2 : 8;
    uint32_t pf_number : 10;
    uint32_t rsvd3 : 6;
    uint16_t session_count;
    uint16_t icd_count;
    uint16_t cq_count;
    uint8_t iscsi_mac_address[6];
    uint8_t mq_count;
    uint8_t rsvd4;
    uint16_t vlan_id;
    uint16_t connection_count;
    uint16_t eq_count;
    uint16_t rbq_count;
    uint16_t vlan_count;
    uint32_t link_number : 6;
    uint32_t link_type : 2;
    uint32_t lmc : 1;
    uint32_t lld : 1;
    uint32_t rsvd5 : 6;
    uint32_t channel_id : 12;
    uint32_t channel_id_type : 4;
    uint32_t bw_min;
    uint32_t bw_max;
    uint32_t iops_min;
    uint32_t iops_max;
    uint32_t rsvd6[9];
};
static_assert(sizeof(VHI4_RESC_DESC_ISCSI) == 88);

// The FCoE side of a function.
struct [[gnu::packed]] KOVA_VHI4_RESC_DESC_FCOE {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 7;
    uint32_t logical_link_disable_valid : 1;
    uint32_t rsvd1 : 1;
    uint32_t mac_addr_valid : 1;
    uint32_t vlan_valid : 1;
    uint32_t vf_template : 1;
    uint32_t qos_units : 1;
    uint32_t del : 1;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t vf_number : 8;
    uint32_t rsvd2 : 8;
    uint32_t pf_number : 10;
    uint32_t rsvd3 : 6;
    uint16_t rpi_count;
    uint16_t xri_count;
    uint16_t wq_count;
    uint16_t rq_count;
    uint16_t cq_count;
    uint16_t vpi_count;
    uint16_t fcfi_count;
    uint16_t vfi_count;
    uint8_t wwnn[8];
    uint8_t wwpn[8];
    uint8_t enode_mac[6];
    uint32_t channel_id : 12;
    uint32_t channel_id_type : 4;
    uint16_t vlan_id;
    uint16_t rsvd4;
    uint32_t link_number : 6;
    uint32_t link_type : 2;
    uint32_t lmc : 1;
    uint32_t lld : 1;
    uint32_t rsvd5 : 6;
    uint32_t eq_count : 16;
    uint32_t bw_min;
    uint32_t bw_max;
    uint32_t iops_min;
    uint32_t iops_max;
    uint32_t rsvd6[4];
};
static_assert(sizeof(KOVA_VHI4_RESC_DESC_FCOE) == 88);

// The RoCE side of a function. It belongs to the port of the protocol descriptor before it.
struct [[gnu::packed]] VHI4_RESC_DESC_RDMA {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 11;
    uint32_t vf_template : 1;
    uint32_t rsvd1 : 1;
    uint32_t del : 1;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t vf_number : 8;
    uint32_t rsvd2 : 8;
    uint32_t pf_number : 10;
    uint32_t rsvd3 : 6;
    uint32_t max_qp;
    uint16_t max_pd;
    uint16_t max_mr;
    uint16_t max_mw;
    uint16_t max_fmr;
    uint16_t max_frmr;
    uint16_t max_mcast_group;
    uint16_t max_dpp_qp;
    uint16_t max_srq;
    uint16_t max_rpir_qp;
    uint16_t max_dpp_pd;
    uint16_t rsvd4;
    uint16_t max_dpp_credits;
    uint32_t rsvd5[13];
};
static_assert(sizeof(VHI4_RESC_DESC_RDMA) == 88);

// One physical port: its multi-channel type, and how many functions of each protocol it can carry.
struct [[gnu::packed]] VHI4_RESC_DESC_PORT {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 14;
    uint32_t immediate : 1;
    uint32_t no_save : 1;
    uint32_t link_number : 6;
    uint32_t link_type : 2;
    uint32_t mc_type : 8;
    uint32_t rsvd1 : 16;
    uint32_t nv_type : 2;
    uint32_t socvid : 1;
    uint32_t sicvid : 1;
    uint32_t rcvid : 1;
    uint32_t dcbx_capability : 2;
    uint32_t rsvd2 : 9;
    uint32_t nv_port_protocol : 16;
    uint32_t max_pf_count : 12;
    uint32_t rsvd3 : 4;
    uint32_t max_storage_pf_count : 12;
    uint32_t rsvd4 : 4;
    uint32_t max_nic_pf_count : 12;
    uint32_t rsvd5 : 4;
    uint32_t max_roce_pf_count : 12;
    uint32_t rsvd6 : 4;
    uint32_t max_iscsi_pf_count : 12;
    uint32_t rsvd7 : 4;
    uint32_t max_fcoe_pf_count : 12;
    uint32_t rsvd8 : 4;
    uint32_t rsvd9[16];
};
static_assert(sizeof(VHI4_RESC_DESC_PORT) == 88);

// The multi-channel types of all ports, sent when a profile is saved.
struct [[gnu::packed]] VHI4_RESC_DESC_ISAP {
    uint32_t res_desc_type : 8;
    uint32_t descriptor_length : 8;
    uint32_t rsvd0 : 16;
    uint32_t iscsi_tgt : 1;
    uint32_t iscsi_ini : 1;
    uint32_t iscsi_DIF : 1;
    uint32_t rsvd1 : 29;
    uint32_t rsvd2[3];
    uint32_t fcoe_tgt : 1;
    uint32_t fcoe_ini : 1;
    uint32_t fcoe_DIF : 1;
    uint32_t rsvd3 : 29;
    uint32_t rsvd4[7];
    uint8_t MC_Type[4]; // by port
    uint32_t rsvd5[3];
};
static_assert(sizeof(VHI4_RESC_DESC_ISAP) == 68);

union GET_PROFILE_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t profile_id : 8;
        uint32_t config_type : 2;
        uint32_t census_mode : 1; // list absent functions too
        uint32_t changeable : 1;
        uint32_t rsvd0 : 20;
    } request;
    struct [[gnu::packed]] {
        uint32_t resource_descriptor_count : 16;
        uint32_t rsvd0 : 15;
        uint32_t changeable : 1;
        VHI4_RESC_DESC_PCIE resources[1]; // descriptors of any type
    } response;
};
static_assert(sizeof(GET_PROFILE_CONFIG_PARAMS) == 92);

struct [[gnu::packed]] SET_PROFILE_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t profile_id : 8;
        uint32_t rsvd0 : 23;
        uint32_t ISAP : 1;
        uint32_t resource_descriptor_count;
        VHI4_RESC_DESC_PCIE resources[1]; // descriptors of any type
    } request;
};
static_assert(sizeof(SET_PROFILE_CONFIG_PARAMS) == 96);

struct [[gnu::packed]] VHI4_PROFILE_DESC {
    uint8_t profile_id;
    uint8_t rsvd0;
    uint8_t profile_index;
    uint8_t rsvd1;
    char profile_description_string[512];
};
static_assert(sizeof(VHI4_PROFILE_DESC) == 516);

union GET_PROFILE_LIST_PARAMS {
    struct [[gnu::packed]] {
        uint8_t start_profile_index;
        uint8_t rsvd0[3];
    } request;
    struct [[gnu::packed]] {
        uint32_t profile_descriptor_count;
        VHI4_PROFILE_DESC profile_descriptor[1];
    } response;
};
static_assert(sizeof(GET_PROFILE_LIST_PARAMS) == 520);

struct [[gnu::packed]] VHI4_CAPS_DESC_HEADER {
    uint8_t caps_desc_type;
    uint8_t descriptor_length;
    uint8_t rsvd0[2];
};
static_assert(sizeof(VHI4_CAPS_DESC_HEADER) == 4);

struct [[gnu::packed]] VHI4_CAPS_DESC_PCIE {
    VHI4_CAPS_DESC_HEADER capHeader;
    uint8_t max_pf_num;
    uint8_t rsvd0;
    uint8_t mission_roles;
    uint8_t rsvd1;
    uint16_t total_func;
    uint16_t rsvd2;
    uint32_t rsvd3[7];
};
static_assert(sizeof(VHI4_CAPS_DESC_PCIE) == 40);

union GET_PROFILE_CAPACITIES_PARAMS {
    struct [[gnu::packed]] {
        uint8_t profile_id;
        uint8_t rsvd0[3];
    } request;
    struct [[gnu::packed]] {
        uint32_t capacity_descriptor_count;
        VHI4_CAPS_DESC_PCIE capacity_descriptor[1]; // descriptors of any type
    } response;
};
static_assert(sizeof(GET_PROFILE_CAPACITIES_PARAMS) == 44);

struct [[gnu::packed]] GET_ACTIVE_PROFILE_PARAMS {
    struct [[gnu::packed]] {
        uint16_t active_profile_id;
        uint16_t next_active_profile_id; // in force after the next reset
    } response;
};
static_assert(sizeof(GET_ACTIVE_PROFILE_PARAMS) == 4);

struct [[gnu::packed]] SET_ACTIVE_PROFILE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t active_profile_id : 8;
        uint32_t rsvd0 : 23;
        uint32_t factory_default : 1;
    } request;
};
static_assert(sizeof(SET_ACTIVE_PROFILE_PARAMS) == 4);

struct [[gnu::packed]] SET_FACTORY_PROFILE_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint8_t profile_id;
        uint8_t rsvd0[3];
    } request;
};
static_assert(sizeof(SET_FACTORY_PROFILE_CONFIG_PARAMS) == 4);

enum FactoryOperation : uint8_t { factory_reset_profile, factory_reset_all };

struct [[gnu::packed]] SET_FACTORY_PROFILE_CONFIG_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint8_t profile_id;
        uint8_t operation;
        uint8_t rsvd0[2];
    } request;
};
static_assert(sizeof(SET_FACTORY_PROFILE_CONFIG_PARAMS_V1) == 4);
