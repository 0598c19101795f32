// A PCI function as the host sees it. A simulated device derives from it, and is plugged into the kernel.
#pragma once

#include "platform/kernel/stop.h"
#include "vmk/pci.h"

#include <cstddef>

namespace kernel {

class BusSpace;
struct Slot;

enum class InterruptMode { none, legacy, msix };

class PciDevice {
public:
    PciDevice() = default;
    PciDevice(const PciDevice&) = delete;
    PciDevice& operator=(const PciDevice&) = delete;
    // No driver may be attached any more: see Kernel::shut_down.
    virtual ~PciDevice();

    // What the host asks of the function. The calls come from any thread, also from interrupt handlers and under
    // spinlocks, so they must not wait for time to pass. Widths are 1, 2 or 4 bytes, and accesses are within bounds.
    virtual vmk_PCIDeviceAddr address() const = 0;
    // The host reads the ids from their standard places: 0x00, 0x08 and 0x2c.
    virtual uint32_t read_config(unsigned offset, unsigned width) = 0;
    virtual void write_config(unsigned offset, unsigned width, uint32_t value) = 0;
    // 0 when the function has no such BAR.
    virtual uint32_t bar_size(unsigned bar) const = 0;
    virtual uint32_t read_bar(unsigned bar, uint32_t offset, unsigned width) = 0;
    virtual void write_bar(unsigned bar, uint32_t offset, unsigned width, uint32_t value) = 0;
    // The size of the MSI-X table.
    virtual unsigned msix_vectors() const = 0;
    // Gives the number of virtual functions enabled; 0 refuses.
    virtual unsigned enable_vfs(unsigned /*wanted*/) { return 0; }
    virtual void disable_vfs() {}

    // What the function asks of the host. None of these runs driver code, so the caller may hold its own mutex.
    InterruptMode interrupt_mode() const;
    unsigned allocated_vectors() const;
    // The legacy line is vector 0. A vector that the driver has not allocated is lost.
    void raise_interrupt(unsigned vector);

    // An access that does not lie within one mapping of this function, made for that direction, stops the run.
    // A write of 4 or 16 aligned bytes reaches memory in one piece.
    void dma_read(vmk_IOA address, void* data, size_t size) const;
    void dma_write(vmk_IOA address, const void* data, size_t size);
    bool is_mapped(vmk_IOA address, size_t size) const;

    template <typename Record>
    Record dma_read(vmk_IOA address) const
    {
        Record record;
        dma_read(address, &record, sizeof record);
        return record;
    }

    template <typename Record>
    void dma_write(vmk_IOA address, const Record& record)
    {
        dma_write(address, &record, sizeof record);
    }

private:
    friend struct Slot;

    BusSpace& bus() const;

    Slot* slot_ = nullptr;
};

} // namespace kernel
