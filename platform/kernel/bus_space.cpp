// The bus addresses of one function, and the device's accesses through them.
#include "platform/kernel/bus_space.h"

#include "platform/kernel/sanitizers.h"
#include "platform/kernel/stop.h"

#include <cinttypes>

namespace kernel {

namespace {

// Hands out bus addresses for DMA mappings and checks the device's accesses against them. Bits 30
// and 31 of an address give the window and the bits below lead to the cell, so a mapping is found
// by arithmetic and not by a search. map fills a cell, unmap frees it, and read and write reach
// memory through access, which stops the run when the mapping is missing or has the wrong
// direction. Every public method takes the mutex; find and access expect it to be held. It stays
// held during a copy, so no mapping can vanish halfway.
constexpr unsigned window_shift = 30;
constexpr uint32_t window_size = 1u << window_shift;
// Cells of 4 KiB, 16 KiB, 128 KiB and 4 MiB. They must ascend, because map takes the first window
// whose cells are large enough.
constexpr unsigned cell_shifts[] = {12, 14, 17, 22};
// The lower 32 bits are zero, so adding this base leaves the window and cell as they are. A wide
// address cut to 32 bits still leads to the same cell, but find refuses it because it lies below
// the mapping's start.
constexpr vmk_IOA wide_base = 0x5a'0000'0000;

// A freed cell rests until this many others are free, so that a late access finds it unmapped and not reused.
constexpr size_t resting_cells = 4096;

unsigned window_of(vmk_IOA address)
{
    return static_cast<uint32_t>(address) >> window_shift;
}

// The first cell of a window is left out, which keeps the address 0 unmapped.
uint32_t cell_of(vmk_IOA address)
{
    // For 0x40008000 the window is 1 and the rest 0x8000 >> 14 = 2, which gives cell 1. An address
    // in the omitted first cell wraps to UINT32_MAX, which find rejects as out of range.
    return (address % window_size >> cell_shifts[window_of(address)]) - 1;
}

// Stores the data as one unit if size and alignment fit. Otherwise returns false and has written
// nothing, so the caller can try another way.
template <typename Unit>
__attribute__((no_sanitize("thread"))) bool store_whole(uint8_t* to, const void* data, size_t size)
{
    if (size != sizeof(Unit) || reinterpret_cast<uintptr_t>(to) % sizeof(Unit) != 0)
        return false;
    Unit unit;
    std::memcpy(&unit, data, sizeof unit);
    // The attribute hides the store from the thread sanitizer, so each word of it is announced
    // beforehand: for 16 bytes at the offsets 0, 4, 8 and 12.
    for (size_t offset = 0; offset < size; offset += sizeof(uint32_t))
        announce_release(to + offset);
    // Keeps the compiler from moving earlier memory accesses past the store. It emits no
    // instruction.
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    *reinterpret_cast<volatile Unit*>(to) = unit;
    return true;
}

using SixteenBytes [[gnu::vector_size(16)]] = uint32_t;

} // namespace

std::optional<vmk_IOA> BusSpace::map(DmaTarget target, uint32_t length, vmk_DMADirection direction, bool wide)
{
    unsigned number = 0;
    // 4096 bytes still fit window 0, 5000 go to window 1, and more than 4 MiB fit nowhere.
    while (length > 1u << cell_shifts[number]) {
        if (++number == windows_.size())
            return std::nullopt;
    }

    const std::lock_guard guard{mutex_};
    auto& [cells, free_cells] = windows_[number];
    // One cell's worth of addresses is left out, so window 0 ends at 262143 cells and the last
    // window at 255.
    const bool can_grow = cells.size() + 1 < window_size >> cell_shifts[number];
    uint32_t cell = cells.size();
    if (can_grow && free_cells.size() < resting_cells) {
        cells.emplace_back();
    } else if (!free_cells.empty()) {
        // Reached when enough cells rest or the window cannot grow. The last window never has 4096
        // cells, so it reuses one only after all 255 have been handed out.
        cell = free_cells.front();
        free_cells.pop_front();
    } else {
        return std::nullopt;
    }

    // Window 1 and cell 1 give 1 << 30 | 2 << 14 = 0x40008000, or 0x5a40008000 when wide.
    const vmk_IOA start = (wide ? wide_base : 0) | number << window_shift | (cell + 1) << cell_shifts[number];
    cells[cell] = {start, length, direction, target};
    target.mappings->fetch_add(1, std::memory_order_relaxed);
    return start;
}

void BusSpace::unmap(vmk_IOA address, uint32_t length, vmk_DMADirection direction)
{
    const std::lock_guard guard{mutex_};
    Mapping* mapping = find(address, length);
    if (!mapping || mapping->start != address || mapping->length != length || mapping->direction != direction)
        stop("DMA unmapping of %u bytes at %#" PRIx64 ", direction %u, matches no mapping", length, address, direction);
    // A start of 0 makes find refuse the cell from now on. The cell then joins the back of the
    // queue, and so rests the longest.
    mapping->start = 0;
    mapping->target.mappings->fetch_sub(1, std::memory_order_relaxed);
    windows_[window_of(address)].free_cells.push_back(cell_of(address));
}

BusSpace::Mapping* BusSpace::find(vmk_IOA address, size_t size)
{
    std::vector<Mapping>& cells = windows_[window_of(address)].cells;
    const uint32_t cell = cell_of(address);
    if (cell >= cells.size())
        return nullptr;
    Mapping& mapping = cells[cell];
    // Written without address + size, which could wrap. size <= length comes first so that the
    // last subtraction cannot wrap either: with length 100 and size 40, offset 60 is inside and 61
    // is not.
    const bool inside =
        address >= mapping.start && size <= mapping.length && address - mapping.start <= mapping.length - size;
    return mapping.start != 0 && inside ? &mapping : nullptr;
}

uint8_t* BusSpace::access(vmk_IOA address, size_t size, vmk_DMADirection direction)
{
    const char* verb = direction == VMK_DMA_DIRECTION_TO_MEMORY ? "write" : "read";
    const Mapping* mapping = find(address, size);
    if (!mapping)
        stop("DMA %s of %zu bytes at the unmapped address %#" PRIx64, verb, size, address);
    if ((mapping->direction & direction) == 0)
        stop("DMA %s at %#" PRIx64 ", which is mapped for the other direction", verb, address);
    return mapping->target.bytes + (address - mapping->start);
}

bool BusSpace::is_mapped(vmk_IOA address, size_t size)
{
    const std::lock_guard guard{mutex_};
    return find(address, size) != nullptr;
}

void BusSpace::read(vmk_IOA address, void* data, size_t size)
{
    const std::lock_guard guard{mutex_};
    racing_copy(data, access(address, size, VMK_DMA_DIRECTION_FROM_MEMORY), size);
}

// A driver polls ring entries while they are written. memcpy could show it half an entry, or write a word again
// that the driver has already cleared.
void BusSpace::write(vmk_IOA address, const void* data, size_t size)
{
    const std::lock_guard guard{mutex_};
    uint8_t* to = access(address, size, VMK_DMA_DIRECTION_TO_MEMORY);
    // Whole stores are tried for 4 and then for 16 bytes. Other sizes and misaligned targets are
    // copied piecemeal.
    if (!store_whole<uint32_t>(to, data, size) && !store_whole<SixteenBytes>(to, data, size))
        racing_copy(to, data, size);
}

} // namespace kernel
