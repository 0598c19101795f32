// Booting through the adapter: the boot code of a function, the iSCSI BIOS, and the boot target and LUN.
#pragma once

#include <cstdint>

// The values of `boot_status` and of `boot_method`.
inline constexpr uint8_t boot_disabled = 0;
inline constexpr uint8_t boot_enabled = 1;
inline constexpr uint8_t boot_method_none = 0;
inline constexpr uint8_t boot_method_pxe = 1;
inline constexpr uint8_t boot_method_ibft = 2;

struct [[gnu::packed]] MGMT_BOOT_CONFIG {
    uint8_t boot_status;
    uint8_t bios_instance;
    uint8_t native_mode;
    uint8_t boot_method;
    uint32_t future;
};
static_assert(sizeof(MGMT_BOOT_CONFIG) == 8);

struct [[gnu::packed]] IOCTL_COMMON_GET_BOOT_CONFIG_PARAMS {
    MGMT_BOOT_CONFIG response;
};
static_assert(sizeof(IOCTL_COMMON_GET_BOOT_CONFIG_PARAMS) == 8);

struct [[gnu::packed]] IOCTL_COMMON_SET_BOOT_CONFIG_PARAMS {
    MGMT_BOOT_CONFIG request;
};
static_assert(sizeof(IOCTL_COMMON_SET_BOOT_CONFIG_PARAMS) == 8);

struct [[gnu::packed]] IOCTL_COMMON_GET_PCI_FUNCTION_MAPPING_PARAMS {
    struct [[gnu::packed]] {
        uint8_t function_assignment[32];
        uint32_t expansion_ROM_enabled;
        uint8_t port_function_map[32];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_PCI_FUNCTION_MAPPING_PARAMS) == 68);

// One record serves the read and the write.
struct [[gnu::packed]] BIOS_PARAMS {
    uint8_t discover_boottarget;
    uint8_t rsvd0[3];
    uint8_t auto_discovery_flags;
    uint8_t rsvd1[3];
    uint8_t bios_int13_enabled;
    uint8_t int13_en_per_func[2];
    uint8_t ibft_addr_valid;
    uint8_t remote_configuration;
    uint8_t ibft_pci_address[3];
    uint32_t bios_ver;
};
static_assert(sizeof(BIOS_PARAMS) == 20);

struct [[gnu::packed]] GET_BOOT_TARGET_OUT {
    uint32_t boot_session_count;
    uint32_t boot_session_handle;
};
static_assert(sizeof(GET_BOOT_TARGET_OUT) == 8);

struct [[gnu::packed]] SET_BOOT_TARGET_IN {
    uint32_t session_handle;
    uint32_t session_flags;
    uint32_t ipsec_enabled;
    uint16_t preshared_key_length;
    uint16_t ipsec_id_length;
    uint8_t preshared_key[256];
    uint8_t id[256];
};
static_assert(sizeof(SET_BOOT_TARGET_IN) == 528);

union GET_BOOT_LUN {
    struct [[gnu::packed]] {
        uint32_t session_handle;
    } request;
    struct [[gnu::packed]] {
        uint8_t boot_lun[8];
    } response;
};
static_assert(sizeof(GET_BOOT_LUN) == 8);

struct [[gnu::packed]] SET_BOOT_LUN_IN {
    uint32_t session_handle;
    uint8_t boot_lun[8];
};
static_assert(sizeof(SET_BOOT_LUN_IN) == 12);
