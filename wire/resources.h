// The resources of each function on the chips that have no profiles. Both versions list entries of a fixed size.
#pragma once

#include <cstdint>

enum ResourceType : uint8_t { resource_type_pcie, resource_type_nic, resource_type_iscsi, resource_type_fcoe };

// The values of `pf_type`, `pf_state` and `sriov_state`. The first two differ from those of the profiles.
enum TwFunctionType : uint8_t { tw_type_nic, tw_type_iscsi, tw_type_fcoe };
enum TwFunctionState : uint8_t { tw_state_as_typed, tw_state_nic_only };
enum TwSriovState : uint8_t { tw_sriov_disabled, tw_sriov_enabled, tw_sriov_unavailable = 0xFF };

inline constexpr uint32_t max_tw_resources = 16;

struct [[gnu::packed]] TW_RESOURCES_PCIE {
    uint8_t pf_num;
    uint8_t pf_state;
    uint8_t pf_type;
    uint8_t sriov_state;
    uint16_t msix_vectors;
    uint16_t number_of_vf;
    uint8_t msix_per_vf;
    uint8_t rsvd0[3];
    uint32_t port_num;
};
static_assert(sizeof(TW_RESOURCES_PCIE) == 16);

struct [[gnu::packed]] TW_RESOURCES_NIC {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t mac_unicast_count;
    uint8_t nic_mac_address_start[6];
    uint8_t mcc_queue_count;
    uint8_t rsvd0;
    uint16_t vlan_count;
    uint16_t mac_mcast_count;
    uint16_t tx_queue_count;
    uint16_t rx_queue_count;
    uint16_t rss_queue_count;
    uint16_t lro_queue_count;
    uint16_t cq_count;
    uint16_t toe_connection_count;
    uint32_t rsvd1;
};
static_assert(sizeof(TW_RESOURCES_NIC) == 32);

struct [[gnu::packed]] TW_RESOURCES_ISCSI {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t session_count;
    uint16_t icd_count;
    uint16_t cq_count;
    uint8_t iscsi_mac_address[6];
    uint8_t mcc_queue_count;
    uint8_t rsvd0[5];
};
static_assert(sizeof(TW_RESOURCES_ISCSI) == 20);

struct [[gnu::packed]] TW_RESOURCES_FCOE {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t login_count;
    uint16_t xri_count;
    uint16_t wq_count;
    uint16_t rq_count;
    uint16_t cq_count;
    uint16_t vpi_count;
    uint16_t max_fcf_count;
    uint16_t max_vfi_count;
    uint16_t rsrvd;
    uint8_t wwn[16];
    uint8_t fcoe_fip_mac_address[6];
    uint8_t mcc_queue_count;
    uint8_t rsvd0[5];
};
static_assert(sizeof(TW_RESOURCES_FCOE) == 48);

struct [[gnu::packed]] TW_RESOURCES_RDMA {
    uint32_t rsvd0;
};
static_assert(sizeof(TW_RESOURCES_RDMA) == 4);

union RESOURCE_DESC {
    TW_RESOURCES_PCIE pci_resources;
    TW_RESOURCES_NIC nic_resources;
    TW_RESOURCES_ISCSI iscsi_resources;
    TW_RESOURCES_FCOE fcoe_resources;
    TW_RESOURCES_RDMA rdma_resources;
};
static_assert(sizeof(RESOURCE_DESC) == 48);

struct [[gnu::packed]] TW_RESOURCES {
    uint8_t resource_type; // which member of the descriptor applies
    uint8_t rsvd0[3];
    RESOURCE_DESC resource_descriptor;
};
static_assert(sizeof(TW_RESOURCES) == 52);

struct [[gnu::packed]] TW_RESOURCE_LIST {
    uint32_t resource_descriptor_count;
    TW_RESOURCES tw_resources[1];
};
static_assert(sizeof(TW_RESOURCE_LIST) == 56);

struct [[gnu::packed]] GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS {
    TW_RESOURCE_LIST response;
};
static_assert(sizeof(GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS) == 56);

struct [[gnu::packed]] SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS {
    TW_RESOURCE_LIST request;
};
static_assert(sizeof(SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS) == 56);

// Version 1 adds bandwidth, VLAN and link status, and a mask of the fields that count.
struct [[gnu::packed]] TW_RESOURCES_PCIE_V1 {
    uint8_t pf_num;
    uint8_t pf_state;
    uint8_t pf_type;
    uint8_t rsvd0;
    uint32_t valid_fields;
    uint8_t sriov_state;
    uint8_t rsvd1;
    uint16_t msix_vectors;
    uint16_t number_of_vf;
    uint8_t msix_per_vf;
    uint8_t rsvd2;
    uint32_t port_num;
    uint8_t link_status;
    uint8_t rsvd3[43];
};
static_assert(sizeof(TW_RESOURCES_PCIE_V1) == 64);

struct [[gnu::packed]] TW_RESOURCES_NIC_V1 {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t rsvd0;
    uint32_t valid_fields;
    uint16_t mac_unicast_count;
    uint8_t nic_mac_address_start[6];
    uint8_t mcc_queue_count;
    uint8_t rsvd1;
    uint16_t vlan_count;
    uint16_t mac_mcast_count;
    uint16_t tx_queue_count;
    uint16_t rx_queue_count;
    uint16_t rss_queue_count;
    uint16_t lro_queue_count;
    uint16_t cq_count;
    uint16_t toe_connection_count;
    uint8_t bw_percent;
    uint8_t rsvd2;
    uint16_t vlan_id;
    uint8_t rsvd3[26];
};
static_assert(sizeof(TW_RESOURCES_NIC_V1) == 64);

struct [[gnu::packed]] TW_RESOURCES_ISCSI_V1 {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t rsvd0;
    uint32_t valid_fields;
    uint16_t session_count;
    uint16_t icd_count;
    uint16_t cq_count;
    uint8_t iscsi_mac_address[6];
    uint8_t mcc_queue_count;
    uint8_t bw_percent;
    uint16_t vlan_id;
    uint8_t rsvd1[40];
};
static_assert(sizeof(TW_RESOURCES_ISCSI_V1) == 64);

struct [[gnu::packed]] TW_RESOURCES_FCOE_V1 {
    uint8_t pf_num;
    uint8_t vf_domain;
    uint16_t rsvd0;
    uint32_t valid_fields;
    uint16_t login_count;
    uint16_t xri_count;
    uint16_t wq_count;
    uint16_t rq_count;
    uint16_t cq_count;
    uint16_t vpi_count;
    uint16_t max_fcf_count;
    uint16_t max_vfi_count;
    uint8_t wwn[16];
    uint8_t fcoe_fip_mac_address[6];
    uint8_t mcc_queue_count;
    uint8_t bw_percent;
    uint16_t vlan_id;
    uint8_t rsvd1[14];
};
static_assert(sizeof(TW_RESOURCES_FCOE_V1) == 64);

struct [[gnu::packed]] TW_RESOURCES_RDMA_V1 {
    uint32_t valid_fields;
    uint8_t rsvd0[60];
};
static_assert(sizeof(TW_RESOURCES_RDMA_V1) == 64);

union RESOURCE_DESC_V1 {
    TW_RESOURCES_PCIE_V1 pci_resources;
    TW_RESOURCES_NIC_V1 nic_resources;
    TW_RESOURCES_ISCSI_V1 iscsi_resources;
    TW_RESOURCES_FCOE_V1 fcoe_resources;
    TW_RESOURCES_RDMA_V1 rdma_resources;
};
static_assert(sizeof(RESOURCE_DESC_V1) == 64);

struct [[gnu::packed]] TW_RESOURCES_V1 {
    uint8_t resource_type;
    uint8_t rsvd0[3];
    RESOURCE_DESC_V1 resource_descriptor;
};
static_assert(sizeof(TW_RESOURCES_V1) == 68);

struct [[gnu::packed]] TW_RESOURCE_LIST_V1 {
    uint32_t resource_descriptor_count;
    TW_RESOURCES_V1 tw_resources[1];
};
static_assert(sizeof(TW_RESOURCE_LIST_V1) == 72);

struct [[gnu::packed]] GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1 {
    TW_RESOURCE_LIST_V1 response;
};
static_assert(sizeof(GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1) == 72);

struct [[gnu::packed]] SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1 {
    TW_RESOURCE_LIST_V1 request;
};
static_assert(sizeof(SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1) == 72);
