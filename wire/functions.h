// How an adapter presents its PCI functions: personalities, vNICs, QoS, the embedded switch, ARI and domains.
#pragma once

#include "wire/command_header.h"

#include <cstdint>

// The personality records include the command header, because its `response_length` measures the text that starts at
// `personality_string`.
struct [[gnu::packed]] IOCTL_COMMON_GET_AVAILABLE_PERSONALITIES {
    IOCTL_HEADER header;
    struct [[gnu::packed]] {
        char personality_string;
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_AVAILABLE_PERSONALITIES) == sizeof(IOCTL_HEADER) + 4);

struct [[gnu::packed]] IOCTL_COMMON_GET_CONFIGURED_PERSONALITY {
    IOCTL_HEADER header;
    struct [[gnu::packed]] {
        char personality_string;
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_CONFIGURED_PERSONALITY) == sizeof(IOCTL_HEADER) + 4);

// The settings of a virtual NIC.
struct [[gnu::packed]] IOCTL_COMMON_GET_PHYSICAL_FUNCTION_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t function_status;
        uint32_t vlan_id;
        uint32_t vlan_priority;
        uint32_t qos_min;
        uint32_t qos_max;
        uint32_t link_status;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_PHYSICAL_FUNCTION_CONFIG_PARAMS) == 24);

// The `function_status` of a function that runs as a virtual NIC.
inline constexpr uint32_t function_status_vnic = 1;

struct [[gnu::packed]] IOCTL_COMMON_GET_FUNCTION_NAME_INFO_PARAMS {
    struct [[gnu::packed]] {
        uint32_t function_status;
        uint8_t function_name[12];
        uint8_t rsvd0[12];
        uint32_t rsvd1[16];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_FUNCTION_NAME_INFO_PARAMS) == 92);

union GET_QOS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t qos_params_rsvd;
    } request;
    struct [[gnu::packed]] {
        uint32_t max_bits_per_second_NIC;
        uint32_t max_packets_per_second_NIC;
        uint32_t max_ios_per_second_iSCSI;
        uint32_t max_bytes_per_second_iSCSI;
        uint32_t qos_params_oem[4];
    } response;
};
static_assert(sizeof(GET_QOS_PARAMS) == 32);

inline constexpr uint32_t qos_valid_nic_bits = 0x1;
inline constexpr uint32_t qos_valid_iscsi_ios = 0x4;
inline constexpr uint32_t qos_valid_iscsi_bytes = 0x40;

union SET_QOS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t valid_flags; // which of the limits to apply
        uint32_t max_bits_per_second_NIC;
        uint32_t max_packets_per_second_NIC;
        uint32_t max_ios_per_second_iSCSI;
        uint32_t max_bytes_per_second_iSCSI;
        uint32_t qos_params_oem[4];
    } request;
    struct [[gnu::packed]] {
        uint32_t qos_params_rsvd;
    } response;
};
static_assert(sizeof(SET_QOS_PARAMS) == 36);

// The values of `port_fwd_type`: whether traffic between the port's own functions stays inside or goes out and back.
enum PortForwarding : uint8_t { port_forwarding_veb = 2, port_forwarding_vepa = 3 };

// The embedded switch's settings for one interface or one physical port.
union GET_HSW_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t intf_pport_id : 16;
        uint32_t rsvd0 : 14;
        uint32_t pvid_valid : 1;
        uint32_t pport : 1; // `intf_pport_id` names a physical port
    } request;
    struct [[gnu::packed]] {
        uint32_t ingress_vlan_type : 3;
        uint32_t egress_vlan_type : 3;
        uint32_t port_fwd_type : 3;
        uint32_t idp_valid : 1;
        uint32_t rx_sniffer_valid : 1;
        uint32_t tx_sniffer_valid : 1;
        uint32_t promisc : 1;
        uint32_t vlan_check : 1;
        uint32_t mac_spoof_check : 1;
        uint32_t uplink_port : 1;
        uint32_t pvid : 16;
        uint16_t rx_sniffer_cq_id;
        uint16_t rx_sniffer_iface_id;
        uint16_t tx_sniffer_cq_id;
        uint16_t tx_sniffer_iface_id;
        uint16_t idp_cq_id;
        uint16_t promisc_cq_id;
    } response;
};
static_assert(sizeof(GET_HSW_CONFIG_PARAMS) == 16);

struct [[gnu::packed]] SET_HSW_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t intf_pport_id : 16;
        uint32_t rsvd0 : 8;
        uint32_t mac_spoof_check : 2;
        uint32_t uplink_port : 2;
        uint32_t promisc : 2;
        uint32_t pvid_valid : 1;
        uint32_t pport : 1;
        uint32_t ingress_vlan_type : 3;
        uint32_t egress_vlan_type : 3;
        uint32_t port_fwd_type : 3;
        uint32_t idp_valid : 1;
        uint32_t rx_sniffer_valid : 2;
        uint32_t tx_sniffer_valid : 2;
        uint32_t vlan_check : 2;
        uint32_t pvid : 16;
        uint16_t rx_sniffer_cq_id;
        uint16_t rx_sniffer_iface_id;
        uint16_t tx_sniffer_cq_id;
        uint16_t tx_sniffer_iface_id;
        uint16_t idp_cq_id;
        uint16_t promisc_cq_id;
    } request;
};
static_assert(sizeof(SET_HSW_CONFIG_PARAMS) == 20);

// The bits of `capabilities`, one for each multi-channel mode that the adapter offers.
enum ModeCapability : uint32_t {
    capability_qmx = 0x01,
    capability_divr = 0x08,
    capability_vqm1 = 0x10,
    capability_vqm2 = 0x20,
    capability_zqp = 0x40,
    capability_qsweave_qbg = 0x80,
    capability_qsqmx = 0x200,
    capability_qsweave = 0x400,
};

struct [[gnu::packed]] IOCTL_COMMON_GET_CAPABILITY_PARAMS {
    struct [[gnu::packed]] {
        uint32_t capabilities;
        uint32_t switch_type;
        uint32_t rsvd0;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_CAPABILITY_PARAMS) == 12);

struct [[gnu::packed]] IOCTL_COMMON_SET_SWITCH_TYPE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t switch_type;
        uint32_t rsvd0;
    } request;
};
static_assert(sizeof(IOCTL_COMMON_SET_SWITCH_TYPE_PARAMS) == 8);

inline constexpr uint8_t max_pf_without_ari = 7;
inline constexpr uint8_t max_pf_with_ari = 15;

// The highest PCI function number that the adapter uses.
union GET_ARI_SETTINGS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t get_ari_rsvd;
    } request;
    struct [[gnu::packed]] {
        uint32_t next_max_pf_id : 8; // in force after the next reset
        uint32_t max_pf_id : 8;
        uint32_t active_max_pf_id : 8;
        uint32_t rsvd0 : 7;
        uint32_t cari : 1;
    } response;
};
static_assert(sizeof(GET_ARI_SETTINGS_PARAMS) == 4);

struct [[gnu::packed]] SET_ARI_SETTINGS {
    struct [[gnu::packed]] {
        uint32_t next_max_pf_id : 8;
        uint32_t rsvd0 : 23;
        uint32_t fd : 1; // return to the factory default
    } request;
};
static_assert(sizeof(SET_ARI_SETTINGS) == 4);

union GET_DOMAIN_CONFIG_PARAMS {
    struct [[gnu::packed]] {
        uint8_t domain_function;
        uint8_t enable_disable;
        uint16_t rsvd0;
    } request;
    struct [[gnu::packed]] {
        uint32_t domain_bitmap;
    } response;
};
static_assert(sizeof(GET_DOMAIN_CONFIG_PARAMS) == 4);

struct [[gnu::packed]] ENABLE_DISABLE_DOMAINS_PARAMS {
    struct [[gnu::packed]] {
        uint8_t domain_function;
        uint8_t enable_disable;
        uint16_t rsvd0;
    } request;
};
static_assert(sizeof(ENABLE_DISABLE_DOMAINS_PARAMS) == 4);
