// A physical port: link, speed, PHY, state, name, transceiver, beacon, throttle and flow control.
#pragma once

#include "wire/command_header.h"

#include <cstdint>

struct [[gnu::packed]] LINK_STATUS_QUERY_PARAMS {
    struct [[gnu::packed]] {
        uint8_t physical_port;
        uint8_t mac_duplex;
        uint8_t mac_speed;
        uint8_t mac_fault;
        uint8_t mgmt_mac_duplex;
        uint8_t mgmt_mac_speed;
        uint16_t qos_link_speed;
        uint32_t logical_link_status;
    } response;
};
static_assert(sizeof(LINK_STATUS_QUERY_PARAMS) == 12);

struct [[gnu::packed]] LINK_STATUS_QUERY_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t port_number : 6;
        uint32_t pt : 2; // port type
        uint32_t link_duplex : 8;
        uint32_t physical_port_speed : 8; // 0 while the link is down
        uint32_t physical_port_fault : 8;
        uint16_t rsvd0;
        uint16_t qos_link_speed;
        uint32_t logical_link_status : 8;
        uint32_t phys_txf : 1;
        uint32_t phys_rxf : 1;
        uint32_t phys_fcv : 1;
        uint32_t rsvd1 : 21;
    } response;
};
static_assert(sizeof(LINK_STATUS_QUERY_PARAMS_V1) == 12);

// The values of `mac_speed` in the next two commands.
enum PortSpeedSetting : uint16_t {
    port_speed_auto = 0,
    port_speed_10g = 1,
    port_speed_1g = 2,
    port_speed_100m = 12,
    port_speed_10m = 13,
    port_speed_40g = 14,
    port_speed_20g = 0x88,
};

// The speed that the port is configured for, not the one that it runs at.
union GET_LINK_SPEED_PARAMS {
    struct [[gnu::packed]] {
        uint32_t physical_port : 6;
        uint32_t pt : 2;
        uint32_t rsvd0 : 24;
    } request;
    struct [[gnu::packed]] {
        uint16_t mac_speed;
        uint16_t dac_cable_length;
    } response;
};
static_assert(sizeof(GET_LINK_SPEED_PARAMS) == 4);

struct [[gnu::packed]] SET_LINK_SPEED_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint8_t physical_port;
        uint8_t virtual_port;
        uint16_t mac_speed;
        uint16_t dac_cable_length;
        uint16_t rsvd0;
    } request;
};
static_assert(sizeof(SET_LINK_SPEED_PARAMS_V1) == 8);

enum PhyInterface : uint16_t {
    phy_interface_cx4 = 0,
    phy_interface_xfp = 1,
    phy_interface_sfp = 2,
    phy_interface_sfp_plus = 3,
    phy_interface_kr = 4,
    phy_interface_kx4 = 5,
    phy_interface_base_t_10g = 6,
    phy_interface_base_t_1g = 7,
    phy_interface_base_x_1g = 8,
    phy_interface_sgmii = 9,
    phy_interface_qsfp = 10,
    phy_interface_kr4 = 11,
    phy_interface_kr2 = 12,
    phy_interface_10g_disabled = 13,
    phy_interface_disabled = 255,
};

// The bits of a PHY's supported speeds.
enum PhySpeed : uint16_t {
    phy_speed_10m = 0x01,
    phy_speed_100m = 0x02,
    phy_speed_1g = 0x04,
    phy_speed_10g = 0x08,
    phy_speed_20g = 0x10,
    phy_speed_40g = 0x20,
};

// The `extended_phy_details` of firmware that fills in the supported speeds.
inline constexpr uint16_t phy_details_have_speeds = 0xFEEC;

// The `phy_type` of the 10GBASE-T PHY whose firmware lies in the adapter's flash.
inline constexpr uint16_t phy_type_with_firmware = 13;

struct [[gnu::packed]] GET_PHY_DETAILS_PARAMS {
    struct [[gnu::packed]] {
        uint16_t phy_type;
        uint16_t interface_type;
        uint32_t misc_params;
        uint16_t extended_phy_details;
        uint16_t future_details;
        uint16_t auto_speeds_supported;
        uint16_t fixed_speeds_supported;
        uint32_t future_use[2];
    } response;
};
static_assert(sizeof(GET_PHY_DETAILS_PARAMS) == 24);

inline constexpr uint32_t port_status_enabled = 1;

struct [[gnu::packed]] IOCTL_COMMON_GET_PORT_STATUS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t port_status;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_PORT_STATUS_PARAMS) == 4);

struct [[gnu::packed]] IOCTL_COMMON_ENABLE_DISABLE_PORT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t port_status;
    } request;
};
static_assert(sizeof(IOCTL_COMMON_ENABLE_DISABLE_PORT_PARAMS) == 4);

// Version 1 of the two port-state commands names the port in the payload.
union KORRIN_IOCTL_COMMON_GET_PORT_STATUS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t rsvd0 : 16;
        uint32_t linkNumber : 6;
        uint32_t linkType : 2;
        uint32_t rsvd4_0 : 8;
    } request;
    struct [[gnu::packed]] {
        uint32_t port_status : 1;
        uint32_t rsvd0 : 31;
    } response;
};
static_assert(sizeof(KORRIN_IOCTL_COMMON_GET_PORT_STATUS_PARAMS) == 4);

struct [[gnu::packed]] KORRIN_IOCTL_COMMON_SET_PORT_STATUS_PARAMS {
    struct [[gnu::packed]] {
        uint32_t linkEnable : 1;
        uint32_t rsvd0 : 15;
        uint32_t linkNumber : 6;
        uint32_t linkType : 2;
        uint32_t rsvd4_0 : 8;
    } request;
};
static_assert(sizeof(KORRIN_IOCTL_COMMON_SET_PORT_STATUS_PARAMS) == 4);

// A port's name is one character.
struct [[gnu::packed]] IOCTL_COMMON_GET_PORT_NAME_PARAMS {
    struct [[gnu::packed]] {
        uint8_t port0_name;
        uint8_t port1_name;
        uint8_t rsvd0[2];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_PORT_NAME_PARAMS) == 4);

union IOCTL_COMMON_GET_PORT_NAME_PARAMS_V1 {
    struct [[gnu::packed]] {
        uint32_t pt : 2;
        uint32_t rsvd0 : 30;
    } request;
    struct [[gnu::packed]] {
        uint8_t port0_name;
        uint8_t port1_name;
        uint8_t port2_name;
        uint8_t port3_name;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_PORT_NAME_PARAMS_V1) == 4);

// The two-wire addresses of a module's pages.
inline constexpr uint32_t transceiver_page_identity = 0xA0;
inline constexpr uint32_t transceiver_page_diagnostics = 0xA2;

// One page of the transceiver module's EEPROM.
union IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS {
    struct [[gnu::packed]] {
        uint32_t page_num;
        uint32_t port;
    } request;
    struct [[gnu::packed]] {
        uint32_t page_num;
        uint32_t port;
        uint32_t page_data[32];
        uint32_t page_data_2[32];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS) == 264);

// The same command with the port's type beside its number.
union KOVA_IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS {
    struct [[gnu::packed]] {
        uint32_t page_num;
        uint32_t port_num : 6;
        uint32_t pt : 2;
        uint32_t rsvd0 : 24;
        uint32_t rsvd1;
    } request;
    struct [[gnu::packed]] {
        uint32_t page_num;
        uint32_t port_num : 6;
        uint32_t pt : 2;
        uint32_t rsvd0 : 24;
        uint32_t page_data[64];
    } response;
};
static_assert(sizeof(KOVA_IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS) == 264);

inline constexpr uint8_t beacon_state_on = 1;

union IOCTL_COMMON_GET_BEACON_STATE_PARAMS {
    struct [[gnu::packed]] {
        uint8_t port_num;
    } request;
    struct [[gnu::packed]] {
        uint8_t beacon_state;
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_BEACON_STATE_PARAMS) == 4);

struct [[gnu::packed]] IOCTL_COMMON_ENABLE_DISABLE_BEACON_PARAMS {
    struct [[gnu::packed]] {
        uint8_t port_num;
        uint8_t beacon_state;
        uint8_t beacon_duration; // seconds
        uint8_t status_duration; // seconds
    } request;
};
static_assert(sizeof(IOCTL_COMMON_ENABLE_DISABLE_BEACON_PARAMS) == 4);

// How soon FCoE traffic stops after a priority pause frame.
inline constexpr uint32_t tx_throttle_slow = 1;
inline constexpr uint32_t tx_throttle_fast = 2;

struct [[gnu::packed]] GET_TX_THROTTLE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t tx_throttle;
    } response;
};
static_assert(sizeof(GET_TX_THROTTLE_PARAMS) == 4);

struct [[gnu::packed]] SET_TX_THROTTLE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t tx_throttle;
    } request;
};
static_assert(sizeof(SET_TX_THROTTLE_PARAMS) == 4);

inline constexpr uint16_t flow_control_on = 1;

// The `mode` of a request that changes the settings. With 0 it reads them.
inline constexpr uint32_t flow_control_mode_set = 1;

// The two flow-control records include the command header.
struct [[gnu::packed]] IOCTL_COMMON_GET_FLOW_CONTROL {
    IOCTL_HEADER header;
    struct [[gnu::packed]] {
        uint16_t tx_flow_control;
        uint16_t rx_flow_control;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_FLOW_CONTROL) == sizeof(IOCTL_HEADER) + 4);

struct [[gnu::packed]] MANAGE_FLOW_CTRL_IN_PARAMETERS {
    uint32_t tx_flow_control : 4;
    uint32_t rx_flow_control : 4;
    uint32_t lock : 1;
    uint32_t active : 1;
    uint32_t immediate : 1;
    uint32_t mode : 2;
    uint32_t rsvd0 : 11;
    uint32_t port_number : 6;
    uint32_t port_type : 2;
    uint32_t rsvd1;
};
static_assert(sizeof(MANAGE_FLOW_CTRL_IN_PARAMETERS) == 8);

struct [[gnu::packed]] MANAGE_FLOW_CTRL_OUT_PARAMETERS {
    uint32_t tx_flow_control : 4;
    uint32_t rx_flow_control : 4;
    uint32_t lock : 1;
    uint32_t active : 1;
    uint32_t rsvd0 : 14;
    uint32_t port_number : 6;
    uint32_t port_type : 2;
    uint32_t rsvd1;
};
static_assert(sizeof(MANAGE_FLOW_CTRL_OUT_PARAMETERS) == 8);

struct [[gnu::packed]] IOCTL_COMMON_MANAGE_FLOW_CONTROL {
    IOCTL_HEADER header;
    union {
        struct [[gnu::packed]] {
            MANAGE_FLOW_CTRL_IN_PARAMETERS flow_ctrl_in_params;
        } request;
        struct [[gnu::packed]] {
            MANAGE_FLOW_CTRL_OUT_PARAMETERS flow_ctrl_out_params;
        } response;
    };
};
static_assert(sizeof(IOCTL_COMMON_MANAGE_FLOW_CONTROL) == sizeof(IOCTL_HEADER) + 8);

// One of the link configurations that the adapter offers.
struct [[gnu::packed]] LINK_CONFIG_DESC {
    uint32_t rsvd0 : 24;
    uint32_t link_config_id : 8;
    char link_config_desc_string[32];
};
static_assert(sizeof(LINK_CONFIG_DESC) == 36);

struct [[gnu::packed]] GET_RECONFIG_LINK_INFO_PARAMS {
    struct [[gnu::packed]] {
        uint8_t active_link_config_id;
        uint8_t rsvd0;
        uint8_t next_link_config_id; // in force after the next reset
        uint8_t rsvd1;
        uint32_t link_config_descriptor_count;
        LINK_CONFIG_DESC link_config_desc[1];
    } response;
};
static_assert(sizeof(GET_RECONFIG_LINK_INFO_PARAMS) == 44);

struct [[gnu::packed]] SET_RECONFIG_LINK_ID_PARAMS {
    struct [[gnu::packed]] {
        uint32_t next_link_config_id : 8;
        uint32_t rsvd0 : 23;
        uint32_t fd : 1; // return to the factory default
    } request;
};
static_assert(sizeof(SET_RECONFIG_LINK_ID_PARAMS) == 4);
