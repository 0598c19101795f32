// The toy driver, and the things that tests acquire in its name.
#include "tests/platform/toy_host.h"

namespace {

constexpr uint32_t pool_pages = 64;
constexpr size_t heap_bytes = 0x10000;

// Kept from init() for cleanup(), which needs it to unregister the driver.
vmk_Driver driver;

// The driver's callbacks get no ToyHost, so the handles go into its static members. Two hosts
// alive at once would overwrite each other's.
vmk_Status attach(vmk_Device device)
{
    void* data = nullptr;
    vmk_DeviceGetRegistrationData(device, &data);
    ToyHost::device = device;
    ToyHost::pci = static_cast<vmk_PCIDevice>(data);
    return VMK_OK;
}

vmk_Status do_nothing(vmk_Device)
{
    return VMK_OK;
}

int init()
{
    // Static so that the pointer handed over at registration stays valid after init() returns.
    static constexpr vmk_DriverOps operations{attach, do_nothing, do_nothing, do_nothing, do_nothing};
    const vmk_ModuleInfo info{};
    vmk_ModuleID module = 0;
    EXPECT_EQ(vmk_ModuleDeclare(&info, &module), VMK_OK);
    // The pool comes first because the heap draws its memory from it, and the driver is registered
    // last, when both exist.
    const vmk_MemPoolProps pool{.type = VMK_MEM_POOL_LEAF, .limitPages = pool_pages};
    EXPECT_EQ(vmk_MemPoolCreate(&pool, &ToyHost::pool), VMK_OK);
    const vmk_HeapCreateProps heap{.type = VMK_HEAP_TYPE_MEMPOOL, .max = heap_bytes, .memPool = ToyHost::pool};
    EXPECT_EQ(vmk_HeapCreate(&heap, &ToyHost::heap), VMK_OK);
    const vmk_DriverProps properties{.module = module, .name = {"toy"}, .ops = &operations};
    return vmk_DriverRegister(&properties, &driver);
}

void cleanup()
{
    // Undoes init() in reverse: the heap must go before the pool that feeds it.
    vmk_DriverUnregister(driver);
    vmk_HeapDestroy(ToyHost::heap);
    vmk_MemPoolDestroy(ToyHost::pool);
}

} // namespace

ToyHost::ToyHost(kernel::Time time) : kernel(time)
{
    // The function was already plugged in when the members were initialised. The driver has to be
    // loaded before the device is brought up, so that attach() can fill in device and pci.
    EXPECT_EQ(kernel.load("toy", {init, cleanup}), VMK_OK);
    EXPECT_EQ(plugged.bring_up(), VMK_OK);
}

// Each call makes a new lock that nothing here destroys, which the leak test counts on.
vmk_Lock ToyHost::spinlock()
{
    const vmk_SpinlockCreateProps properties{.heap = heap, .name = {"toy"}};
    vmk_Lock lock = nullptr;
    EXPECT_EQ(vmk_SpinlockCreate(&properties, &lock), VMK_OK);
    return lock;
}

// Returns null when the mask is refused and reports no failure, because one test expects just
// that.
vmk_DMAEngine ToyHost::engine(uint64_t address_mask)
{
    const vmk_DMAEngineProps properties{.device = device, .addressMask = address_mask};
    vmk_DMAEngine made = nullptr;
    vmk_DMAEngineCreate(&properties, &made);
    return made;
}

DmaPage ToyHost::dma_page(vmk_DMADirection direction)
{
    const vmk_MemPoolAllocProps anywhere{};
    DmaPage page{};
    void* bytes = nullptr;
    EXPECT_EQ(vmk_MemPoolAlloc(pool, &anywhere, 1, &page.pages), VMK_OK);
    EXPECT_EQ(vmk_Map(0, &page.pages, &bytes), VMK_OK);
    page.bytes = static_cast<uint8_t*>(bytes);
    const vmk_MA address = page.pages.startMPN << VMK_PAGE_SHIFT;
    // Every page gets an engine of its own. The mapping stays until the caller undoes it, and the
    // pages can't be freed before then.
    EXPECT_EQ(vmk_DMAMapElem(engine(), direction, address, VMK_PAGE_SIZE, &page.bus_address), VMK_OK);
    return page;
}

vmk_WorldID ToyHost::world(std::function<void()>& body)
{
    // The kernel takes a plain function pointer, so this captures nothing and finds the body
    // through the data pointer.
    const auto start = [](void* data) {
        (*static_cast<std::function<void()>*>(data))();
        return VMK_OK;
    };
    const vmk_WorldProps properties{.name = "toy", .startFunction = start, .data = &body, .heap = heap};
    vmk_WorldID id = VMK_INVALID_WORLD_ID;
    EXPECT_EQ(vmk_WorldCreate(&properties, &id), VMK_OK);
    return id;
}
