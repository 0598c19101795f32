// Spinlocks, binary semaphores, memory fences and the version counter for readers that take no lock.
#pragma once

#include "vmk/types.h"

using vmk_LockDomainID = struct vmk_LockDomainRecord*;
using vmk_Lock = struct vmk_LockRecord*;
using vmk_Semaphore = struct vmk_SemaphoreRecord*;

inline constexpr uint32_t VMK_SPINLOCK_UNRANKED = 0;

struct vmk_SpinlockCreateProps {
    vmk_ModuleID module;
    vmk_HeapID heap;
    vmk_Name name;
    vmk_LockDomainID domain; // null for an unranked lock
    uint32_t rank;           // within a domain, locks are taken in rising order of rank
};

VMK_API vmk_Status vmk_LockDomainCreate(vmk_ModuleID module, vmk_HeapID heap, const vmk_Name* name,
                                        vmk_LockDomainID* domain);
VMK_API void vmk_LockDomainDestroy(vmk_LockDomainID domain);

// The holder of a spinlock may busy-wait but not sleep.
VMK_API vmk_Status vmk_SpinlockCreate(const vmk_SpinlockCreateProps* properties, vmk_Lock* lock);
VMK_API void vmk_SpinlockDestroy(vmk_Lock lock);
// The lock is held only when the result is VMK_OK.
VMK_API vmk_Status vmk_SpinlockLock(vmk_Lock lock);
// For callers that have no way to back out.
VMK_API void vmk_SpinlockLockNoFail(vmk_Lock lock);
VMK_API void vmk_SpinlockUnlock(vmk_Lock lock);

// Taking a semaphore may sleep, and so may its holder.
VMK_API vmk_Status vmk_BinarySemaCreate(vmk_HeapID heap, const char* name, vmk_Semaphore* semaphore);
VMK_API void vmk_SemaDestroy(vmk_Semaphore semaphore);
VMK_API void vmk_SemaLock(vmk_Semaphore semaphore);
// VMK_BUSY while another holds it.
VMK_API vmk_Status vmk_SemaTryLock(vmk_Semaphore semaphore);
VMK_API void vmk_SemaUnlock(vmk_Semaphore semaphore);

// The platform runs on x86, which keeps loads in order and stores in order: only the compiler must be held back.
inline void vmk_CPUMemFenceRead()
{
    asm volatile("" ::: "memory");
}

inline void vmk_CPUMemFenceWrite()
{
    asm volatile("" ::: "memory");
}

inline void vmk_CPUMemFenceReadWrite()
{
    asm volatile("mfence" ::: "memory");
}

// Writers exclude each other with a lock of their own. A reader tries again while the two words differ.
struct vmk_VersionedAtomic {
    uint32_t begin;
    uint32_t end;
};

inline void vmk_VersionedAtomicBeginWrite(vmk_VersionedAtomic* version)
{
    __atomic_store_n(&version->begin, version->begin + 1, __ATOMIC_RELAXED);
    vmk_CPUMemFenceReadWrite();
}

inline void vmk_VersionedAtomicEndWrite(vmk_VersionedAtomic* version)
{
    vmk_CPUMemFenceReadWrite();
    __atomic_store_n(&version->end, version->begin, __ATOMIC_RELEASE);
}
