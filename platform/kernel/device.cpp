// The device layer: drivers, the life of a device, and the logical bus.
#include "platform/kernel/device.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"
#include "vmk/text.h"

#include <algorithm>

using namespace kernel;

// Takes a plugged function through its driver's life and answers the calls that the driver makes
// meanwhile. The Device methods choose a driver, run its operations through call_driver and record
// the outcome in the Slot; the vmk_ functions below are the driver's side and change the same
// Slot, the machine's driver list and the ledger. Attaching comes first, because call_driver finds
// no driver before that, and starting, scanning and the uplink follow. Taking down runs the other
// way: the uplink goes quiet, the children are removed, and only then does the driver detach.
struct vmk_BusTypeRecord {
    static constexpr auto kind = Resource::bus_type;
};

namespace {

// Owns the characters that a driver holds as a bus address, so the text must stay unchanged until
// the address is freed.
struct BusAddress {
    static constexpr auto kind = Resource::bus_address;
    std::string text;
};

// An empty name matches the first driver in the list. The result is nullptr when nothing matches,
// which call_driver later turns into VMK_NOT_FOUND.
vmk_Driver driver_named(const std::string& name)
{
    for (const vmk_Driver driver : machine().drivers) {
        if (name.empty() || text_of(driver->properties.name) == name)
            return driver;
    }
    return nullptr;
}

// The operation is a pointer to a member of vmk_DriverOps, so one function serves attaching,
// starting, scanning, quiescing and detaching.
vmk_Status call_driver(Slot& slot, vmk_Status (*vmk_DriverOps::*operation)(vmk_Device))
{
    if (!slot.driver)
        return VMK_NOT_FOUND;
    const vmk_Status status = (slot.driver->properties.ops->*operation)(&slot.node);
    // Checked after the operation returns, so it is the state in which the driver leaves the
    // thread that is tested.
    require_may_sleep("the device layer");
    return status;
}

// The default argument is evaluated where give is called, so injected_failure receives the name of
// the vmk_ function and not "give".
vmk_Status give(void* value, void** result, const char* call = __builtin_FUNCTION())
{
    // An injected failure leaves the caller's result untouched.
    if (const vmk_Status status = injected_failure(call))
        return status;
    *result = value;
    return VMK_OK;
}

} // namespace

std::string Device::name() const
{
    const vmk_PCIDeviceAddr& address = slot_.address;
    vmk_Name name;
    vmk_NameFormat(&name, "%04x:%02x:%02x.%x", address.seg, address.bus, address.dev, address.fn);
    return name.string;
}

Uplink& Device::uplink()
{
    return slot_.port.uplink;
}

vmk_Status Device::bring_up(const std::string& driver)
{
    vmk_Status status = attach(driver);
    if (status == VMK_OK)
        status = start();
    if (status == VMK_OK)
        status = scan();
    // A driver need not register an uplink; both uplink steps are then skipped and the result is
    // that of the scan.
    if (status == VMK_OK && uplink().registered())
        status = uplink().associate();
    if (status == VMK_OK && uplink().registered())
        status = uplink().start_io();
    // Runs after a failure too, so the caller sees an idle clock with either result.
    machine().clock.run_until_idle();
    return status;
}

vmk_Status Device::tear_down()
{
    // Nothing to undo counts as success, so a second call does no harm.
    if (!attached())
        return VMK_OK;
    if (uplink().associated()) {
        // Returning here leaves the uplink associated and the driver attached, so the caller can
        // try again later.
        if (const vmk_Status status = uplink().quiesce_io())
            return status;
        uplink().disassociate();
    }
    if (slot_.started)
        quiesce();
    return detach();
}

vmk_Status Device::attach(const std::string& driver)
{
    if (attached())
        return VMK_EXISTS;
    if (!slot_.function)
        return VMK_NOT_FOUND;
    // The driver has to be in the slot before the call, since call_driver reaches the operation
    // through it.
    slot_.driver = driver_named(driver);
    const vmk_Status status = call_driver(slot_, &vmk_DriverOps::attachDevice);
    // Also clears driver data that the driver set before it failed, and makes attached() false
    // again.
    if (status != VMK_OK)
        slot_.release_driver();
    return status;
}

vmk_Status Device::start()
{
    const vmk_Status status = call_driver(slot_, &vmk_DriverOps::startDevice);
    // Only ever sets the flag: when a second start fails, a device that was already started still
    // counts as started.
    slot_.started |= status == VMK_OK;
    return status;
}

vmk_Status Device::scan()
{
    return call_driver(slot_, &vmk_DriverOps::scanDevice);
}

vmk_Status Device::quiesce()
{
    // Cleared before the driver is asked, so the device no longer counts as started even if the
    // driver refuses.
    slot_.started = false;
    return call_driver(slot_, &vmk_DriverOps::quiesceDevice);
}

void Device::remove_children()
{
    for (vmk_PCIDeviceRecord& vf : slot_.vfs) {
        if (vf.vf_ops)
            vf.vf_ops->removeDevice(&vf);
    }
    // A copy, because a driver that unregisters the child in removeDevice erases it from
    // slot_.children during the loop. The order is reversed: children registered as A, B, C are
    // removed as C, B, A.
    const std::vector<LogicalDevice*> children{slot_.children.rbegin(), slot_.children.rend()};
    for (LogicalDevice* child : children)
        child->ops->removeDevice(child);
}

vmk_Status Device::detach()
{
    // Refused before any child is removed, so a busy device stays as it was.
    if (uplink().associated())
        return VMK_BUSY;
    remove_children();
    const vmk_Status status = call_driver(slot_, &vmk_DriverOps::detachDevice);
    if (status == VMK_OK)
        slot_.release_driver();
    return status;
}

// The driver stays attached afterwards; only detach, or a failed attach, releases it.
void Device::forget()
{
    if (slot_.driver)
        slot_.driver->properties.ops->forgetDevice(&slot_.node);
}

bool Device::attached() const
{
    return slot_.driver != nullptr;
}

void* Device::driver_data() const
{
    return slot_.node.driver_data;
}

std::vector<Child> Device::children() const
{
    std::vector<Child> children;
    for (LogicalDevice* child : slot_.children) {
        children.push_back(
            {child, child->identifier, child->bus_address, child->registration_data, child->registering_driver_data});
    }
    return children;
}

bool Device::pme_enabled() const
{
    return slot_.pme_enabled;
}

std::vector<std::string> Device::interrupt_names() const
{
    // Handlers are registered and unregistered under this lock, so the vectors hold still while
    // they are read.
    const Guard guard = machine().scheduler.lock();
    std::vector<std::string> names;
    for (const Vector& vector : slot_.interrupts.vectors) {
        // Vectors without a handler leave no gap: handlers on vectors 0 and 2 give names at
        // positions 0 and 1.
        if (vector.handler)
            names.push_back(text_of(vector.handler->name));
    }
    return names;
}

unsigned Device::enabled_vfs() const
{
    return slot_.vfs.size();
}

unsigned Device::registered_vfs() const
{
    return std::ranges::count_if(slot_.vfs, [](const vmk_PCIDeviceRecord& vf) { return vf.vf_ops != nullptr; });
}

vmk_Status Device::vf_operation(vmk_NetPTOp operation, void* arguments, unsigned through)
{
    if (through >= slot_.vfs.size() || !slot_.vfs[through].vf_operations)
        return VMK_NOT_FOUND;
    const Participation participation{machine().scheduler};
    // The operation gets the driver data of the physical function, not that of the virtual one.
    return slot_.vfs[through].vf_operations(driver_data(), operation, arguments);
}

void Slot::release_driver()
{
    driver = nullptr;
    node.driver_data = nullptr;
    started = false;
}

vmk_Status vmk_DriverRegister(const vmk_DriverProps* properties, vmk_Driver* driver)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    // An empty name must not get in, because driver_named takes it to mean the first driver.
    if (!properties->ops || text_of(properties->name).empty())
        return VMK_BAD_PARAM;
    if (driver_named(text_of(properties->name)))
        return VMK_EXISTS;
    *driver = machine().drivers.emplace_back(ledger().create<vmk_DriverRecord>(*properties));
    return VMK_OK;
}

void vmk_DriverUnregister(vmk_Driver driver)
{
    ledger().live(driver, __func__);
    // A slot keeps a plain pointer to its driver, which would dangle if the record went away while
    // attached.
    for (const auto& slot : machine().slots) {
        if (slot && slot->driver == driver)
            stop("%s: the driver is attached to %s", __func__, slot->device.name().c_str());
    }
    std::erase(machine().drivers, driver);
    ledger().destroy(driver, __func__);
}

vmk_Status vmk_DeviceGetRegistrationData(vmk_Device device, void** data)
{
    return give(device->registration_data, data);
}

vmk_Status vmk_DeviceGetRegisteringDriverData(vmk_Device device, void** data)
{
    return give(device->registering_driver_data, data);
}

vmk_Status vmk_DeviceGetAttachedDriverData(vmk_Device device, void** data)
{
    return give(device->driver_data, data);
}

// On a function's own node this sets what Device::driver_data returns, until release_driver clears
// it.
vmk_Status vmk_DeviceSetAttachedDriverData(vmk_Device device, void* data)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    device->driver_data = data;
    return VMK_OK;
}

// Knows the logical bus alone. Each success creates a new record, which needs its own
// vmk_BusTypeRelease.
vmk_Status vmk_BusTypeFind(const vmk_Name* name, vmk_BusType* type)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (text_of(*name) != VMK_LOGICAL_BUS_NAME)
        return VMK_NOT_FOUND;
    *type = ledger().create<vmk_BusTypeRecord>();
    return VMK_OK;
}

void vmk_BusTypeRelease(vmk_BusType type)
{
    ledger().destroy(type, __func__);
}

vmk_Status vmk_LogicalCreateBusAddress(vmk_Driver driver, vmk_Device parent, uint32_t port, char** address,
                                       uint32_t* length)
{
    ledger().live(driver, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    auto record = std::make_unique<BusAddress>();
    // Port 2 of "0000:3b:00.1" becomes "0000:3b:00.1/2" with a length of 14; the terminating null
    // is not counted.
    record->text = parent->slot.device.name() + "/" + std::to_string(port);
    *address = record->text.data();
    *length = record->text.size();
    // Filed under the address of the characters, since that pointer is all the driver hands back
    // to vmk_LogicalFreeBusAddress. Moving the unique_ptr does not move the text.
    ledger().add(std::move(record), *address);
    return VMK_OK;
}

void vmk_LogicalFreeBusAddress(vmk_Driver, char* address)
{
    ledger().erase(address, BusAddress::kind, __func__);
}

vmk_Status vmk_DeviceRegister(const vmk_DeviceProps* properties, vmk_Device parent, vmk_Device* device)
{
    const vmk_DeviceID& id = *properties->deviceID;
    ledger().live(properties->registeringDriver, __func__);
    ledger().live(id.busType, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    if (!properties->deviceOps)
        return VMK_BAD_PARAM;

    Slot& slot = parent->slot;
    std::unique_ptr<LogicalDevice> child{
        new LogicalDevice{{slot, properties->registrationData, properties->registeringDriverData},
                          {id.busIdentifier, id.busIdentifierLen},
                          {id.busAddress, id.busAddressLen},
                          properties->deviceOps}};
    // Only the bus address has to be unique within the slot; identifiers may repeat. On refusal
    // the unique_ptr frees the child.
    if (std::ranges::count(slot.children, child->bus_address, &LogicalDevice::bus_address) != 0)
        return VMK_EXISTS;
    // For this identifier the registration data must be a vmk_UplinkRegData. The port is connected
    // before the child is listed, so a refusal leaves no child behind.
    if (child->identifier == VMK_UPLINK_DEVICE_IDENTIFIER) {
        if (const vmk_Status status = slot.port.connect(static_cast<vmk_UplinkRegData*>(child->registration_data)))
            return status;
    }
    *device = slot.children.emplace_back(ledger().add(std::move(child)));
    return VMK_OK;
}

vmk_Status vmk_DeviceUnregister(vmk_Device device)
{
    LogicalDevice& child = ledger().get<LogicalDevice>(device, __func__);
    if (const vmk_Status status = injected_failure())
        return status;
    if (child.identifier == VMK_UPLINK_DEVICE_IDENTIFIER)
        child.slot.port.disconnect();
    // Taken off the list while the record still exists, because child.slot is read from it.
    std::erase(child.slot.children, &child);
    ledger().destroy(&child, __func__);
    return VMK_OK;
}
