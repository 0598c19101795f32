// The allocation, registration and delivery of interrupts.
#include "platform/kernel/interrupts.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"

#include <algorithm>
#include <cinttypes>

using namespace kernel;

namespace {

// Grants vectors to functions, lets drivers attach handlers to them and delivers what the device
// raises. A cookie encodes slot and vector, and vector_of turns it back. Raising or enabling a
// vector passes it to consider, which queues it for one background task; that task runs the
// handlers one after another. The scheduler's lock guards the vector state and the queue, but it
// is let go while a handler runs, and the running flag tells others to wait.
constexpr vmk_IntrCookie first_cookie = 0x100;

// Each slot owns a block of max_vectors cookies, so vector 2 of slot 1 is first_cookie +
// max_vectors + 2.
vmk_IntrCookie cookie_of(const Slot& slot, unsigned vector)
{
    return first_cookie + slot.number * max_vectors + vector;
}

// How many vectors the request gets; 0 when it is refused.
unsigned grant(const Slot& slot, vmk_PCIInterruptType type, uint32_t requested, uint32_t required)
{
    const Limits& limits = slot.device.limits;
    if (type == VMK_PCI_INTERRUPT_TYPE_LEGACY)
        return limits.legacy_interrupt && required == 1 ? 1 : 0;
    const unsigned available = std::min({slot.function->msix_vectors(), limits.msix_vectors, max_vectors});
    // A request for 8 that requires 4 gets 6 when 6 are available, or 2 if short_grant is 2. With
    // only 3 available it is refused.
    return available < required ? 0 : std::min({requested, available, limits.short_grant});
}

// Sleeps on the vector's address, which run wakes once the handler has returned.
void wait_for_handler(Guard& guard, Vector& vector)
{
    machine().scheduler.wait_until(guard, &vector, [&] { return !vector.running; });
}

} // namespace

InterruptController::~InterruptController()
{
    {
        const Guard guard = scheduler_.lock();
        stopping_ = true;
        scheduler_.wake(guard, this);
    }
    // The lock is released by now, because run needs it to see stopping_ and return.
    task_.reset();
}

void InterruptController::consider(const Guard& guard, Vector& vector)
{
    // A vector raised while disabled stays pending; vmk_IntrEnable brings it here again.
    if (!vector.pending || !vector.enabled)
        return;
    ready_.push_back(&vector);
    if (!task_)
        task_ = std::make_unique<Task>(scheduler_, guard, Role::background, [this] { run(); });
    scheduler_.wake(guard, this);
}

// Masking holds back delivery but keeps the queue, so whatever waits there can run after
// unmasking.
void InterruptController::set_masked(bool masked)
{
    const Guard guard = scheduler_.lock();
    masked_ = masked;
    scheduler_.wake(guard, this);
}

void InterruptController::run()
{
    Guard guard = scheduler_.lock();
    for (;;) {
        scheduler_.wait_until(guard, this, [this] { return stopping_ || (!masked_ && !ready_.empty()); });
        if (stopping_)
            return;
        Vector& vector = *ready_.front();
        ready_.pop_front();
        // A queue entry may be out of date. The enabled test comes first so that a disabled vector
        // keeps its pending flag for the next enable; an entry queued twice finds the flag already
        // cleared.
        if (!vector.enabled || !std::exchange(vector.pending, false))
            continue;

        // Copied so that the handler can be used without the lock. Since pending is already
        // cleared, an interrupt raised during the handler queues another run.
        const vmk_IntrProps handler = *vector.handler;
        vector.running = true;
        guard.unlock();
        {
            const AtomicSection section{"an interrupt handler"};
            // The handler runs only if the acknowledgement returns VMK_OK.
            if (handler.acknowledgeInterrupt(handler.handlerData) == VMK_OK)
                handler.handler(handler.handlerData);
        }
        guard.lock();
        vector.running = false;
        scheduler_.wake(guard, &vector);
    }
}

// The unnamed guard makes callers show that they hold the lock, which the returned reference
// depends on.
Vector& kernel::vector_of(const Guard&, vmk_IntrCookie cookie, const char* call)
{
    Slot* slot = slot_numbered((cookie - first_cookie) / max_vectors);
    const unsigned number = (cookie - first_cookie) % max_vectors;
    // Compared with the granted count, so a cookie beyond what the function was given stops the
    // machine.
    if (!slot || number >= slot->interrupts.allocated)
        stop("%s: the cookie %#" PRIx64 " is not allocated", call, cookie);
    return slot->interrupts.vectors[number];
}

InterruptMode PciDevice::interrupt_mode() const
{
    if (!slot_)
        return InterruptMode::none;
    const Guard guard = machine().scheduler.lock();
    return slot_->interrupts.mode;
}

unsigned PciDevice::allocated_vectors() const
{
    if (!slot_)
        return 0;
    const Guard guard = machine().scheduler.lock();
    return slot_->interrupts.allocated;
}

void PciDevice::raise_interrupt(unsigned number)
{
    if (!slot_)
        return;
    const Guard guard = machine().scheduler.lock();
    if (number >= slot_->interrupts.allocated)
        return;
    Vector& vector = slot_->interrupts.vectors[number];
    // Raises merge: two before the handler starts lead to one run.
    if (!std::exchange(vector.pending, true))
        machine().interrupts.consider(guard, vector);
}

vmk_Status vmk_PCIAllocIntrCookie(vmk_PCIDevice device, vmk_PCIInterruptType type, uint32_t requested,
                                  uint32_t required, vmk_IntrCookie* cookies, uint32_t* granted)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (required == 0 || required > requested)
        return VMK_BAD_PARAM;
    Slot& slot = physical_slot(device, __func__);
    const unsigned count = grant(slot, type, requested, required);
    if (count == 0)
        return VMK_NO_RESOURCES;

    const Guard guard = machine().scheduler.lock();
    // A function gets one allocation at a time, so changing the type or the count means freeing
    // first.
    if (slot.interrupts.mode != InterruptMode::none)
        return VMK_EXISTS;
    slot.interrupts.mode = type == VMK_PCI_INTERRUPT_TYPE_MSIX ? InterruptMode::msix : InterruptMode::legacy;
    slot.interrupts.allocated = count;
    for (unsigned i = 0; i < count; ++i)
        cookies[i] = cookie_of(slot, i);
    *granted = count;
    ledger().acquired(Resource::interrupt_vectors);
    return VMK_OK;
}

void vmk_PCIFreeIntrCookie(vmk_PCIDevice device)
{
    VectorTable& table = physical_slot(device, __func__).interrupts;
    const Guard guard = machine().scheduler.lock();
    if (table.mode == InterruptMode::none)
        stop("%s: the function has no vectors", __func__);
    if (std::ranges::any_of(table.vectors, [](const Vector& vector) { return vector.handler.has_value(); }))
        stop("%s: a handler is still registered", __func__);
    // Resets mode and count as well, so the old cookies no longer pass vector_of.
    table = {};
    ledger().released(Resource::interrupt_vectors);
}

vmk_Status vmk_IntrRegister(vmk_IntrCookie cookie, const vmk_IntrProps* properties)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    if (!properties->handler || !properties->acknowledgeInterrupt)
        return VMK_BAD_PARAM;
    const Guard guard = machine().scheduler.lock();
    Vector& vector = vector_of(guard, cookie, __func__);
    if (vector.handler)
        return VMK_EXISTS;
    vector.handler = *properties;
    ledger().acquired(Resource::interrupt_handler);
    return VMK_OK;
}

vmk_Status vmk_IntrUnregister(vmk_IntrCookie cookie, void* handlerData)
{
    require_may_sleep(__func__);
    if (const vmk_Status status = injected_failure())
        return status;
    Guard guard = machine().scheduler.lock();
    Vector& vector = vector_of(guard, cookie, __func__);
    // The data must match what was registered, so a caller cannot remove a handler with the wrong
    // data.
    if (!vector.handler || vector.handler->handlerData != handlerData)
        return VMK_NOT_FOUND;
    // Disabled before waiting, so that run does not start the handler again in the meantime.
    vector.enabled = false;
    wait_for_handler(guard, vector);
    // Cleared only after the handler has ended; an interrupt still pending is dropped with it.
    vector = {};
    ledger().released(Resource::interrupt_handler);
    return VMK_OK;
}

vmk_Status vmk_IntrEnable(vmk_IntrCookie cookie)
{
    if (const vmk_Status status = injected_failure())
        return status;
    const Guard guard = machine().scheduler.lock();
    Vector& vector = vector_of(guard, cookie, __func__);
    if (!vector.handler)
        return VMK_NOT_FOUND;
    vector.enabled = true;
    // Delivers an interrupt that was raised while the vector was disabled.
    machine().interrupts.consider(guard, vector);
    return VMK_OK;
}

// Does not wait, so a handler may still be running on return; vmk_IntrSync waits for it.
void vmk_IntrDisable(vmk_IntrCookie cookie)
{
    const Guard guard = machine().scheduler.lock();
    vector_of(guard, cookie, __func__).enabled = false;
}

void vmk_IntrSync(vmk_IntrCookie cookie)
{
    require_may_sleep(__func__);
    Guard guard = machine().scheduler.lock();
    // Waits for a handler that is running now, not for an interrupt that is still queued.
    wait_for_handler(guard, vector_of(guard, cookie, __func__));
}
