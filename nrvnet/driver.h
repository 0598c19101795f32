// What all functions share: the driver-wide record and the module parameters.
#pragma once

#include "vmk/vmkapi.h"

#include <atomic>
#include <cstdint>

inline constexpr char NRVNET_DRIVER_NAME[] = "nrvnet";
inline constexpr char NRVNET_DRIVER_VERSION[] = "11.4.1179.0";

// How long an allocation that may sleep waits for memory.
inline constexpr uint32_t NRVNET_MEMORY_WAIT_MS = 10;

struct nrvnet_driver {
    vmk_Name name;
    vmk_ModuleID moduleId;
    vmk_HeapID heap;     // all memory that the device does not see
    vmk_MemPool memPool; // DMA memory, large records and the heap itself
    vmk_Driver driver;
    vmk_LockDomainID lockDomain;
    vmk_Semaphore deviceTableLock; // nrvnet_vmkdevHashTbl and its nodes
};
extern nrvnet_driver nrvnetDriver;

// The associated uplinks, by the first bytes of their function's PCI name.
inline constexpr unsigned NRVNET_DEVICE_KEY_SIZE = 16;
extern vmk_HashTable nrvnet_vmkdevHashTbl;

// A parameter array has one entry for each physical function, in the order of attach.
inline constexpr uint32_t NRVNET_MAX_PFS = 128;
extern std::atomic<uint32_t> adapter_idx;

extern int32_t max_vfs[NRVNET_MAX_PFS], rssqs[NRVNET_MAX_PFS], d_rssqs[NRVNET_MAX_PFS];
extern uint32_t num_max_vfs, num_max_rss, num_max_drss;
extern bool dyn_netq, msix, vxlan_offload, tpe_recovery, emi_canceller;
