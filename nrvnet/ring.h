// A ring of fixed-size entries in DMA memory: every event, completion, transmit, receive and command queue is one.
#pragma once

#include "nrvnet/owned.h"
#include "nrvnet/shared.h"

#include <atomic>
#include <cstdint>

struct alignas(VMK_CACHE_LINE_SIZE) nrvnet_queueInfo {
    nrvnet_dmaBuffer mem;
    uint16_t len = 0; // entries, a power of two
    uint16_t entrySize = 0;
    nrvnet_relaxed<uint16_t> id; // the firmware's
    std::atomic<bool> created;   // the firmware has the ring

    // What moves with the traffic lies apart from the constants above.
    alignas(VMK_CACHE_LINE_SIZE) nrvnet_relaxed<uint16_t> head; // next entry to fill
    nrvnet_relaxed<uint16_t> tail;                              // next entry to consume or reclaim
    std::atomic<uint64_t> used;                                 // entries that the controller holds

    uint32_t bytes() const { return uint32_t{len} * entrySize; }
    uint16_t wrap(unsigned index) const { return static_cast<uint16_t>(index & (len - 1U)); }
    uint16_t next(unsigned index) const { return wrap(index + 1); }

    template <typename Entry>
    Entry& entry(unsigned index) const
    {
        return mem.as<Entry>()[index];
    }

    void rewind()
    {
        head = 0;
        tail = 0;
        used = 0;
    }
};

// Gives the ring zeroed memory and starts it afresh. Returns 0 or -1.
int nrvnet_queueAlloc(nrvnet_adapter& adapter, nrvnet_queueInfo& ring, uint16_t len, uint16_t entrySize);
// Forgets the ring and frees its memory, if it has any. The firmware is not told.
void nrvnet_queueFree(nrvnet_queueInfo& ring);
