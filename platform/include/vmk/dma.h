// Scatter-gather arrays, and the DMA engines that turn machine addresses into a device's bus addresses.
//
// vmk_StatusToString gives the reason for a failed mapping.
#pragma once

#include "vmk/types.h"

struct vmk_SgElem {
    uint64_t addr; // a machine address; in a mapped array, a bus address
    uint32_t length;
};

struct vmk_SgArray {
    uint32_t numElems;
    vmk_SgElem* elem;
};

using vmk_SgOpsHandle = struct vmk_SgOpsRecord*;

VMK_API vmk_Status vmk_SgCreateOpsHandle(vmk_HeapID heap, vmk_SgOpsHandle* handle);
VMK_API void vmk_SgDestroyOpsHandle(vmk_SgOpsHandle handle);
// Describes mapped pool pages. A physically contiguous range takes one element.
VMK_API vmk_Status vmk_SgAllocWithInit(vmk_SgOpsHandle handle, vmk_SgArray** array, void* address, size_t size);
VMK_API void vmk_SgFree(vmk_SgOpsHandle handle, vmk_SgArray* array);

inline constexpr uint64_t VMK_ADDRESS_MASK_32BIT = UINT32_MAX;
inline constexpr uint64_t VMK_ADDRESS_MASK_64BIT = UINT64_MAX;

enum vmk_DMAEngineFlags : uint32_t { VMK_DMA_ENGINE_FLAGS_COHERENT = 1 };

struct vmk_DMAEngineProps {
    vmk_Name name;
    vmk_ModuleID module;
    vmk_Device device;
    vmk_DMAEngineFlags flags;
    uint64_t addressMask;
};

VMK_API vmk_Status vmk_DMAEngineCreate(const vmk_DMAEngineProps* properties, vmk_DMAEngine* engine);
VMK_API void vmk_DMAEngineDestroy(vmk_DMAEngine engine);

enum vmk_DMADirection : uint32_t {
    VMK_DMA_DIRECTION_FROM_MEMORY = 1, // the device reads
    VMK_DMA_DIRECTION_TO_MEMORY = 2,   // the device writes
    VMK_DMA_DIRECTION_BIDIRECTIONAL = 3,
};

// Replace the array's machine addresses by bus addresses, and the reverse. Pool pages must lie within the engine's
// address mask.
VMK_API vmk_Status vmk_DMAMapSg(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_SgArray* array);
VMK_API void vmk_DMAUnmapSg(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_SgArray* array);

// The same for one element of a packet, or its first `length` bytes. A bus address is never 0. Unmapping takes the
// direction and length of the mapping.
VMK_API vmk_Status vmk_DMAMapElem(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_MA address, uint32_t length,
                                  vmk_IOA* busAddress);
VMK_API void vmk_DMAUnmapElem(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_IOA busAddress, uint32_t length);
