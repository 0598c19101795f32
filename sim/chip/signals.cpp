/*
 * Carries completions on to interrupts and takes the doorbells that acknowledge entries and arm
 * queues again. A queue signals only while it is armed and holds unacknowledged entries, and
 * signalling disarms it, so one arming yields at most one signal. Completion queues signal into
 * their event queue, which follows the same rule towards its vector.
 */
#include "sim/chip/signals.h"

namespace sim {
namespace {

constexpr EventEntry event_valid = 1;
constexpr unsigned event_cq_id_shift = 16;

} // namespace

Signals::Signals(FunctionCore& core) : core_(core), config_(core.firmware.topic<ConfigSpaces>().of(core.plan.number)) {}

uint32_t Signals::room_in(uint32_t cq_id) const
{
    const CompletionQueue& queue = core_.queues.completion.at(cq_id);
    return queue.ring.entries - queue.unacknowledged;
}

uint64_t Signals::take_entry(SignallingQueue& queue, const char* overrun, uint32_t id)
{
    // Counting comes before the slot is taken, so an overrun ends the run before an unacknowledged
    // entry is overwritten.
    if (++queue.unacknowledged > queue.ring.entries)
        core_.misuse(overrun, id);
    return queue.ring.address_of(queue.ring.take_slot());
}

void Signals::ring(uint32_t value)
{
    const auto for_cq = std::bit_cast<doorbell::Cq>(value);
    const auto for_eq = std::bit_cast<doorbell::Eq>(value);
    if (for_eq.is_event) {
        EventQueue* queue = core_.queues.event.lookup(for_eq.id());
        // Arming a queue that still holds entries must signal at once, or they would wait for the
        // next completion.
        if (acknowledge(queue, for_eq.consumed, for_eq.rearm, value))
            signal(for_eq.id(), *queue);
    } else {
        CompletionQueue* queue = core_.queues.completion.lookup(for_cq.id());
        if (acknowledge(queue, for_cq.consumed, for_cq.rearm, value))
            signal(for_cq.id(), *queue);
    }
}

// Returns whether the doorbell armed the queue. One without the re-arm bit leaves the arming as it is.
bool Signals::acknowledge(SignallingQueue* queue, uint32_t consumed, bool rearm, uint32_t value)
{
    // A doorbell that changes nothing passes even if it names no queue.
    if (consumed == 0 && !rearm)
        return false;
    if (!queue)
        core_.misuse("a doorbell names no event or completion queue", value);
    if (consumed > queue->unacknowledged)
        core_.misuse("a doorbell acknowledges more entries than were written", value);

    queue->unacknowledged -= consumed;
    queue->armed |= rearm;
    return rearm;
}

void Signals::signal(uint32_t id, CompletionQueue& queue)
{
    if (!queue.armed || queue.unacknowledged == 0)
        return;
    queue.armed = false;

    EventQueue& events = core_.queues.event.at(queue.eq_id);
    // Completion queue 5 is reported as 0x50001.
    core_.pci.dma_write(take_entry(events, "an event queue overran", queue.eq_id),
                        EventEntry{id << event_cq_id_shift | event_valid});
    signal(queue.eq_id, events);
}

void Signals::signal(uint32_t id, EventQueue& queue)
{
    const bool host_interrupt_on =
        core_.is_korrin() || (config_.read(pci_config::membar_control) & pci_config::membar_host_interrupt);
    // While the host interrupt is off, the queue stays armed, so host_interrupt_changed can still
    // raise it later.
    if (!queue.armed || queue.unacknowledged == 0 || !host_interrupt_on)
        return;
    queue.armed = false;

    if (!core_.faults.no_interrupts)
        core_.pci.raise_interrupt(
            core_.pci.interrupt_mode() == kernel::InterruptMode::msix ? FunctionQueues::vector_of(id) : 0);
}

void Signals::host_interrupt_changed()
{
    for (auto& [id, queue] : core_.queues.event)
        signal(id, queue);
}

} // namespace sim
