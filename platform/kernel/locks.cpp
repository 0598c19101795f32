// Lock domains, spinlocks and binary semaphores.
#include "platform/kernel/locks.h"

#include "platform/kernel/machine.h"

using namespace kernel;

// Builds the platform's spinlocks and binary semaphores on the scheduler's Mutex and stops the run
// when they are misused. Creating and destroying go through the ledger, while locking and
// unlocking use the handle directly. A spinlock taken is also entered in its thread's
// held_spinlocks and counted in context.spinlocks; disown reverts both before the mutex is
// released. Semaphores have no such entry.
struct vmk_LockDomainRecord {
    static constexpr auto kind = Resource::lock_domain;
};

struct vmk_LockRecord {
    static constexpr auto kind = Resource::spinlock;
    std::string name;
    vmk_LockDomainID domain;
    uint32_t rank;
    Mutex mutex{machine().scheduler};
};

struct vmk_SemaphoreRecord {
    static constexpr auto kind = Resource::semaphore;
    std::string name;
    Mutex mutex{machine().scheduler};
};

namespace {

// The spinlocks this thread holds, in the order of taking. They may be given up in any order,
// since disown removes by value.
thread_local std::vector<vmk_Lock> held_spinlocks;

// Taking and giving up a lock does not ask the ledger: its mutex would order all threads, and hide their races from
// the thread sanitizer.
template <typename Lock>
Lock& existing(Lock* lock, const char* call)
{
    if (!lock)
        stop("%s: the lock does not exist", call);
    return *lock;
}

template <typename Lock>
void take(Lock& lock, const char* call)
{
    // Has to precede lock(), where the caller would otherwise wait for itself.
    if (lock.mutex.held_by_caller())
        stop("%s: deadlock: the caller already holds \"%s\"", call, lock.name.c_str());
    lock.mutex.lock();
}

template <typename Lock>
void destroy_unheld(Lock* lock, const char* call)
{
    // The ledger vouches for the handle before anything is read through it. A lock held by any
    // thread, not just the caller, stops the run.
    if (ledger().live(lock, call).mutex.held())
        stop("%s: \"%s\" is held", call, lock->name.c_str());
    ledger().destroy(lock, call);
}

Mutex& disown(vmk_Lock lock, const char* call)
{
    // Only the pointer's value is compared, so a null or stale handle ends in the message below
    // without being followed. The mutex is returned still locked, for the caller to release in its
    // own way.
    if (std::erase(held_spinlocks, lock) == 0)
        stop("%s: the caller does not hold the spinlock", call);
    --context.spinlocks;
    return lock->mutex;
}

} // namespace

vmk_Status vmk_LockDomainCreate(vmk_ModuleID, vmk_HeapID heap, const vmk_Name*, vmk_LockDomainID* domain)
{
    require_heap(heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    *domain = ledger().create<vmk_LockDomainRecord>();
    return VMK_OK;
}

void vmk_LockDomainDestroy(vmk_LockDomainID domain)
{
    ledger().destroy(domain, __func__);
}

vmk_Status vmk_SpinlockCreate(const vmk_SpinlockCreateProps* properties, vmk_Lock* lock)
{
    require_heap(properties->heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    // A rank has meaning only within a domain: rank 3 without a domain gives VMK_BAD_PARAM, while
    // an unranked lock may do without one.
    if (properties->domain)
        ledger().live(properties->domain, __func__);
    else if (properties->rank != VMK_SPINLOCK_UNRANKED)
        return VMK_BAD_PARAM;
    *lock = ledger().create<vmk_LockRecord>(text_of(properties->name), properties->domain, properties->rank);
    return VMK_OK;
}

void vmk_SpinlockDestroy(vmk_Lock lock)
{
    destroy_unheld(lock, __func__);
}

vmk_Status vmk_SpinlockLock(vmk_Lock lock)
{
    // On failure the lock has not been taken, so the caller must not unlock it.
    if (const vmk_Status status = injected_failure())
        return status;
    vmk_SpinlockLockNoFail(lock);
    return VMK_OK;
}

void vmk_SpinlockLockNoFail(vmk_Lock lock)
{
    take(existing(lock, __func__), __func__);
    // Within a domain, ranks must strictly rise: holding rank 2, a thread may take rank 3, but 2
    // or 1 stops the run. The new lock joins the list only after this loop, or it would be
    // compared with itself and fail.
    for (const vmk_Lock held : held_spinlocks) {
        if (lock->rank != VMK_SPINLOCK_UNRANKED && held->domain == lock->domain && held->rank >= lock->rank)
            stop("%s: rank %u is taken after rank %u", __func__, lock->rank, held->rank);
    }
    held_spinlocks.push_back(lock);
    ++context.spinlocks;
}

void vmk_SpinlockUnlock(vmk_Lock lock)
{
    disown(lock, __func__).unlock();
}

void kernel::unlock_for_wait(vmk_Lock lock, const Guard& guard)
{
    // The message names the call that the driver made, not this helper.
    disown(lock, "vmk_WorldWait").unlock(guard);
}

vmk_Status vmk_BinarySemaCreate(vmk_HeapID heap, const char* name, vmk_Semaphore* semaphore)
{
    require_heap(heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    *semaphore = ledger().create<vmk_SemaphoreRecord>(name);
    return VMK_OK;
}

void vmk_SemaDestroy(vmk_Semaphore semaphore)
{
    destroy_unheld(semaphore, __func__);
}

void vmk_SemaLock(vmk_Semaphore semaphore)
{
    // Asked even when the semaphore is free, so a wrong context shows without contention.
    require_may_sleep(__func__);
    take(existing(semaphore, __func__), __func__);
}

vmk_Status vmk_SemaTryLock(vmk_Semaphore semaphore)
{
    // Bypasses take, and with it the deadlock check, and does not ask whether the caller may
    // sleep.
    return existing(semaphore, __func__).mutex.try_lock() ? VMK_OK : VMK_BUSY;
}

void vmk_SemaUnlock(vmk_Semaphore semaphore)
{
    // Asks whether anyone holds the semaphore, not whether the caller does, unlike the spinlocks,
    // which are looked up per thread.
    if (!existing(semaphore, __func__).mutex.held())
        stop("%s: \"%s\" is not held", __func__, semaphore->name.c_str());
    semaphore->mutex.unlock();
}
