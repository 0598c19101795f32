// PCI functions: their slots, configuration space, BARs and virtual functions.
#include "vmk/pci.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/pci_header.h"
#include "platform/kernel/slot.h"

#include <algorithm>
#include <cinttypes>

using namespace kernel;

namespace {

// A register's address holds the slot, the BAR and the offset. No processor can follow it as a pointer.
constexpr vmk_VA register_space = vmk_VA{0x4d} << 56;
// Each BAR gets a window of 4 GiB, so the low 32 bits of an address are the offset in the BAR and
// no carry reaches the window number.
constexpr unsigned bar_shift = 32;
// Must not be less than VMK_PCI_NUM_BARS, or the windows of neighbouring slots would overlap.
constexpr unsigned bars_per_slot = 8;

constexpr vmk_MA bar_memory_start = 0x200'0000'0000;

// Slot 2, BAR 3 is window 2 * 8 + 3 = 19, which gives 0x1300000000. Register addresses and the
// reported machine addresses add the same offset to different bases.
uint64_t bar_offset(const Slot& slot, unsigned bar)
{
    return (uint64_t{slot.number} * bars_per_slot + bar) << bar_shift;
}

struct Register {
    PciDevice& function;
    unsigned bar;
    uint32_t offset;
};

// Undoes bar_offset(): the window number divided by 8 gives the slot, and the remainder the BAR.
Register register_at(vmk_VA address, unsigned width)
{
    const uint64_t window = (address - register_space) >> bar_shift;
    const Slot* slot = slot_numbered(window / bars_per_slot);
    const unsigned bar = window % bars_per_slot;
    const auto offset = static_cast<uint32_t>(address);
    // The BAR number is tested before it indexes the array. An unmapped BAR has size 0, so the one
    // comparison rejects both unmapped and overlong accesses: with a size of 0x1000, 4 bytes at
    // 0xffc pass and at 0xffd stop the run.
    if (!slot || bar >= VMK_PCI_NUM_BARS ||
        uint64_t{offset} + width > slot->mapped_bar_sizes[bar].load(std::memory_order_relaxed))
        stop("register access of %u bytes at %#" PRIxPTR ", outside every mapped BAR", width, address);
    return {*slot->function, bar, offset};
}

template <typename Value>
Value read_register(vmk_VA address)
{
    const Register target = register_at(address, sizeof(Value));
    return static_cast<Value>(target.function.read_bar(target.bar, target.offset, sizeof(Value)));
}

template <typename Value>
void write_register(vmk_VA address, Value value)
{
    const Register target = register_at(address, sizeof value);
    target.function.write_bar(target.bar, target.offset, sizeof value, value);
}

// The width doubles as a byte count, so 4 bytes at offset 6 are refused and 2 bytes there are
// accepted. Testing `known` first keeps a width of 0 away from the remainder.
bool is_config_access(vmk_PCIConfigAccess width, uint16_t offset)
{
    const bool known =
        width == VMK_PCI_CONFIG_ACCESS_8 || width == VMK_PCI_CONFIG_ACCESS_16 || width == VMK_PCI_CONFIG_ACCESS_32;
    return known && offset < VMK_PCI_CONFIG_SPACE_SIZE && offset % width == 0;
}

// The default argument is evaluated where set_pme() is called, so injected failures and stop
// messages carry the name of the public call.
vmk_Status set_pme(vmk_PCIDevice device, bool enabled, const char* call = __builtin_FUNCTION())
{
    if (const vmk_Status status = injected_failure(call))
        return status;
    physical_slot(device, call).pme_enabled = enabled;
    return VMK_OK;
}

} // namespace

// The address is asked for once, here, and kept. The port is named after the number, such as
// vmnic2 for slot 2.
Slot::Slot(PciDevice& plugged, unsigned slot_number)
    : number(slot_number), function(&plugged), address(plugged.address()), port("vmnic" + std::to_string(slot_number))
{
    // The slot and the function point at each other. Whichever is destroyed first clears the
    // other's pointer, so neither destructor follows a dead one.
    if (std::exchange(plugged.slot_, this))
        stop("a function is plugged twice");
}

Slot::~Slot()
{
    if (function)
        function->slot_ = nullptr;
}

// Null means either a number out of range or an empty slot. The number is 64 bits wide because
// register_at() derives it from an arbitrary address.
Slot* kernel::slot_numbered(uint64_t number)
{
    return number < max_slots ? machine().slots[number].get() : nullptr;
}

Slot& kernel::physical_slot(vmk_PCIDevice device, const char* call)
{
    // A virtual function's handle refers to the same slot, so only the handle's own address tells
    // the physical function apart.
    if (!device || device != &device->slot.pci)
        stop("%s: the handle is not a physical function's", call);
    return device->slot;
}

PciDevice::~PciDevice()
{
    if (!slot_)
        return;
    if (slot_->driver)
        stop("the function %s is destroyed while a driver is attached", slot_->device.name().c_str());
    slot_->function = nullptr;
}

BusSpace& PciDevice::bus() const
{
    if (!slot_)
        stop("DMA by a function that is not plugged");
    return slot_->bus;
}

void PciDevice::dma_read(vmk_IOA address, void* data, size_t size) const
{
    bus().read(address, data, size);
}

void PciDevice::dma_write(vmk_IOA address, const void* data, size_t size)
{
    bus().write(address, data, size);
}

// Unlike the DMA calls, this answers false for a function that is not plugged instead of stopping
// the run.
bool PciDevice::is_mapped(vmk_IOA address, size_t size) const
{
    return slot_ && slot_->bus.is_mapped(address, size);
}

vmk_Status vmk_PCIQueryDeviceID(vmk_PCIDevice device, vmk_PCIDeviceID* id)
{
    if (const vmk_Status status = injected_failure())
        return status;
    PciDevice& function = *physical_slot(device, __func__).function;
    // Each id is a 16-bit read. The word at `revision` carries the revision in its low byte and
    // the programming interface in its high byte: revision 0x01 and interface 0x02 give 0x0201.
    const auto word = [&](unsigned offset) {
        return static_cast<uint16_t>(function.read_config(offset, sizeof(uint16_t)));
    };
    *id = {.vendorID = word(pci_header::vendor_id),
           .deviceID = word(pci_header::device_id),
           .subVendorID = word(pci_header::subsystem_vendor_id),
           .subDeviceID = word(pci_header::subsystem_id),
           .classCode = word(pci_header::device_class),
           .progIFRevID = word(pci_header::revision)};
    return VMK_OK;
}

vmk_Status vmk_PCIQueryDeviceAddr(vmk_PCIDevice device, vmk_PCIDeviceAddr* address)
{
    if (const vmk_Status status = injected_failure())
        return status;
    *address = physical_slot(device, __func__).address;
    return VMK_OK;
}

vmk_Status vmk_PCIReadConfig(vmk_PCIDevice device, vmk_PCIConfigAccess width, uint16_t offset, uint32_t* value)
{
    if (const vmk_Status status = injected_failure())
        return status;
    if (!is_config_access(width, offset))
        return VMK_BAD_PARAM;
    *value = physical_slot(device, __func__).function->read_config(offset, width);
    return VMK_OK;
}

vmk_Status vmk_PCIWriteConfig(vmk_PCIDevice device, vmk_PCIConfigAccess width, uint16_t offset, uint32_t value)
{
    if (const vmk_Status status = injected_failure())
        return status;
    if (!is_config_access(width, offset))
        return VMK_BAD_PARAM;
    physical_slot(device, __func__).function->write_config(offset, width, value);
    return VMK_OK;
}

vmk_Status vmk_PCIEnablePME(vmk_PCIDevice device)
{
    return set_pme(device, true);
}

vmk_Status vmk_PCIDisablePME(vmk_PCIDevice device)
{
    return set_pme(device, false);
}

vmk_Status vmk_PCIQueryIOResources(vmk_PCIDevice device, vmk_PCIResource resources[VMK_PCI_NUM_BARS])
{
    if (const vmk_Status status = injected_failure())
        return status;
    const Slot& slot = physical_slot(device, __func__);
    for (unsigned bar = 0; bar < VMK_PCI_NUM_BARS; ++bar) {
        // A size of 0 marks a BAR that the function lacks, and its start is then reported as 0
        // too.
        const uint32_t size = slot.function->bar_size(bar);
        resources[bar] = {.start = size != 0 ? bar_memory_start + bar_offset(slot, bar) : 0, .size = size};
    }
    return VMK_OK;
}

vmk_Status vmk_PCIMapIOResource(vmk_PCIDevice device, uint32_t bar, vmk_VA* address, size_t* length)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    Slot& slot = physical_slot(device, __func__);
    // A BAR number out of range is treated as size 0, so the function is never asked about it and
    // the caller gets VMK_NOT_FOUND.
    const uint32_t size = bar < VMK_PCI_NUM_BARS ? slot.function->bar_size(bar) : 0;
    if (size == 0)
        return VMK_NOT_FOUND;
    // The exchange tests and claims in one step, so of two threads mapping the same BAR only one
    // sees 0 and succeeds. The stored size is also what opens the window to register_at().
    if (slot.mapped_bar_sizes[bar].exchange(size) != 0)
        return VMK_EXISTS;
    ledger().acquired(Resource::bar_mapping);
    *address = register_space + bar_offset(slot, bar);
    *length = size;
    return VMK_OK;
}

void vmk_PCIUnmapIOResource(vmk_PCIDevice device, uint32_t bar)
{
    // Setting the size back to 0 makes later register accesses to this BAR stop the run. A second
    // unmap finds 0 and stops as well.
    if (bar >= VMK_PCI_NUM_BARS || physical_slot(device, __func__).mapped_bar_sizes[bar].exchange(0) == 0)
        stop("%s: BAR %u is not mapped", __func__, bar);
    ledger().released(Resource::bar_mapping);
}

// clang-format off
uint8_t vmk_MmioRead8(vmk_VA address) { return read_register<uint8_t>(address); }
uint16_t vmk_MmioRead16(vmk_VA address) { return read_register<uint16_t>(address); }
uint32_t vmk_MmioRead32(vmk_VA address) { return read_register<uint32_t>(address); }
// The type of `value` selects the template instance, and with it the width that is checked and
// passed to the function.
void vmk_MmioWrite8(vmk_VA address, uint8_t value) { write_register(address, value); }
void vmk_MmioWrite16(vmk_VA address, uint16_t value) { write_register(address, value); }
void vmk_MmioWrite32(vmk_VA address, uint32_t value) { write_register(address, value); }
// clang-format on

vmk_Status vmk_PCIEnableVFs(vmk_PCIDevice pf, uint16_t* count)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    Slot& slot = physical_slot(pf, __func__);
    if (!slot.vfs.empty())
        return VMK_EXISTS;
    // The request is capped by the device's limit, and the function may grant fewer still. `count`
    // is changed only on success, to the number enabled.
    const unsigned wanted = std::min<unsigned>(*count, slot.device.limits.vfs);
    const unsigned enabled = wanted != 0 ? slot.function->enable_vfs(wanted) : 0;
    if (enabled == 0)
        return VMK_NOT_SUPPORTED;

    // The list is filled in one go from empty, so no handle from vmk_PCIGetVFPCIDevice points into
    // it while it grows.
    while (slot.vfs.size() < enabled)
        slot.vfs.push_back({slot});
    // The ledger counts the whole set as one resource, matched by the single release in
    // vmk_PCIDisableVFs.
    ledger().acquired(Resource::enabled_vfs);
    *count = enabled;
    return VMK_OK;
}

vmk_Status vmk_PCIDisableVFs(vmk_PCIDevice pf)
{
    if (const vmk_Status status = injected_failure())
        return status;
    Slot& slot = physical_slot(pf, __func__);
    if (slot.vfs.empty())
        return VMK_NOT_FOUND;
    // Clearing the list destroys the handles, so it has to wait until no virtual function is
    // registered.
    if (slot.device.registered_vfs() != 0)
        return VMK_BUSY;
    slot.function->disable_vfs();
    slot.vfs.clear();
    ledger().released(Resource::enabled_vfs);
    return VMK_OK;
}

// The handle points into the slot's list and is valid until vmk_PCIDisableVFs clears it.
vmk_Status vmk_PCIGetVFPCIDevice(vmk_PCIDevice pf, uint16_t index, vmk_PCIDevice* vf)
{
    if (const vmk_Status status = injected_failure())
        return status;
    Slot& slot = physical_slot(pf, __func__);
    if (index >= slot.vfs.size())
        return VMK_NOT_FOUND;
    *vf = &slot.vfs[index];
    return VMK_OK;
}

vmk_Status vmk_PCIRegisterVF(vmk_PCIDevice vf, vmk_PCIDevice pf, vmk_Driver driver, const vmk_PCIVFDeviceOps* ops)
{
    ledger().live(driver, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    // The physical function's own handle refers to the same slot and would pass the slot
    // comparison, so it is excluded first.
    if (vf == pf || &vf->slot != &physical_slot(pf, __func__) || !ops)
        return VMK_BAD_PARAM;
    if (vf->vf_ops)
        return VMK_EXISTS;
    // Only the pointer is kept, so the table must outlive the registration. A non-null pointer is
    // also what marks the function as registered.
    vf->vf_ops = ops;
    ledger().acquired(Resource::registered_vf);
    return VMK_OK;
}

vmk_Status vmk_PCIUnregisterVF(vmk_PCIDevice vf)
{
    if (const vmk_Status status = injected_failure())
        return status;
    // The exchange ends the registration and reports whether there was one, so a second call gets
    // VMK_NOT_FOUND and the ledger is not released twice.
    if (!std::exchange(vf->vf_ops, nullptr))
        return VMK_NOT_FOUND;
    vf->vf_operations = nullptr;
    ledger().released(Resource::registered_vf);
    return VMK_OK;
}

// Replaces the callback from an earlier call. It stays set until vmk_PCIUnregisterVF clears it.
void vmk_PCISetVFPrivateData(vmk_PCIDevice vf, vmk_NetPTOpsCB operations)
{
    vf->vf_operations = operations;
}
