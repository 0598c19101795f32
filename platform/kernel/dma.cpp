// Scatter-gather arrays and DMA engines.
#include "vmk/dma.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"

#include <bit>

using namespace kernel;

// Lets a driver describe memory to a device and map it for DMA. A scatter-gather array starts with
// the machine address of its memory; mapping it through an engine replaces that with a bus
// address, and unmapping puts it back. Array and single-element calls share the same mapping and
// unmapping code, which also keeps the ledger's count of live mappings. An engine brings the bus
// of its slot and the address mask that limits what it reaches.
struct vmk_SgOpsRecord {
    static constexpr auto kind = Resource::sg_handle;
};

struct vmk_DMAEngineRecord {
    static constexpr auto kind = Resource::dma_engine;
    BusSpace& bus;
    uint64_t address_mask;
};

namespace {

// Pool ranges are contiguous, so one element is all that an array ever needs.
struct SgArray : vmk_SgArray {
    static constexpr auto kind = Resource::sg_array;

    // The base points at this object's own element, so the array must stay where it was built: a
    // copy would point into the original.
    SgArray(vmk_MA address, uint32_t length)
        : vmk_SgArray{1, &element}, element{address, length}, machine_address(address)
    {
    }

    vmk_SgElem element;
    // Kept apart because element.addr holds the bus address while the array is mapped.
    const vmk_MA machine_address;
    bool mapped = false;
};

SgArray& array_of(vmk_SgArray* array, const char* call)
{
    return ledger().get<SgArray>(array, call);
}

// Writes bus_address only on success, so a failed mapping leaves the caller's value alone.
vmk_Status map(const vmk_DMAEngineRecord& engine, vmk_DMADirection direction, vmk_MA address, uint32_t length,
               vmk_IOA& bus_address)
{
    // The platform sees to it that a device can reach packets; pool pages are where their driver asked for them.
    const bool packet = PacketPool::holds(address);
    // Compares the last byte, not the end. With a mask of 0xffffffff, address 0xfffff000 and
    // length 0x1000 end at 0xffffffff and pass; a length of 0x1001 is refused.
    if (!packet && address + length - 1 > engine.address_mask)
        return VMK_INVALID_ADDRESS;

    const DmaTarget target =
        packet ? machine().packets.dma_target(address, length) : machine().pages.dma_target(address, length);
    const auto mapped = engine.bus.map(target, length, direction, engine.address_mask == VMK_ADDRESS_MASK_64BIT);
    if (!mapped)
        return VMK_NO_RESOURCES;
    // Counted only once the bus has accepted the mapping; vmk_DMAUnmapElem takes it back.
    ledger().acquired(Resource::dma_mapping);
    bus_address = *mapped;
    return VMK_OK;
}

} // namespace

vmk_Status vmk_SgCreateOpsHandle(vmk_HeapID heap, vmk_SgOpsHandle* handle)
{
    require_heap(heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    *handle = ledger().create<vmk_SgOpsRecord>();
    return VMK_OK;
}

void vmk_SgDestroyOpsHandle(vmk_SgOpsHandle handle)
{
    ledger().destroy(handle, __func__);
}

vmk_Status vmk_SgAllocWithInit(vmk_SgOpsHandle handle, vmk_SgArray** array, void* address, size_t size)
{
    ledger().live(handle, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    vmk_MA machine_address = 0;
    if (const vmk_Status status = vmk_VA2MA(address, &machine_address))
        return status;
    *array = ledger().create<SgArray>(machine_address, static_cast<uint32_t>(size));
    return VMK_OK;
}

void vmk_SgFree(vmk_SgOpsHandle handle, vmk_SgArray* array)
{
    ledger().live(handle, __func__);
    // Freeing a mapped array would lose the bus address that is needed to unmap it.
    if (array_of(array, __func__).mapped)
        stop("%s: the array is still mapped for a device", __func__);
    ledger().erase(array, SgArray::kind, __func__);
}

vmk_Status vmk_DMAEngineCreate(const vmk_DMAEngineProps* properties, vmk_DMAEngine* engine)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (properties->addressMask < VMK_ADDRESS_MASK_32BIT)
        return VMK_BAD_PARAM;
    Slot& slot = properties->device->slot;
    // The width is that of the highest set bit: a mask of 0xffffffff counts as 32 and passes a
    // limit of 32, while a full 64-bit mask does not.
    if (static_cast<unsigned>(std::bit_width(properties->addressMask)) > slot.device.limits.dma_bits)
        return VMK_NOT_SUPPORTED;
    *engine = ledger().create<vmk_DMAEngineRecord>(slot.bus, properties->addressMask);
    return VMK_OK;
}

void vmk_DMAEngineDestroy(vmk_DMAEngine engine)
{
    ledger().destroy(engine, __func__);
}

vmk_Status vmk_DMAMapSg(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_SgArray* handle)
{
    SgArray& array = array_of(handle, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    // A second mapping would overwrite the bus address of the first.
    if (array.mapped)
        return VMK_EXISTS;
    // The element's address is the output here; the input is the saved machine address.
    const vmk_Status status = map(ledger().live(engine, __func__), direction, array.machine_address,
                                  array.element.length, array.element.addr);
    array.mapped = status == VMK_OK;
    return status;
}

void vmk_DMAUnmapSg(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_SgArray* handle)
{
    SgArray& array = array_of(handle, __func__);
    vmk_DMAUnmapElem(&ledger().live(engine, __func__), direction, array.element.addr, array.element.length);
    // Restored only after the unmap, which still needs the bus address.
    array.element.addr = array.machine_address;
    array.mapped = false;
}

vmk_Status vmk_DMAMapElem(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_MA address, uint32_t length,
                          vmk_IOA* busAddress)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    return map(*engine, direction, address, length, *busAddress);
}

void vmk_DMAUnmapElem(vmk_DMAEngine engine, vmk_DMADirection direction, vmk_IOA busAddress, uint32_t length)
{
    engine->bus.unmap(busAddress, length, direction);
    ledger().released(Resource::dma_mapping);
}
