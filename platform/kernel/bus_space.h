// The bus addresses of one function. They have nothing in common with pointers or machine addresses.
#pragma once

#include "platform/kernel/memory.h"
#include "vmk/dma.h"

#include <array>
#include <deque>
#include <optional>
#include <vector>

namespace kernel {

// The space is cut into four windows, each of equal cells and for mappings up to a cell's size, so an address leads
// straight to its mapping.
class BusSpace {
public:
    // Nothing when the window is full. A wide address has bits set above the lower 32.
    std::optional<vmk_IOA> map(DmaTarget target, uint32_t length, vmk_DMADirection direction, bool wide);
    // Stops the run unless all three describe a mapping.
    void unmap(vmk_IOA address, uint32_t length, vmk_DMADirection direction);

    bool is_mapped(vmk_IOA address, size_t size);
    void read(vmk_IOA address, void* data, size_t size);
    void write(vmk_IOA address, const void* data, size_t size);

private:
    struct Mapping {
        vmk_IOA start = 0; // 0 while the cell is free
        uint32_t length;
        vmk_DMADirection direction;
        DmaTarget target;
    };

    struct Window {
        std::vector<Mapping> cells;
        std::deque<uint32_t> free_cells; // the longest free first
    };

    Mapping* find(vmk_IOA address, size_t size);
    uint8_t* access(vmk_IOA address, size_t size, vmk_DMADirection direction);

    std::mutex mutex_;
    std::array<Window, 4> windows_;
};

} // namespace kernel
