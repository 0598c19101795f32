// The NIC region of a function in flash. Its header and TLVs are laid out as those of the iSCSI regions.
#pragma once

#include "wire/iscsi_regions.h"

// The name of its object, from the port and the function's place on that port, counted from 1.
inline constexpr char nic_region_name_format[] = "/nicdata/Port%d/Partition%d/Region1";
inline constexpr uint8_t nic_region = 1;

// The addresses of the function's three sides.
inline constexpr uint8_t tlv_nic_mac = 32;
inline constexpr uint8_t tlv_iscsi_mac = 33;
inline constexpr uint8_t tlv_fcoe_mac = 34;

using GENERIC_NIC_TYPE_LEN = GENERIC_ISCSI_TYPE_LEN;

struct [[gnu::packed]] NIC_MAC_TLV {
    GENERIC_NIC_TYPE_LEN head;
    uint8_t status;
    uint8_t value[6];
};
static_assert(sizeof(NIC_MAC_TLV) == 10);
