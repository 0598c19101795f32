// The character devices of the drivers that came before the management interfaces, with their requests and records.
#pragma once

#include <cstddef>
#include <cstdint>

// One device for each iSCSI function; its decimal index follows this text.
inline constexpr char LEGACY_ISCSI_DEVICE_PREFIX[] = "/vmfs/devices/char/vmkdriver/tw2iscsi_";

enum LegacyIscsiRequest : uint32_t {
    LEGACY_ISCSI_GET_VMHBA_NAME = 1, // into LEGACY_VMHBA_NAME_SIZE bytes
    LEGACY_ISCSI_MAILBOX = 0x4580,   // one firmware command, answered in place
};

inline constexpr size_t LEGACY_VMHBA_NAME_SIZE = 32;

// One device for all NIC functions.
inline constexpr char LEGACY_NIC_DEVICE[] = "/vmfs/devices/char/vmkdriver/tw_esx_nic";

enum LegacyNicRequest : uint32_t {
    LEGACY_NIC_GET_DRIVER_INFO = 4, // tw_char_info
    LEGACY_NIC_ENUMERATE_CHIPS = 6, // enumerate_chip
    LEGACY_NIC_GET_VF_TABLE = 7,    // tw_char_info
    LEGACY_NIC_READ_PCI_CONFIG = 8, // korrin_read_cfg
};

struct bus_dev_fn_info {
    uint8_t bus_number;
    uint8_t device_number;
    uint8_t pf_num;
};

struct pf_info {
    uint8_t pf_num;
};

struct chip_info {
    uint8_t bus_number;
    uint8_t device_number;
    uint8_t num_pfs;
    pf_info pinfo[8];
};

struct enumerate_chip {
    uint8_t num_chips;
    chip_info cinfo[8];
};
static_assert(sizeof(enumerate_chip) == 89);

struct vf_info {
    uint8_t mac[6];
    uint16_t vlan_id;
    uint16_t qos;
    uint8_t link_status;
    uint32_t vf_id;
};
static_assert(sizeof(vf_info) == 16);

struct tw_vf_table {
    uint8_t number_vfs;
    vf_info vinfo[60];
};
static_assert(sizeof(tw_vf_table) == 964);

struct tw_drvinfo {
    uint32_t MaxBps;
    uint8_t vlan_pri_label;
    uint8_t link_down_reason;
    uint16_t rsvd;
    uint16_t mtu;
    tw_vf_table vf_table;
};
static_assert(sizeof(tw_drvinfo) == 976);

struct tw_char_info {
    bus_dev_fn_info bdf_info;
    tw_drvinfo dinfo;
};
static_assert(sizeof(tw_char_info) == 980);

struct [[gnu::packed]] korrin_read_cfg {
    bus_dev_fn_info bdf_info;
    uint32_t offset;
    uint32_t data_length;
    uint32_t pci_data; // the caller's address of the buffer to fill
};
static_assert(sizeof(korrin_read_cfg) == 15);
