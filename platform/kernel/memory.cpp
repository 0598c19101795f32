// Memory pools and their pages, and heaps.
#include "platform/kernel/memory.h"

#include "platform/kernel/machine.h"

#include <cinttypes>
#include <cstdlib>
#include <cstring>

using namespace kernel;

namespace {

// Backs pools, page ranges and heaps with ordinary process memory, and gives page ranges machine
// addresses of its own making. Creating a pool or heap puts a record with a byte quota in the
// ledger, and an allocation charges that quota for as long as it exists. Page ranges are also
// entered in `Pages`, whose two maps lead from a machine or kernel address to the range, so that
// mapping, translation and DMA find the same bytes. A range must be unmapped, by the kernel and by
// devices, before it is freed.
constexpr vmk_MA low_memory_start = 0x10'0000;
constexpr vmk_MA high_memory_start = 0x1'0000'0000;
constexpr vmk_MA high_memory_end = 0x100'0000'0000;

constexpr size_t heap_alignment = 16;
// Counted for each block by `vmk_HeapDetermineMaxSize`, while `vmk_HeapAlloc` charges just the
// size asked for.
constexpr size_t heap_block_overhead = 32;
constexpr size_t heap_overhead = VMK_PAGE_SIZE;

} // namespace

namespace kernel {

// Shared by a pool or heap and the allocations charged to it, so a leaked allocation can still
// return its charge after the owner is gone.
struct Quota {
    explicit Quota(size_t bytes) : limit(bytes) {}

    const size_t limit;
    std::atomic<size_t> used = 0;
};

// Memory that is charged to a pool or a heap. It can outlive them, as a leak.
class Allocation {
public:
    // Charges first and tests afterwards, so two threads cannot both pass on the same remaining
    // bytes. A refused size stays charged until the destructor, which therefore subtracts it
    // whether or not there are bytes.
    Allocation(std::shared_ptr<Quota> quota, size_t size, size_t alignment) : quota_(std::move(quota)), size_(size)
    {
        void* memory = nullptr;
        // The second test catches a sum that wraps. With a 64-bit size_t and 100 bytes used, a
        // size of 2^64 - 50 adds up to 50 and would pass the first test.
        const bool allowed = quota_->used.fetch_add(size) + size <= quota_->limit && size <= quota_->limit;
        if (allowed && posix_memalign(&memory, alignment, size) == 0)
            bytes_ = static_cast<uint8_t*>(std::memset(memory, fresh_memory_byte, size));
    }
    Allocation(const Allocation&) = delete;

    ~Allocation()
    {
        quota_->used -= size_;
        std::free(bytes_);
    }

    // Null when the quota did not allow it.
    uint8_t* bytes() const { return bytes_; }
    size_t size() const { return size_; }
    // Compares pointers, so two heaps with equal limits are still told apart.
    bool charged_to(const std::shared_ptr<Quota>& quota) const { return quota == quota_; }

private:
    std::shared_ptr<Quota> quota_;
    size_t size_;
    uint8_t* bytes_ = nullptr;
};

struct HeapBlock : Allocation {
    static constexpr auto kind = Resource::heap_block;
    using Allocation::Allocation;
};

} // namespace kernel

struct vmk_MemPoolRecord {
    static constexpr auto kind = Resource::memory_pool;
    std::shared_ptr<Quota> quota;
};

struct vmk_HeapRecord {
    static constexpr auto kind = Resource::heap;
    std::shared_ptr<Quota> quota;
    // Kept so that `vmk_HeapDestroy` can check that the pool is still there.
    vmk_MemPool pool;
};

struct kernel::PageRange : Allocation {
    static constexpr auto kind = Resource::page_range;
    using Allocation::Allocation;

    vmk_MA start = 0;
    bool mapped = false;
    std::atomic<unsigned> dma_mappings = 0;
};

namespace {

// Ranges do not overlap, so the one candidate is the last range that starts at or below the
// address, one step before `upper_bound`. With ranges of 0x1000 bytes at 0x100000 and 0x102000,
// address 0x101800 leads to the first; its distance of 0x1800 is not below 0x1000, so the result
// is null.
template <typename Address>
PageRange* range_holding(const std::map<Address, PageRange*>& ranges, Address address)
{
    auto after = ranges.upper_bound(address);
    if (after == ranges.begin())
        return nullptr;
    const auto& [start, range] = *--after;
    return address - start < range->size() ? range : nullptr;
}

// Insists on the whole range: a start in its middle or another page count stops the run, so part
// of a range can be neither mapped nor freed.
PageRange& allocated_range(const vmk_MpnRange& pages, const char* call)
{
    const vmk_MA start = pages.startMPN << VMK_PAGE_SHIFT;
    PageRange* range = machine().pages.at_machine_address(start);
    if (!range || range->start != start || range->size() != pages.numPages * VMK_PAGE_SIZE)
        stop("%s: %u pages at %#" PRIx64 " are not an allocated range", call, pages.numPages, start);
    return *range;
}

} // namespace

// Pages that may lie anywhere lie above 4 GB, where a driver that cuts addresses short is found out.
bool Pages::place(PageRange& range, vmk_PhysRange region)
{
    const bool low = region == VMK_PHYS_ADDR_BELOW_4GB;
    const std::lock_guard guard{mutex_};
    const vmk_MA region_start = low ? low_memory_start : high_memory_start;
    const vmk_MA region_end = low ? high_memory_start : high_memory_end;

    // Above the region's highest range while there is room, which needs no search; otherwise in the first gap.
    vmk_MA start = region_start;
    if (const auto beyond = by_machine_address_.lower_bound(region_end); beyond != by_machine_address_.begin()) {
        // This may be a low range when the high region is still empty; `max` then keeps
        // `region_start`.
        const PageRange& highest = *std::prev(beyond)->second;
        if (const vmk_MA top = highest.start + highest.size(); top + range.size() <= region_end)
            start = std::max(start, top);
    }
    // Moves `start` past each range in the way. With ranges of 0x1000 bytes at 0x100000 and
    // 0x101000 and the next at 0x104000, a search for 0x2000 bytes from 0x100000 ends at 0x102000.
    for (auto taken = by_machine_address_.lower_bound(start);
         taken != by_machine_address_.end() && taken->first < start + range.size(); ++taken)
        start = taken->first + taken->second->size();
    if (start + range.size() > region_end)
        return false;

    // Nothing is entered before this point, so a failed call leaves the maps as they were.
    range.start = start;
    by_machine_address_[start] = &range;
    by_kernel_address_[reinterpret_cast<uintptr_t>(range.bytes())] = &range;
    return true;
}

void Pages::remove(const PageRange& range)
{
    const std::lock_guard guard{mutex_};
    by_machine_address_.erase(range.start);
    by_kernel_address_.erase(reinterpret_cast<uintptr_t>(range.bytes()));
}

PageRange* Pages::at_machine_address(vmk_MA address)
{
    const std::lock_guard guard{mutex_};
    return range_holding(by_machine_address_, address);
}

PageRange* Pages::at_kernel_address(const void* address)
{
    const std::lock_guard guard{mutex_};
    return range_holding(by_kernel_address_, reinterpret_cast<uintptr_t>(address));
}

// In a range of 0x2000 bytes, offset 0x1800 with length 0x800 just fits, and one byte more stops
// the run. The lock is gone on return; what keeps the bytes in place is the mapping count, which
// `vmk_MemPoolFree` checks.
DmaTarget Pages::dma_target(vmk_MA address, size_t length)
{
    PageRange* range = at_machine_address(address);
    if (!range || address - range->start + length > range->size())
        stop("DMA mapping of %zu bytes at machine address %#" PRIx64 ", which are not allocated", length, address);
    return {range->bytes() + (address - range->start), &range->dma_mappings};
}

void kernel::require_heap(vmk_HeapID heap, const char* call)
{
    ledger().live(heap, call);
}

vmk_Status vmk_MemPoolCreate(const vmk_MemPoolProps* properties, vmk_MemPool* pool)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (properties->type != VMK_MEM_POOL_LEAF || properties->reservationPages > properties->limitPages)
        return VMK_BAD_PARAM;
    *pool = ledger().create<vmk_MemPoolRecord>(std::make_shared<Quota>(properties->limitPages * VMK_PAGE_SIZE));
    return VMK_OK;
}

void vmk_MemPoolDestroy(vmk_MemPool pool)
{
    ledger().destroy(pool, __func__);
}

vmk_Status vmk_MemPoolAlloc(vmk_MemPool pool, const vmk_MemPoolAllocProps* properties, uint32_t numPages,
                            vmk_MpnRange* range)
{
    if (properties->creationTimeoutMS != 0)
        require_may_sleep(__func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    if (numPages == 0)
        return VMK_BAD_PARAM;

    // Owns the range until the ledger takes it, so on a failure below the destructor returns the
    // charge and the memory.
    auto pages =
        std::make_unique<PageRange>(ledger().live(pool, __func__).quota, numPages * VMK_PAGE_SIZE, VMK_PAGE_SIZE);
    // The bytes are tested first, because a range without them must not be entered under a null
    // kernel address.
    if (!pages->bytes() || !machine().pages.place(*pages, properties->physRange))
        return VMK_NO_MEMORY;
    *range = {pages->start >> VMK_PAGE_SHIFT, numPages};
    ledger().add(std::move(pages));
    return VMK_OK;
}

vmk_Status vmk_MemPoolFree(const vmk_MpnRange* range)
{
    if (const vmk_Status status = injected_failure())
        return status;
    PageRange& pages = allocated_range(*range, __func__);
    if (pages.mapped || pages.dma_mappings != 0)
        stop("%s: the pages are still mapped for %s", __func__, pages.mapped ? "the kernel" : "a device");
    // Taken out of the maps first: destroying the range frees its bytes, and a new allocation may
    // then get the same kernel address.
    machine().pages.remove(pages);
    ledger().destroy(&pages, __func__);
    return VMK_OK;
}

vmk_Status vmk_Map(vmk_ModuleID, const vmk_MpnRange* range, void** address)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    PageRange& pages = allocated_range(*range, __func__);
    // A range has one mapping at a time. A refused second call leaves the flag set and is not
    // counted in the ledger.
    if (std::exchange(pages.mapped, true))
        return VMK_EXISTS;
    ledger().acquired(Resource::kernel_mapping);
    *address = pages.bytes();
    return VMK_OK;
}

void vmk_Unmap(void* address)
{
    PageRange* pages = machine().pages.at_kernel_address(address);
    if (!pages || pages->bytes() != address || !std::exchange(pages->mapped, false))
        stop("%s: %p is not the start of a mapping", __func__, address);
    ledger().released(Resource::kernel_mapping);
}

vmk_Status vmk_VA2MA(const void* address, vmk_MA* machineAddress)
{
    if (const vmk_Status status = injected_failure())
        return status;
    const PageRange* pages = machine().pages.at_kernel_address(address);
    // An address inside the range will do, and its distance from the first byte is carried over.
    // An unmapped range is refused although its bytes exist.
    if (!pages || !pages->mapped)
        return VMK_INVALID_ADDRESS;
    *machineAddress = pages->start + (static_cast<const uint8_t*>(address) - pages->bytes());
    return VMK_OK;
}

vmk_Status vmk_HeapDetermineMaxSize(const vmk_HeapAllocationDescriptor* descriptors, size_t count, size_t* size)
{
    if (const vmk_Status status = injected_failure())
        return status;
    *size = heap_overhead;
    // Ten blocks of 100 bytes aligned to 64 add 10 * (100 + 64 + 32) = 1960 bytes. An alignment
    // below 16 counts as 16.
    for (const vmk_HeapAllocationDescriptor& blocks : std::span{descriptors, count})
        *size += blocks.count * (blocks.size + std::max(blocks.alignment, heap_alignment) + heap_block_overhead);
    return VMK_OK;
}

// The heap gets a quota of its own from `max`; its blocks are not charged to the pool.
vmk_Status vmk_HeapCreate(const vmk_HeapCreateProps* properties, vmk_HeapID* heap)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (properties->type != VMK_HEAP_TYPE_MEMPOOL || properties->initial > properties->max)
        return VMK_BAD_PARAM;
    ledger().live(properties->memPool, __func__);
    *heap = ledger().create<vmk_HeapRecord>(std::make_shared<Quota>(properties->max), properties->memPool);
    return VMK_OK;
}

void vmk_HeapDestroy(vmk_HeapID heap)
{
    // A heap goes before the pool that backs it.
    ledger().live(ledger().live(heap, __func__).pool, __func__);
    ledger().destroy(heap, __func__);
}

void* vmk_HeapAlloc(vmk_HeapID heap, size_t size)
{
    if (injected_shortage())
        return nullptr;
    auto block = std::make_unique<HeapBlock>(ledger().live(heap, __func__).quota, size, heap_alignment);
    void* bytes = block->bytes();
    // Filed under the address of its bytes, since that is what `vmk_HeapFree` is given to find the
    // block.
    if (bytes)
        ledger().add(std::move(block), bytes);
    return bytes;
}

void vmk_HeapFree(vmk_HeapID heap, void* memory)
{
    if (!memory)
        return;
    if (!ledger().get<HeapBlock>(memory, __func__).charged_to(ledger().live(heap, __func__).quota))
        stop("%s: %p comes from another heap", __func__, memory);
    ledger().erase(memory, HeapBlock::kind, __func__);
}
