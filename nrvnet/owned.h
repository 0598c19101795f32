// Types that give back what they hold: DMA buffers, heap blocks, locks and their guards.
#pragma once

#include "nrvnet/driver.h"
#include "vmk/vmkapi.h"

#include <cstdint>
#include <memory>
#include <type_traits>
#include <utility>

struct nrvnet_adapter;

struct nrvnet_noCopy {
    nrvnet_noCopy() = default;
    nrvnet_noCopy(const nrvnet_noCopy&) = delete;
    nrvnet_noCopy& operator=(const nrvnet_noCopy&) = delete;
};

// Zeroed, mapped pages of the driver's pool, for the host alone. Returns null when there are none.
void* nrvnet_mpoolAlloc(size_t size, size_t* allocatedSize = nullptr);
// Takes the size asked for or the size allocated.
void nrvnet_mpoolFree(void* address, size_t size);

struct nrvnet_dmaMapping {
    void* va = nullptr; // null while the buffer holds nothing
    uint64_t busAddr = 0;
    uint32_t size = 0; // whole pages
    vmk_DMAEngine engine{};
    vmk_SgOpsHandle sgOps{};
    vmk_SgArray* sgArray = nullptr;
};

struct nrvnet_dmaBuffer;

// Fills the buffer with zeroed, contiguous memory that the device can reach. Returns its address, or null.
void* nrvnet_mpoolAllocMap(nrvnet_adapter& adapter, nrvnet_dmaBuffer& buffer, uint32_t size);
// Does nothing to an empty buffer.
void nrvnet_mpoolUnmapFree(nrvnet_dmaBuffer& buffer);

struct nrvnet_dmaBuffer : nrvnet_dmaMapping {
    nrvnet_dmaBuffer() = default;
    nrvnet_dmaBuffer(nrvnet_dmaBuffer&& other) : nrvnet_dmaMapping(other.take()) {}
    nrvnet_dmaBuffer& operator=(nrvnet_dmaBuffer&& other)
    {
        const nrvnet_dmaMapping taken = other.take();
        nrvnet_mpoolUnmapFree(*this);
        static_cast<nrvnet_dmaMapping&>(*this) = taken;
        return *this;
    }
    ~nrvnet_dmaBuffer() { nrvnet_mpoolUnmapFree(*this); }

    explicit operator bool() const { return va != nullptr; }

    template <typename T>
    T* as() const
    {
        return static_cast<T*>(va);
    }

    nrvnet_dmaMapping take() { return std::exchange<nrvnet_dmaMapping>(*this, {}); }
};

struct nrvnet_heapFree {
    void operator()(void* block) const { vmk_HeapFree(nrvnetDriver.heap, block); }
};

// One record, or an array of them, on the driver's heap.
template <typename T>
using nrvnet_heapBlock = std::unique_ptr<T, nrvnet_heapFree>;

// Returns zeroed records, or an empty block.
template <typename T>
nrvnet_heapBlock<T> nrvnet_heapAlloc(size_t count = 1)
{
    using Record = std::remove_extent_t<T>;
    static_assert(std::is_trivially_destructible_v<Record>);
    auto* records = static_cast<Record*>(vmk_HeapAlloc(nrvnetDriver.heap, count * sizeof(Record)));
    if (records)
        std::uninitialized_value_construct_n(records, count);
    return nrvnet_heapBlock<T>{records};
}

// A table that keeps its own copy of each key.
vmk_Status nrvnet_hashAlloc(uint32_t keySize, uint32_t numEntries, vmk_HashTable& table);

class nrvnet_spinlock : nrvnet_noCopy {
public:
    ~nrvnet_spinlock() { destroy(); }

    // Only a lock with a rank belongs to the driver's lock domain.
    vmk_Status create(uint32_t rank = VMK_SPINLOCK_UNRANKED);
    void destroy();

    explicit operator bool() const { return handle_ != nullptr; }
    vmk_Lock handle() const { return handle_; }

private:
    vmk_Lock handle_ = nullptr;
};

// A binary semaphore: the lock for code that sleeps.
class nrvnet_semaphore : nrvnet_noCopy {
public:
    ~nrvnet_semaphore() { destroy(); }

    vmk_Status create(const char* name);
    void destroy();

    vmk_Semaphore handle() const { return handle_; }

private:
    vmk_Semaphore handle_ = nullptr;
};

inline constexpr struct nrvnet_mayFailTag {
} nrvnet_mayFail;

class [[nodiscard]] nrvnet_spinGuard : nrvnet_noCopy {
public:
    explicit nrvnet_spinGuard(const nrvnet_spinlock& lock) : held_(lock.handle()) { vmk_SpinlockLockNoFail(held_); }

    // For a caller that can back out when the platform refuses the lock, and so looks at status().
    nrvnet_spinGuard(const nrvnet_spinlock& lock, nrvnet_mayFailTag) : status_(vmk_SpinlockLock(lock.handle()))
    {
        if (status_ == VMK_OK)
            held_ = lock.handle();
    }
    ~nrvnet_spinGuard() { unlock(); }

    vmk_Status status() const { return status_; }

    void unlock()
    {
        if (held_)
            vmk_SpinlockUnlock(handOver());
    }

    // Gives the lock to a wait, which releases it.
    vmk_Lock handOver() { return std::exchange(held_, nullptr); }

private:
    vmk_Lock held_ = nullptr;
    vmk_Status status_ = VMK_OK;
};

inline constexpr struct nrvnet_ifFreeTag {
} nrvnet_ifFree;

class [[nodiscard]] nrvnet_semaGuard : nrvnet_noCopy {
public:
    explicit nrvnet_semaGuard(vmk_Semaphore semaphore) : held_(semaphore) { vmk_SemaLock(held_); }
    explicit nrvnet_semaGuard(const nrvnet_semaphore& semaphore) : nrvnet_semaGuard(semaphore.handle()) {}

    // For a caller that must not wait, and so asks whether it holds().
    nrvnet_semaGuard(const nrvnet_semaphore& semaphore, nrvnet_ifFreeTag)
        : held_(vmk_SemaTryLock(semaphore.handle()) == VMK_OK ? semaphore.handle() : nullptr)
    {
    }
    ~nrvnet_semaGuard()
    {
        if (held_)
            vmk_SemaUnlock(held_);
    }

    bool holds() const { return held_ != nullptr; }

private:
    vmk_Semaphore held_;
};

// Runs a step at the end of the scope, unless the work that it would undo is to be kept.
template <typename Step>
class [[nodiscard]] nrvnet_undo : nrvnet_noCopy {
public:
    explicit nrvnet_undo(Step step) : step_(step) {}
    ~nrvnet_undo()
    {
        if (!kept_)
            step_();
    }

    void keep() { kept_ = true; }

private:
    Step step_;
    bool kept_ = false;
};
