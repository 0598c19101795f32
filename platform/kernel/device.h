// A plugged PCI function, as the kernel's device layer drives it.
#pragma once

#include "platform/kernel/pci_device.h"
#include "platform/kernel/uplink.h"
#include "vmk/device.h"

#include <climits>

namespace kernel {

// What the host grants this function.
struct Limits {
    unsigned msix_vectors = UINT_MAX; // a request that requires more is refused, so 0 refuses MSI-X
    unsigned short_grant = UINT_MAX;  // a request that is not refused gets at most this many, whatever it required
    bool legacy_interrupt = true;
    unsigned dma_bits = 64; // an engine with a wider address mask is refused
    unsigned vfs = UINT_MAX;
};

// A logical device that the function's driver has registered.
struct Child {
    vmk_Device handle;
    std::string identifier;
    std::string bus_address;
    void* registration_data;
    void* registering_driver_data;
};

class Device {
public:
    explicit Device(Slot& slot) : slot_(slot) {}

    Limits limits;

    // As "0000:3b:00.1".
    std::string name() const;
    Uplink& uplink();

    // Attaches, starts and scans the device, then associates its uplink, if it has one, and starts I/O. Ends at the
    // first failure. Without a name, the driver is the first one registered.
    vmk_Status bring_up(const std::string& driver = {});
    // Undoes as much of that as was done. Ends when the uplink refuses to quiesce.
    vmk_Status tear_down();

    // The single steps. Detaching removes the children first.
    vmk_Status attach(const std::string& driver = {});
    vmk_Status start();
    vmk_Status scan();
    vmk_Status quiesce();
    vmk_Status detach();
    void forget();

    bool attached() const;
    void* driver_data() const;
    std::vector<Child> children() const;
    bool pme_enabled() const;
    // The names under which handlers are registered, by vector.
    std::vector<std::string> interrupt_names() const;

    unsigned enabled_vfs() const;
    unsigned registered_vfs() const;
    // Runs an operation through the registered virtual function `through`, whichever function the arguments name.
    // VMK_NOT_FOUND when that one is not registered.
    vmk_Status vf_operation(vmk_NetPTOp operation, void* arguments, unsigned through = 0);

private:
    void remove_children();

    Slot& slot_;
};

} // namespace kernel
