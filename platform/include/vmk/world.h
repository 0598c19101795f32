// Worlds (the kernel's threads), waiting and waking, and the clock.
#pragma once

#include "vmk/lock.h"

using vmk_WorldID = uint32_t;
inline constexpr vmk_WorldID VMK_INVALID_WORLD_ID = 0;

// Any address on which waiters and wakers agree.
using vmk_WorldEventID = const volatile void*;
inline constexpr vmk_WorldEventID VMK_EVENT_NONE = nullptr;

inline constexpr uint32_t VMK_TIMEOUT_UNLIMITED_MS = UINT32_MAX;
inline constexpr uint64_t VMK_USEC_PER_MSEC = 1000;
inline constexpr uint64_t VMK_MSEC_PER_SEC = 1000;
inline constexpr uint64_t VMK_USEC_PER_SEC = VMK_USEC_PER_MSEC * VMK_MSEC_PER_SEC;

enum vmk_WorldSchedClass : uint32_t { VMK_WORLD_SCHED_CLASS_DEFAULT = 1 };

struct vmk_WorldProps {
    const char* name;
    vmk_ModuleID module;
    vmk_Status (*startFunction)(void* data);
    void* data;
    vmk_WorldSchedClass schedClass;
    vmk_HeapID heap;
};

// What one world takes from its heap.
VMK_API size_t vmk_WorldCreateAllocSize(size_t* alignment);
VMK_API vmk_Status vmk_WorldCreate(const vmk_WorldProps* properties, vmk_WorldID* world);
// Asks a world to die: its present wait or sleep, and every later one, ends early with VMK_DEATH_PENDING.
VMK_API void vmk_WorldDestroy(vmk_WorldID world);
// Sleeps until the world's function has returned, and releases the world.
VMK_API void vmk_WorldWaitForDeath(vmk_WorldID world);

// Sleeps until the event is woken (VMK_OK) or the time is up (VMK_TIMEOUT). `lock`, unless null, is given up once no
// wake-up can be missed, and is not taken again.
VMK_API vmk_Status vmk_WorldWait(vmk_WorldEventID event, vmk_Lock lock, uint32_t timeoutMS, const char* reason);
// Wakes all who wait for the event now.
VMK_API void vmk_WorldWakeup(vmk_WorldEventID event);
// VMK_OK when the whole time has passed.
VMK_API vmk_Status vmk_WorldSleep(uint64_t microseconds);
VMK_API void vmk_WorldYield();

// Busy-waits, and so is allowed under a spinlock.
VMK_API void vmk_DelayUsecs(uint32_t microseconds);

// Monotonic time since boot.
VMK_API uint64_t vmk_TimerGetUS();
VMK_API uint64_t vmk_TimerGetMS();
