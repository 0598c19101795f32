// The NC-SI side band, through which the server's management controller shares the ports.
#pragma once

#include <cstdint>

// In `ncsi_state`, `port_swap` and the wake-on-LAN flags.
inline constexpr uint8_t ncsi_on = 1;

inline constexpr uint8_t ncsi_handshake_success = 0;
inline constexpr uint8_t ncsi_handshake_error = 1;

// The settings that cannot be written.
struct [[gnu::packed]] NEMO_STATIC_CONFIG {
    uint32_t magic;
    uint8_t port_swap;
    uint8_t port0_mac[6];
    uint8_t enable_port0_wol;
    uint8_t port1_mac[6];
    uint8_t enable_port1_wol;
    uint8_t rsvd0;
    uint16_t default_vlanid;
    uint8_t rsvd1[2];
    uint32_t rsvd2[2];
};
static_assert(sizeof(NEMO_STATIC_CONFIG) == 32);

// The settings that the host may change.
struct [[gnu::packed]] NEMO_DYNAMIC_CONFIG {
    uint32_t magic;
    uint8_t valid;
    uint8_t port0_mac[6];
    uint8_t enable_port0_wol;
    uint8_t port1_mac[6];
    uint8_t enable_port1_wol;
    uint8_t rsvd0;
    uint16_t default_vlanid;
    uint8_t rsvd1[2];
    uint32_t rsvd2[2];
};
static_assert(sizeof(NEMO_DYNAMIC_CONFIG) == 32);

struct [[gnu::packed]] IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS {
    struct [[gnu::packed]] {
        uint8_t ncsi_state;
        uint8_t ncsi_handshake_status;
        uint8_t rsvd0[2];
        uint32_t rsvd1;
        NEMO_STATIC_CONFIG nemo_static_cfg;
        NEMO_DYNAMIC_CONFIG nemo_dynamic_cfg;
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS) == 72);

struct [[gnu::packed]] IOCTL_COMMON_SET_NCSI_DYNAMIC_CONFIGURATION_PARAMS {
    struct [[gnu::packed]] {
        NEMO_DYNAMIC_CONFIG nemo_dynamic_cfg;
    } request;
};
static_assert(sizeof(IOCTL_COMMON_SET_NCSI_DYNAMIC_CONFIGURATION_PARAMS) == 32);
