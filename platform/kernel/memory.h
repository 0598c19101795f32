// Machine memory: the pages of the pools, and what lies behind a machine address.
#pragma once

#include "vmk/memory.h"

#include <atomic>
#include <map>
#include <mutex>

namespace kernel {

// What fresh memory holds, so that a driver which counts on zeros is found out.
inline constexpr uint8_t fresh_memory_byte = 0xa5;

// Bytes that a device may be given. Their owner refuses to free them while it counts any mapping.
struct DmaTarget {
    uint8_t* bytes;
    std::atomic<unsigned>* mappings;
};

struct PageRange;

class Pages {
public:
    // Gives the range its page numbers. False when the wanted region has no room.
    bool place(PageRange& range, vmk_PhysRange region);
    void remove(const PageRange& range);

    // Null when no range holds the address.
    PageRange* at_machine_address(vmk_MA address);
    PageRange* at_kernel_address(const void* address);

    // Stops the run unless the bytes lie in one range.
    DmaTarget dma_target(vmk_MA address, size_t length);

private:
    std::mutex mutex_;
    std::map<vmk_MA, PageRange*> by_machine_address_;
    std::map<uintptr_t, PageRange*> by_kernel_address_;
};

// Stops the run when the heap is gone.
void require_heap(vmk_HeapID heap, const char* call);

} // namespace kernel
