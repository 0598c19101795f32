// The basic types of the platform's interfaces, and the handles that several topics share.
//
// A handle points at a record of the platform's that the caller cannot see into; a null handle names nothing.
#pragma once

#include "vmk/status.h"

#include <stddef.h>
#include <stdint.h>

#define VMK_API extern "C" __attribute__((visibility("default")))

inline constexpr uint32_t VMKAPI_REVISION = 0x02040000;

using vmk_VA = uintptr_t; // an address in kernel space
using vmk_MA = uint64_t;  // an address in machine memory
using vmk_MPN = uint64_t; // the number of a page of machine memory
using vmk_IOA = uint64_t; // an address as a device sees it on its bus

inline constexpr unsigned VMK_PAGE_SHIFT = 12;
inline constexpr size_t VMK_PAGE_SIZE = size_t{1} << VMK_PAGE_SHIFT;
inline constexpr size_t VMK_CACHE_LINE_SIZE = 64;

inline constexpr size_t VMK_ETH_ADDR_LENGTH = 6;
using vmk_EthAddress = uint8_t[VMK_ETH_ADDR_LENGTH];

inline constexpr size_t VMK_NAME_SIZE = 32;
struct vmk_Name {
    char string[VMK_NAME_SIZE];
};

using vmk_ModuleID = uint32_t;
using vmk_HeapID = struct vmk_HeapRecord*;
using vmk_Device = struct vmk_DeviceRecord*;
using vmk_Driver = struct vmk_DriverRecord*;
using vmk_DMAEngine = struct vmk_DMAEngineRecord*;
using vmk_Uplink = struct vmk_UplinkRecord*;
