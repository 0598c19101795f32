// What the kernel catches: leaks, misuse and stray DMA. Also its injected failures and module parameters.
#include "tests/platform/toy_host.h"

#include <gmock/gmock.h>

using testing::ElementsAre;

namespace {

constexpr size_t block_size = 40;
constexpr uint32_t pattern = 0x11223344;

// Looks only at the packet's first scatter-gather element, so callers must map no more bytes than
// that element holds.
vmk_MA address_of(const vmk_PktHandle* packet)
{
    return vmk_PktSgElemGet(packet, 0)->addr;
}

// Maps the same memory twice and unmaps the first mapping in between. The page is therefore still
// reachable through second when the write goes through first. The write must stop the run all the
// same, so this passes only if a released bus address isn't handed straight back for the new
// mapping.
void write_after_unmap(ToyHost& host)
{
    const vmk_DMAEngine engine = host.engine();
    vmk_PktHandle* packet = kernel::make_packet({.bytes = std::vector<uint8_t>(block_size)});
    vmk_IOA first = 0;
    vmk_IOA second = 0;
    vmk_DMAMapElem(engine, VMK_DMA_DIRECTION_TO_MEMORY, address_of(packet), block_size, &first);
    vmk_DMAUnmapElem(engine, VMK_DMA_DIRECTION_TO_MEMORY, first, block_size);
    vmk_DMAMapElem(engine, VMK_DMA_DIRECTION_TO_MEMORY, address_of(packet), block_size, &second);
    host.function.dma_write(first, pattern);
}

// The variables that the toy module's parameters are written into. They live at namespace scope
// because declare_parameters takes no argument through which a test could pass them.
struct Parameters {
    bool flag = true;
    uint32_t mask = 0;
    int32_t entries[2] = {};
    // Counts the values given, not those stored: "list=-2,30,7" leaves 3 here though entries holds
    // two. Don't use it as a bound for entries without a check.
    uint32_t count = 0;
} parameters;

int declare_parameters()
{
    // Runs on every load, before the kernel gets the pointers, so nothing that an earlier load
    // wrote carries over. The flag starts as true, which makes "flag=0" a visible change.
    parameters = {};
    const vmk_ModuleParam table[] = {
        {"flag", VMK_MODULE_PARAM_BOOL, &parameters.flag},
        {"mask", VMK_MODULE_PARAM_UINT, &parameters.mask},
        {"list", VMK_MODULE_PARAM_INT_ARRAY, parameters.entries, "", std::size(parameters.entries), &parameters.count},
    };
    const vmk_ModuleInfo info{.params = table, .numParams = std::size(table)};
    vmk_ModuleID module = 0;
    // A refused parameter shows up as a failed declaration, and returning that status is what
    // makes the whole load fail.
    return vmk_ModuleDeclare(&info, &module);
}

} // namespace

TEST(KernelResources, LeakShowsAtUnload)
{
    // Declared before the host and so destroyed after it, because the world runs this object by
    // address until the kernel has shut down.
    std::function<void()> body = [] { vmk_WorldWait(VMK_EVENT_NONE, nullptr, VMK_TIMEOUT_UNLIMITED_MS, "death"); };
    ToyHost host;
    // A block that is freed again must not be counted. Only the next allocation leaks, hence "heap
    // block: 1" below.
    vmk_HeapFree(host.heap, vmk_HeapAlloc(host.heap, block_size));
    vmk_HeapAlloc(host.heap, block_size);
    host.spinlock();
    host.spinlock();
    host.world(body);
    kernel::make_packet({});

    EXPECT_EQ(host.kernel.unload("toy"), VMK_OK);

    EXPECT_EQ(host.kernel.leaks(), "world: 1, heap block: 1, spinlock: 2, packet: 1");
}

TEST(KernelResources, CleanModuleLeavesNothing)
{
    ToyHost host;
    // These are the three things that init() makes and cleanup() gives back. They show as leaks as
    // long as the module is loaded.
    EXPECT_EQ(host.kernel.leaks(), "memory pool: 1, heap: 1, driver: 1");
    // The host's destructor shuts the kernel down once more, so a second call has to be harmless.
    EXPECT_EQ(host.kernel.shut_down(), "");
    EXPECT_FALSE(host.plugged.attached());
}

TEST(KernelResources, NthCallFails)
{
    ToyHost host;
    // Writes one character for each of four allocations, '+' for a block and '-' for a failure.
    // The blocks are left to the heap.
    const auto allocations = [&] {
        std::string results;
        for (int i = 0; i < 4; ++i)
            results += vmk_HeapAlloc(host.heap, block_size) ? '+' : '-';
        return results;
    };

    // Fails two calls in a row from the second one on, so calls 2 and 3 fail and 1 and 4 succeed.
    host.kernel.faults().fail("vmk_HeapAlloc", 2, 2);
    EXPECT_EQ(allocations(), "+--+");

    // A query acquires nothing, and a spinlock does.
    host.kernel.faults().clear();
    // Counts acquisitions of every kind together. The spinlock is the first and the first heap
    // block the second, so the second heap block is the third and fails: "+-++". If the query
    // counted too, the result would be "-+++".
    host.kernel.faults().fail_acquisition(3);
    vmk_PCIDeviceAddr address;
    EXPECT_EQ(vmk_PCIQueryDeviceAddr(host.pci, &address), VMK_OK);
    host.spinlock();
    // Only one acquisition has been made, so the armed fault must not report itself yet.
    EXPECT_EQ(host.kernel.faults().fired(), "");
    EXPECT_EQ(allocations(), "+-++");
    EXPECT_EQ(host.kernel.faults().fired(), "vmk_HeapAlloc");

    // The last argument picks the status that the failing call returns.
    host.kernel.faults().fail("vmk_PCIEnablePME", 1, 1, VMK_BUSY);
    EXPECT_EQ(vmk_PCIEnablePME(host.pci), VMK_BUSY);
}

TEST(KernelResources, ModuleParametersAreReadOrRefused)
{
    kernel::Kernel kernel;
    const kernel::ModuleEntries module{declare_parameters, [] {}};
    // Each string breaks one rule: a flag other than 0 or 1, a negative unsigned, a value one
    // above the 32-bit maximum, an empty list item, an empty list, trailing characters, a missing
    // value and a name that the table lacks.
    for (const char* bad :
         {"flag=2", "mask=-1", "mask=0x100000000", "list=1,,2", "list=", "mask=1x", "mask", "other=1"}) {
        EXPECT_EQ(kernel.load("toy", module, {bad}), VMK_FAILURE) << bad;
        EXPECT_TRUE(kernel.log().contains(std::string{"\""} + bad + "\""));
    }

    // Hexadecimal is accepted. The list has one value more than the array has room for, and the
    // load still succeeds with the surplus dropped.
    ASSERT_EQ(kernel.load("toy", module, {"flag=0", "mask=0x1217", "list=-2,30,7"}), VMK_OK);
    EXPECT_FALSE(parameters.flag);
    EXPECT_EQ(parameters.mask, 0x1217);
    EXPECT_THAT(parameters.entries, ElementsAre(-2, 30));
    EXPECT_EQ(parameters.count, 3);
    // The module is still loaded from the call above, so the same name is refused.
    EXPECT_EQ(kernel.load("toy", module), VMK_EXISTS);
    EXPECT_EQ(kernel.load("./absent.so"), VMK_NOT_FOUND);
}

TEST(KernelDma, DeviceReachesMemoryByBusAddressOnly)
{
    ToyHost host;
    const DmaPage page = host.dma_page(VMK_DMA_DIRECTION_BIDIRECTIONAL);

    // Writes at offset 4 rather than 0, so a device access that ignored the offset within the page
    // would be noticed.
    host.function.dma_write(page.bus_address + sizeof pattern, pattern);

    // The value 0x11223344 lands in memory with its lowest byte first.
    EXPECT_THAT(std::vector(page.bytes + 4, page.bytes + 8), ElementsAre(0x44, 0x33, 0x22, 0x11));
    EXPECT_EQ(host.function.dma_read<uint32_t>(page.bus_address + sizeof pattern), pattern);
    EXPECT_TRUE(host.function.is_mapped(page.bus_address, VMK_PAGE_SIZE));
    // None of the addresses that a driver could mistake for the bus address may work: the CPU's
    // pointer, the machine address, the bus address cut to 32 bits, the next page and zero. The
    // cut address differs from the real one only if bus addresses lie above 4 GB, so the test
    // relies on that too.
    for (const vmk_IOA other : {reinterpret_cast<vmk_IOA>(page.bytes), page.pages.startMPN << VMK_PAGE_SHIFT,
                                page.bus_address & UINT32_MAX, page.bus_address + VMK_PAGE_SIZE, vmk_IOA{0}})
        EXPECT_FALSE(host.function.is_mapped(other, 1)) << std::hex << other;
}

TEST(KernelDma, NarrowEngineTakesPacketsAndLowPagesOnly)
{
    ToyHost host;
    // Must be set before an engine is made, since it decides which address masks are accepted.
    host.plugged.limits.dma_bits = 32;
    EXPECT_EQ(host.engine(VMK_ADDRESS_MASK_64BIT), nullptr);
    const vmk_DMAEngine engine = host.engine(VMK_ADDRESS_MASK_32BIT);
    // A failed mapping leaves bus_address at its starting value of UINT64_MAX, so both a refusal
    // and an address beyond 32 bits come back as false.
    const auto map = [&](vmk_MA address) {
        vmk_IOA bus_address = UINT64_MAX;
        vmk_DMAMapElem(engine, VMK_DMA_DIRECTION_TO_MEMORY, address, block_size, &bus_address);
        return bus_address <= UINT32_MAX;
    };
    const auto page_in = [&](vmk_PhysRange region) {
        const vmk_MemPoolAllocProps properties{.physRange = region};
        vmk_MpnRange pages{};
        vmk_MemPoolAlloc(host.pool, &properties, 1, &pages);
        return pages.startMPN << VMK_PAGE_SHIFT;
    };

    EXPECT_TRUE(map(address_of(kernel::make_packet({.bytes = std::vector<uint8_t>(block_size)}))));
    EXPECT_TRUE(map(page_in(VMK_PHYS_ADDR_BELOW_4GB)));
    // Holds only because the pool places unrestricted pages where a 32-bit engine can't reach
    // them. A driver that forgets to ask for low memory thus fails in tests.
    EXPECT_FALSE(map(page_in(VMK_PHYS_ADDR_ANY)));
}

TEST(KernelDmaDeathTest, StrayAccessStopsTheRun)
{
    constexpr auto to_memory = VMK_DMA_DIRECTION_TO_MEMORY;
    EXPECT_STOP(write_after_unmap(host), "DMA write of 4 bytes at the unmapped address");
    // Four bytes written two bytes before the end of the page: the first half is mapped and the
    // second is not.
    EXPECT_STOP(host.function.dma_write(host.dma_page(to_memory).bus_address + VMK_PAGE_SIZE - 2, pattern), "unmapped");
    EXPECT_STOP(host.function.dma_read<uint32_t>(host.dma_page(to_memory).bus_address), "the other direction");
    // The CPU's mapping is removed first, so the device's mapping is the only thing left that
    // forbids freeing the page.
    EXPECT_STOP(const DmaPage page = host.dma_page(to_memory); vmk_Unmap(page.bytes);
                vmk_MemPoolFree(&page.pages), "still mapped for a device");
}

TEST(KernelMisuseDeathTest, BrokenRuleStopsTheRun)
{
    EXPECT_STOP(vmk_SpinlockLock(host.spinlock()); vmk_WorldSleep(1), "a spinlock is held");
    EXPECT_STOP(const vmk_Lock lock = host.spinlock(); vmk_SpinlockLock(lock); vmk_SpinlockDestroy(lock), "is held");
    EXPECT_STOP(const vmk_Lock lock = host.spinlock(); vmk_SpinlockLock(lock); vmk_SpinlockLock(lock), "already holds");
    EXPECT_STOP(void* block = vmk_HeapAlloc(host.heap, 1); vmk_HeapFree(host.heap, block);
                vmk_HeapFree(host.heap, block), "no live heap block");
    EXPECT_STOP(vmk_PktHandle* packet = kernel::make_packet({}); vmk_PktRelease(packet);
                vmk_PktRelease(packet), "no live packet");
    // A misspelt name would otherwise arm a fault that never strikes, and a test of error handling
    // would pass without testing anything.
    EXPECT_STOP(host.kernel.faults().fail("vmk_HeapAllocate"), "no platform call named");
}
