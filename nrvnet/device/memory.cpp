// Pages of the driver's pool, for the host alone or as DMA buffers.
#include "nrvnet/adapter.h"
#include "nrvnet/owned.h"
#include "nrvnet/ring.h"

#include <cstring>

namespace {

constexpr uint32_t nrvnet_pagesFor(size_t size)
{
    return (size + VMK_PAGE_SIZE - 1) >> VMK_PAGE_SHIFT;
}

// The platform call that failed, for the caller to log in its own form.
struct nrvnet_failedCall {
    const char* name = nullptr;
    vmk_Status status = VMK_OK;

    bool happened(const char* call, vmk_Status result)
    {
        *this = {call, result};
        return result != VMK_OK;
    }
};

// Contiguous, mapped and zeroed.
void* nrvnet_allocPages(uint32_t pages, vmk_PhysRange where, uint32_t timeoutMs, nrvnet_failedCall& failure)
{
    const vmk_MemPoolAllocProps props{
        .physContiguity = VMK_MEM_PHYS_CONTIGUOUS, .physRange = where, .creationTimeoutMS = timeoutMs};
    vmk_MpnRange range{};
    if (failure.happened("vmk_MemPoolAlloc", vmk_MemPoolAlloc(nrvnetDriver.memPool, &props, pages, &range)))
        return nullptr;

    void* address = nullptr;
    if (failure.happened("vmk_Map", vmk_Map(nrvnetDriver.moduleId, &range, &address))) {
        vmk_MemPoolFree(&range);
        return nullptr;
    }
    return std::memset(address, 0, pages * VMK_PAGE_SIZE);
}

// Leaves in the buffer whatever it has acquired, also when it fails.
bool nrvnet_fillDmaBuffer(nrvnet_adapter& adapter, nrvnet_dmaBuffer& buffer, uint32_t size)
{
    const uint32_t pages = nrvnet_pagesFor(size);
    const bool anywhere = adapter.featureFlags.has(NRVNET_FEATURE_DMA64);

    nrvnet_failedCall failure;
    buffer.size = pages * VMK_PAGE_SIZE;
    buffer.va = nrvnet_allocPages(pages, anywhere ? VMK_PHYS_ADDR_ANY : VMK_PHYS_ADDR_BELOW_4GB, 0, failure);
    if (!buffer.va ||
        failure.happened("vmk_SgCreateOpsHandle", vmk_SgCreateOpsHandle(nrvnetDriver.heap, &buffer.sgOps)) ||
        failure.happened("vmk_SgAllocWithInit",
                         vmk_SgAllocWithInit(buffer.sgOps, &buffer.sgArray, buffer.va, buffer.size))) {
        NRVNET_ERR(adapter, "%s failed: %s", failure.name, vmk_StatusToString(failure.status));
        return false;
    }

    const vmk_Status status = vmk_DMAMapSg(adapter.dmaEngine, VMK_DMA_DIRECTION_BIDIRECTIONAL, buffer.sgArray);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Failed to map %p size %d to IO address, %s.", buffer.va, buffer.size,
                   vmk_StatusToString(status));
        return false;
    }
    buffer.engine = adapter.dmaEngine;
    buffer.busAddr = buffer.sgArray->elem[0].addr;
    return true;
}

} // namespace

void* nrvnet_mpoolAlloc(size_t size, size_t* allocatedSize)
{
    const uint32_t pages = nrvnet_pagesFor(size);
    nrvnet_failedCall failure;
    void* address = nrvnet_allocPages(pages, VMK_PHYS_ADDR_ANY, NRVNET_MEMORY_WAIT_MS, failure);
    if (!address) {
        NRVNET_MODULE_ERR("%s failed: %s", failure.name, vmk_StatusToString(failure.status));
        return nullptr;
    }

    if (allocatedSize)
        *allocatedSize = pages * VMK_PAGE_SIZE;
    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 3, "allocated mem va=%p, requested size=%lu, allocated size=%lu", address,
                        size, pages * VMK_PAGE_SIZE);
    return address;
}

void nrvnet_mpoolFree(void* address, size_t size)
{
    vmk_MA machineAddress = 0;
    const vmk_Status found = vmk_VA2MA(address, &machineAddress);
    vmk_Unmap(address);

    // Without their machine address the pages stay lost: a guess would free somebody else's.
    if (found != VMK_OK) {
        NRVNET_MODULE_ERR("vmk_VA2MA failed: %s", vmk_StatusToString(found));
        return;
    }
    const vmk_MpnRange range{.startMPN = machineAddress >> VMK_PAGE_SHIFT, .numPages = nrvnet_pagesFor(size)};
    if (const vmk_Status status = vmk_MemPoolFree(&range); status != VMK_OK)
        NRVNET_MODULE_ERR("vmk_MemPoolFree failed: %s", vmk_StatusToString(status));
}

void* nrvnet_mpoolAllocMap(nrvnet_adapter& adapter, nrvnet_dmaBuffer& buffer, uint32_t size)
{
    nrvnet_dmaBuffer fresh;
    if (!nrvnet_fillDmaBuffer(adapter, fresh, size)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "Unable to allocate DMA buffer!");
        return nullptr;
    }

    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 3, "allocated dma buffer %p, size=%x, elements=%d, MA0=%lx, size0=%x",
                 fresh.va, size, fresh.sgArray->numElems, fresh.busAddr, fresh.sgArray->elem[0].length);
    buffer = std::move(fresh);
    return buffer.va;
}

void nrvnet_mpoolUnmapFree(nrvnet_dmaBuffer& buffer)
{
    if (!buffer)
        return;

    const nrvnet_dmaMapping held = buffer.take();
    if (held.engine)
        vmk_DMAUnmapSg(held.engine, VMK_DMA_DIRECTION_BIDIRECTIONAL, held.sgArray);
    if (held.sgArray)
        vmk_SgFree(held.sgOps, held.sgArray);
    if (held.sgOps)
        vmk_SgDestroyOpsHandle(held.sgOps);
    nrvnet_mpoolFree(held.va, held.size);
}

int nrvnet_queueAlloc(nrvnet_adapter& adapter, nrvnet_queueInfo& ring, uint16_t len, uint16_t entrySize)
{
    nrvnet_queueFree(ring);
    ring.rewind();
    ring.id = 0;
    ring.len = len;
    ring.entrySize = entrySize;
    return nrvnet_mpoolAllocMap(adapter, ring.mem, ring.bytes()) ? 0 : -1;
}

void nrvnet_queueFree(nrvnet_queueInfo& ring)
{
    ring.created = false;
    nrvnet_mpoolUnmapFree(ring.mem);
}
