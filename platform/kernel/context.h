// The rule that some code may not sleep: the holder of a spinlock, an interrupt handler, a netpoll, a transmit call.
#pragma once

#include "platform/kernel/stop.h"

#include <utility>

namespace kernel {

struct Context {
    unsigned spinlocks = 0;
    const char* atomic_section = nullptr;
};

inline thread_local Context context;

inline void require_may_sleep(const char* call)
{
    if (context.spinlocks != 0)
        stop("%s may sleep, but a spinlock is held", call);
    if (context.atomic_section)
        stop("%s may sleep, but is called from %s", call, context.atomic_section);
}

// Surrounds a call into a driver that may not sleep.
class AtomicSection {
public:
    explicit AtomicSection(const char* name)
        : outer_(std::exchange(context.atomic_section, name)), spinlocks_(context.spinlocks)
    {
    }
    AtomicSection(const AtomicSection&) = delete;

    ~AtomicSection()
    {
        if (context.spinlocks != spinlocks_)
            stop("%s returns with a spinlock held", context.atomic_section);
        context.atomic_section = outer_;
    }

private:
    const char* outer_;
    unsigned spinlocks_;
};

} // namespace kernel
