// All that the kernel keeps for one plugged PCI function.
#pragma once

#include "platform/kernel/bus_space.h"
#include "platform/kernel/device.h"
#include "platform/kernel/interrupts.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/uplink_port.h"

// A function's own device, or one that its driver has registered below it.
struct vmk_DeviceRecord {
    kernel::Slot& slot;
    void* registration_data = nullptr;
    void* registering_driver_data = nullptr;
    std::atomic<void*> driver_data = nullptr;
};

struct vmk_PCIDeviceRecord {
    kernel::Slot& slot;
    // Only a virtual function has these, and the first only while it is registered.
    const vmk_PCIVFDeviceOps* vf_ops = nullptr;
    vmk_NetPTOpsCB vf_operations = nullptr;
};

namespace kernel {

struct LogicalDevice : vmk_DeviceRecord {
    static constexpr auto kind = Resource::logical_device;
    std::string identifier;
    std::string bus_address;
    const vmk_DeviceOps* ops;
};

struct Slot {
    Slot(PciDevice& plugged, unsigned slot_number);
    ~Slot();

    void release_driver();

    const unsigned number;
    PciDevice* function; // null once it is destroyed
    const vmk_PCIDeviceAddr address;
    Device device{*this};

    vmk_PCIDeviceRecord pci{*this};
    vmk_DeviceRecord node{*this, &pci};
    vmk_Driver driver = nullptr;
    bool started = false;
    std::vector<LogicalDevice*> children;

    std::array<std::atomic<uint32_t>, VMK_PCI_NUM_BARS> mapped_bar_sizes{};
    std::atomic<bool> pme_enabled = false;
    std::deque<vmk_PCIDeviceRecord> vfs;
    BusSpace bus;
    VectorTable interrupts;

    unsigned netpolls = 0;
    UplinkPort port;
};

// Null when there is none.
Slot* slot_numbered(uint64_t number);
// Stops the run when the handle is a virtual function's, which the stand-in knows by name only.
Slot& physical_slot(vmk_PCIDevice device, const char* call);

} // namespace kernel
