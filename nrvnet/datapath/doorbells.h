// Acknowledging event and completion queues. No doorbell is written while the card is in error.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/registers.h"
#include "wire/rings.h"

#include <atomic>

// The word that marks a ring entry as pending. The controller writes it last, so the rest may be read behind it.
inline bool nrvnet_isPending(uint32_t& mark)
{
    return std::atomic_ref{mark}.load(std::memory_order_acquire) != 0;
}

// Hands the entry back to the controller, once all of it has been read.
inline void nrvnet_clearPending(uint32_t& mark)
{
    std::atomic_ref{mark}.store(0, std::memory_order_release);
}

inline void nrvnet_ringDoorbell(const nrvnet_adapter& adapter, uint32_t offset, uint32_t value)
{
    if (adapter.hw_error) [[unlikely]]
        return;
    vmk_CPUMemFenceWrite(); // the ring's entries first
    adapter.dbBar.write32(offset, value);
}

inline void nrvnet_cqNotify(const nrvnet_adapter& adapter, uint16_t cqId, bool rearm, uint32_t consumed)
{
    nrvnet_ringDoorbell(adapter, doorbell::cq, doorbell::cq_value(cqId, rearm, consumed));
}

inline void nrvnet_eqNotify(const nrvnet_adapter& adapter, uint16_t eqId, bool rearm, bool clearInterrupt,
                            uint32_t consumed)
{
    nrvnet_ringDoorbell(adapter, doorbell::eq, doorbell::eq_value(eqId, rearm, clearInterrupt, consumed));
}

// Consumes and acknowledges the pending events. They are only counted: the work is found in the completion queues.
inline void nrvnet_eqClean(const nrvnet_adapter& adapter, nrvnet_eqObj& eqo, bool rearm)
{
    if (adapter.hw_error) [[unlikely]]
        return;

    nrvnet_queueInfo& eq = eqo.q;
    uint32_t events = 0;
    for (; nrvnet_isPending(eq.entry<EventEntry>(eq.tail)); ++events) {
        nrvnet_clearPending(eq.entry<EventEntry>(eq.tail));
        eq.tail = eq.next(eq.tail);
    }
    if (events == 0)
        return;
    nrvnet_eqNotify(adapter, eq.id, rearm, /*clearInterrupt=*/true, events);
    eqo.event_count += events;
}
