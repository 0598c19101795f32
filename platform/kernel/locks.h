// What a wait needs of spinlocks.
#pragma once

#include "platform/kernel/scheduler.h"
#include "vmk/lock.h"

namespace kernel {

// Gives up a spinlock while the scheduler's lock is held, so that no wake-up falls between this and a wait.
void unlock_for_wait(vmk_Lock lock, const Guard& guard);

} // namespace kernel
