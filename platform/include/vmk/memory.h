// Memory pools, their pages, and heaps. No memory comes zeroed.
#pragma once

#include "vmk/types.h"

using vmk_MemPool = struct vmk_MemPoolRecord*;

enum vmk_MemPoolType : uint32_t { VMK_MEM_POOL_LEAF = 1 };
enum vmk_PhysContiguity : uint32_t { VMK_MEM_PHYS_DISCONTIGUOUS, VMK_MEM_PHYS_CONTIGUOUS };
enum vmk_PhysRange : uint32_t { VMK_PHYS_ADDR_ANY, VMK_PHYS_ADDR_BELOW_4GB };

struct vmk_MemPoolProps {
    vmk_Name name;
    vmk_ModuleID module;
    vmk_MemPool parent; // null for none
    vmk_MemPoolType type;
    uint32_t reservationPages;
    uint32_t limitPages;
};

struct vmk_MemPoolAllocProps {
    vmk_PhysContiguity physContiguity;
    vmk_PhysRange physRange;
    uint32_t creationTimeoutMS; // 0 does not wait for memory
};

struct vmk_MpnRange {
    vmk_MPN startMPN;
    uint32_t numPages;
};

VMK_API vmk_Status vmk_MemPoolCreate(const vmk_MemPoolProps* properties, vmk_MemPool* pool);
VMK_API void vmk_MemPoolDestroy(vmk_MemPool pool);
VMK_API vmk_Status vmk_MemPoolAlloc(vmk_MemPool pool, const vmk_MemPoolAllocProps* properties, uint32_t numPages,
                                    vmk_MpnRange* range);
// Takes back a whole range as it was given, once neither the kernel nor a device has it mapped.
VMK_API vmk_Status vmk_MemPoolFree(const vmk_MpnRange* range);

// Maps a range of pool pages into kernel space, readable and writable.
VMK_API vmk_Status vmk_Map(vmk_ModuleID module, const vmk_MpnRange* range, void** address);
VMK_API void vmk_Unmap(void* address);
VMK_API vmk_Status vmk_VA2MA(const void* address, vmk_MA* machineAddress);

enum vmk_HeapType : uint32_t { VMK_HEAP_TYPE_MEMPOOL = 1 };

struct vmk_HeapCreateProps {
    vmk_HeapType type;
    vmk_Name name;
    vmk_ModuleID module;
    size_t initial;
    size_t max;
    uint32_t creationTimeoutMS;
    vmk_PhysContiguity physContiguity;
    vmk_PhysRange physRange;
    vmk_MemPool memPool;
};

struct vmk_HeapAllocationDescriptor {
    size_t size;
    size_t alignment; // 0 for the heap's own
    size_t count;
};

// The size of a heap that serves all the described allocations at once.
VMK_API vmk_Status vmk_HeapDetermineMaxSize(const vmk_HeapAllocationDescriptor* descriptors, size_t count,
                                            size_t* size);
VMK_API vmk_Status vmk_HeapCreate(const vmk_HeapCreateProps* properties, vmk_HeapID* heap);
VMK_API void vmk_HeapDestroy(vmk_HeapID heap);
VMK_API void* vmk_HeapAlloc(vmk_HeapID heap, size_t size);
VMK_API void vmk_HeapFree(vmk_HeapID heap, void* memory); // null is allowed
