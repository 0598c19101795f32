// What an adapter is: its identity, versions, firmware configuration and features.
#pragma once

#include <cstdint>

// A bit of `functionalities_supported`.
inline constexpr uint32_t functionality_phy_loopback = 1u << 8;

// The texts fill their fields and need not be terminated.
struct [[gnu::packed]] MGMT_HBA_ATTRIBUTES {
    char flashrom_version_string[32];
    char manufacturer_name[32];
    uint32_t supported_modes;
    char seeprom_version_lo;
    char seeprom_version_hi;
    char rsvd0[2];
    uint32_t ioctl_data_struct_version;
    uint32_t ep_fw_data_struct_version;
    char ncsi_version_string[12];
    uint32_t default_extended_timeout;
    char controller_model_number[32];
    char controller_description[64];
    char controller_serial_number[32];
    char ip_version_string[32];
    char firmware_version_string[32];
    char bios_version_string[32];
    char redboot_version_string[32];
    char driver_version_string[32];
    char fw_on_flash_version_string[32];
    uint32_t functionalities_supported;
    uint16_t max_cdblength;
    uint8_t asic_revision;
    uint8_t generational_guid[16];
    uint8_t hba_port_count;
    uint16_t default_link_down_timeout;
    uint8_t iscsi_ver_min_max;
    uint8_t multifunction_device;
    uint8_t cache_valid;
    uint8_t hba_status;
    uint8_t max_domains_supported;
    uint8_t phy_port;
    uint32_t firmware_post_status;
    uint32_t hba_mtu[8];
    uint8_t iSCSI_features;
    uint8_t asic_generation;
    uint8_t future_u8[2];
    uint32_t future_u32[3];
};
static_assert(sizeof(MGMT_HBA_ATTRIBUTES) == 500);

// The attributes as one PCI function sees them.
struct [[gnu::packed]] MGMT_CONTROLLER_ATTRIBUTES {
    MGMT_HBA_ATTRIBUTES hba_attribs;
    uint16_t pci_vendor_id;
    uint16_t pci_device_id;
    uint16_t pci_sub_vendor_id;
    uint16_t pci_sub_system_id;
    uint8_t pci_bus_number;
    uint8_t pci_device_number;
    uint8_t pci_function_number;
    uint8_t interface_type;
    uint64_t unique_identifier;
    uint8_t netfilters;
    uint8_t rsvd0[3];
    uint32_t future_u32[4];
};
static_assert(sizeof(MGMT_CONTROLLER_ATTRIBUTES) == 540);

// The temperature, and the versions of the boot code and of the external PHY.
struct [[gnu::packed]] GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS {
    struct [[gnu::packed]] {
        uint16_t ipl_file_number;
        uint8_t ipl_file_version;
        uint8_t rsvd0;
        uint8_t on_die_temperature;
        uint8_t rsvd1[3];
        uint32_t driver_advanced_features_supported;
        uint32_t rsvd2[4];
        char fcoe_universal_bios_version[32];
        char fcoe_x86_bios_version[32];
        char fcoe_efi_bios_version[32];
        char fcoe_fcode_version[32];
        char uefi_bios_version[32];
        char uefi_nic_version[32];
        char uefi_fcode_version[32];
        char uefi_iscsi_version[32];
        char iscsi_x86_bios_version[32];
        char pxe_x86_bios_version[32];
        uint8_t fcoe_default_wwpn[8];
        uint8_t ext_phy_version[32];
        uint8_t fc_universal_bios_version[32];
        uint8_t fc_x86_bios_version[32];
        uint8_t fc_efi_bios_version[32];
        uint8_t fc_fcode_version[32];
        uint8_t ext_phy_crc_label[8];
        uint8_t ipl_file_name[16];
        uint8_t rsvd3[72];
    } response;
};
static_assert(sizeof(GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS) == 612);

struct [[gnu::packed]] IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS {
    struct [[gnu::packed]] {
        uint8_t norvane_serial_number[12];
        uint8_t oem_serial_number[24];
        uint32_t oem_personality_mgmt_word;
        uint8_t oem_current_personality;
        uint8_t rsrvd[3];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS) == 44);

// The queue ranges of one upper-layer protocol engine.
struct [[gnu::packed]] TW_ULP_FW_CFG {
    uint32_t ulp_mode;
    uint32_t etx_base;
    uint32_t etx_count;
    uint32_t sq_base;
    uint32_t sq_count;
    uint32_t rq_base;
    uint32_t rq_count;
    uint32_t dq_base;
    uint32_t dq_count;
    uint32_t lro_base;
    uint32_t lro_count;
    uint32_t icd_base;
    uint32_t icd_count;
};
static_assert(sizeof(TW_ULP_FW_CFG) == 52);

struct [[gnu::packed]] TW_ULP_CHAIN_ICD {
    uint32_t chain_base;
    uint32_t chain_count;
};
static_assert(sizeof(TW_ULP_CHAIN_ICD) == 8);

// The bit of `function_caps` that says the function can spread its traffic over several queues.
inline constexpr uint32_t function_caps_rss = 0x2;

// The one that says that channels, SR-IOV and DCBX are not the host's to configure.
inline constexpr uint32_t function_caps_fixed_configuration = 0x40;

// Bits of `function_mode`. Firmware without profiles tells the multi-channel mode only here.
inline constexpr uint32_t function_mode_roce = 0x4;
inline constexpr uint32_t function_mode_qsweave = 0x400;
inline constexpr uint32_t function_mode_vqm1 = 0x20000;
inline constexpr uint32_t function_mode_qmx = 0x1000000;

// The mode in which the firmware runs a function, and the resources that it has given it.
struct [[gnu::packed]] TW_FW_CFG {
    uint32_t tw_config_number;
    uint32_t asic_revision;
    uint32_t phys_port;
    uint32_t function_mode;
    TW_ULP_FW_CFG ulp[2];
    uint32_t function_caps;
    uint32_t cqid_base;
    uint32_t cqid_count;
    uint32_t eqid_base;
    uint32_t eqid_count;
    TW_ULP_CHAIN_ICD ulp_chain_icd[2];
};
static_assert(sizeof(TW_FW_CFG) == 156);

struct [[gnu::packed]] GET_RESET_NEEDED_PARAMS {
    struct [[gnu::packed]] {
        uint8_t change_status; // not 0 when a stored change waits for a reset
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(GET_RESET_NEEDED_PARAMS) == 4);

union IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS {
    struct [[gnu::packed]] {
        uint32_t offset;
        uint32_t data_length;
    } request;
    struct [[gnu::packed]] {
        uint32_t offset;
        uint32_t data_length;
        uint32_t pci_data[64];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS) == 264);

inline constexpr uint32_t feature_ue_recovery = 16;
inline constexpr uint32_t feature_management_application = 20;

// Switches one firmware feature; `feature` says which member of `params` applies.
union SET_FEATURES_PARAMS {
    struct [[gnu::packed]] {
        uint32_t feature;
        uint32_t params_length;
        union {
            struct [[gnu::packed]] {
                uint16_t seed;
                uint16_t rsvd0;
            } t10pi_crc_seed;
            struct [[gnu::packed]] {
                uint32_t tmm : 1;
                uint32_t rsvd0 : 31;
            } t10pi_memory_mode;
            struct [[gnu::packed]] {
                uint32_t uer : 1;
                uint32_t rsvd0 : 31;
            } uer; // recovery from unrecoverable errors
        } params;
    } request;
    struct [[gnu::packed]] {
        uint32_t feature;
        uint32_t params_length;
        union {
            struct [[gnu::packed]] {
                uint32_t uer : 1;
                uint32_t rsvd0 : 31;
                uint32_t ue2rp : 16;
                uint32_t ue2sr : 16;
            } uer;
            struct [[gnu::packed]] {
                uint32_t ov : 1;
                uint32_t rsvd0 : 31;
                uint32_t rsvd1[1];
            } oem;
        } params;
    } response;
};
static_assert(sizeof(SET_FEATURES_PARAMS) == 16);

// Tells who changed the iSCSI configuration last, and on which host.
struct [[gnu::packed]] MGMT_CONFIG_SIGNATURE {
    uint32_t config_change_source;
    uint8_t platform_unique_signature[128];
};
static_assert(sizeof(MGMT_CONFIG_SIGNATURE) == 132);

struct [[gnu::packed]] IOCTL_COMMON_GET_CONFIG_SIGNATURE_PARAMS {
    MGMT_CONFIG_SIGNATURE response;
};
static_assert(sizeof(IOCTL_COMMON_GET_CONFIG_SIGNATURE_PARAMS) == 132);

struct [[gnu::packed]] IOCTL_COMMON_SET_CONFIG_SIGNATURE_PARAMS {
    MGMT_CONFIG_SIGNATURE request;
};
static_assert(sizeof(IOCTL_COMMON_SET_CONFIG_SIGNATURE_PARAMS) == 132);
