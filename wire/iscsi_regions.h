// The iSCSI configuration regions in a port's flash, which the adapter's boot code reads.
//
// A region is a header and a run of TLVs without gaps. A type's meaning depends on the region.
#pragma once

#include <cstddef>
#include <cstdint>

// The name of a region's object, from the physical port and the region's number.
inline constexpr char iscsi_region_name_format[] = "/iscsidata/Port%x/Instance0/Region%d";

enum IscsiRegion : uint8_t { iscsi_initiator_region = 2, iscsi_boot_region = 3 };

// In the initiator region.
inline constexpr uint8_t tlv_chap_name = 2;
inline constexpr uint8_t tlv_chap_secret = 3;
inline constexpr uint8_t tlv_mpio_config = 18;

// In the boot region. The second is laid out as the first, for a session that the firmware found by itself.
inline constexpr uint8_t tlv_boot_target = 3;
inline constexpr uint8_t tlv_found_boot_target = 4;

// In any region: zeros that make the TLVs' length a multiple of tlv_area_alignment.
inline constexpr uint8_t tlv_pad = 0xFF;
inline constexpr size_t tlv_area_alignment = 4;

// The `status` of a TLV that the host has added, and of one that it has changed in place.
inline constexpr uint8_t tlv_status_added = 3;
inline constexpr uint8_t tlv_status_changed = 1;

struct [[gnu::packed]] ISCSI_OBJ_RGN_HEADER {
    uint32_t signature;
    uint32_t length; // of the TLVs
    uint8_t version;
    uint8_t type;
    uint8_t rg_no;
    uint8_t port_no;
    uint16_t instance_no;
    uint16_t revert_all : 1;
    uint16_t revert_some : 1;
    uint16_t rsvd0 : 14;
};
static_assert(sizeof(ISCSI_OBJ_RGN_HEADER) == 16);

struct [[gnu::packed]] GENERIC_ISCSI_TYPE_LEN {
    uint8_t type;
    uint16_t length; // of what follows these three bytes
};
static_assert(sizeof(GENERIC_ISCSI_TYPE_LEN) == 3);

struct [[gnu::packed]] ISCSI_MPIO_CONFIG_TLV {
    GENERIC_ISCSI_TYPE_LEN head;
    uint8_t status;
    uint8_t value; // 1 enables MPIO
};
static_assert(sizeof(ISCSI_MPIO_CONFIG_TLV) == 5);

enum class BootPriority : uint8_t { none, primary, secondary };
enum class BootChap : uint8_t { none, one_way, mutual };

// The fixed part of a boot target. Behind it come, without terminators: the address, the target's name, its CHAP name
// and secret, a length byte each for the initiator's CHAP name and secret, and those two.
struct [[gnu::packed]] ISCSI_TGT_BOOT_TLV {
    GENERIC_ISCSI_TYPE_LEN head;
    uint8_t status;
    uint8_t target_num;
    BootPriority priority;
    uint8_t source;
    uint8_t connectivity;
    uint8_t boot_lun[8];
    BootChap chap_auth;
    uint16_t isid_qualifier;
    uint8_t header_digest;
    uint8_t data_digest;
    uint16_t tcp_port_tlv;
    uint8_t ip_ver; // 1 for IPv6
    uint8_t tgt_iscsi_iqn_name_len;
    uint8_t tgt_chap_id_len;
    uint8_t tgt_chap_secret_len;
};
static_assert(sizeof(ISCSI_TGT_BOOT_TLV) == 27);
