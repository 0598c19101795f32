// Netpolls. Each runs on a thread of its own, which starts when it is first needed.
#include "platform/kernel/netpoll.h"

#include "platform/kernel/machine.h"
#include "platform/kernel/slot.h"

using namespace kernel;

// Runs a netpoll's callback on a task that `schedule` creates once the netpoll is both enabled and
// activated. The task waits in `run` for those flags, calls the callback without the scheduler's
// lock, hands the collected packets to the port, and goes round again if the callback asks for it
// or an activation came meanwhile. The record's own address is the wake channel for the task, and
// that of `running` is the one for `vmk_NetPollDisable`, which waits for the callback to end.
struct vmk_NetPollRecord {
    static constexpr auto kind = Resource::netpoll;
    static constexpr uint32_t budget = 64;

    ~vmk_NetPollRecord();

    void schedule(const Guard& guard);
    void run();
    bool poll_once();

    const vmk_NetPollProperties properties;
    const unsigned ring;
    Scheduler& scheduler = machine().scheduler;

    // Guarded by the scheduler's lock.
    bool enabled = false;
    // A flag and not a count, so several activations before a callback lead to one callback. It is
    // kept while the netpoll is disabled.
    bool activated = false;
    bool running = false;
    bool stopping = false;
    bool bound = false;
    std::unique_ptr<Task> task;

    // What the running callback has handed over.
    vmk_PktList received{};
    vmk_PktList completed{};
};

namespace {

constexpr vmk_ServiceAcctID net_service = 1;

// The netpoll whose callback this thread is in. Being per thread, it also exposes a call made from
// another thread while the callback runs.
thread_local vmk_NetPoll polling = nullptr;

vmk_NetPollRecord& in_callback(vmk_NetPoll poll, const char* call)
{
    if (!poll || poll != polling)
        stop("%s is called outside the netpoll's callback", call);
    return *poll;
}

} // namespace

vmk_NetPollRecord::~vmk_NetPollRecord()
{
    {
        // Released before the task is dropped, because `run` needs the lock to see `stopping` and
        // return.
        const Guard guard = scheduler.lock();
        stopping = true;
        scheduler.wake(guard, this);
    }
    task.reset();
}

void vmk_NetPollRecord::schedule(const Guard& guard)
{
    if (!enabled || !activated)
        return;
    if (!task)
        task = std::make_unique<Task>(scheduler, guard, Role::background, [this] { run(); });
    scheduler.wake(guard, this);
}

void vmk_NetPollRecord::run()
{
    polling = this;
    Guard guard = scheduler.lock();
    for (;;) {
        scheduler.wait_until(guard, this, [this] { return stopping || (enabled && activated); });
        if (stopping)
            return;
        // Cleared before the callback, so an activation that arrives during it lasts to the next
        // round. The `|=` below keeps that activation even when the callback returns false.
        activated = false;
        running = true;
        // The callback may itself call `vmk_NetPollActivate` or other functions that take this
        // lock.
        guard.unlock();
        const bool again = poll_once();
        guard.lock();
        running = false;
        activated |= again;
        scheduler.wake(guard, &running);
    }
}

bool vmk_NetPollRecord::poll_once()
{
    const AtomicSection section{"a netpoll"};
    const bool again = properties.poll(properties.priv, budget);
    properties.device->slot.port.deliver(received, completed, ring);
    return again;
}

bool kernel::poll_on_this_thread(vmk_NetPoll poll)
{
    // Put back afterwards, so a call from inside another netpoll's callback leaves that one
    // usable. The netpoll must be disabled, or its own thread could fill the same two packet
    // lists.
    const vmk_NetPoll outer = std::exchange(polling, poll);
    const bool again = poll->poll_once();
    polling = outer;
    return again;
}

vmk_Status vmk_ServiceGetID(const char* name, vmk_ServiceAcctID* service)
{
    if (const vmk_Status status = injected_failure())
        return status;
    if (std::string_view{name} != VMK_SERVICE_ACCT_NAME_NET)
        return VMK_NOT_FOUND;
    *service = net_service;
    return VMK_OK;
}

vmk_Status vmk_NetPollCreate(const vmk_NetPollProperties* properties, vmk_NetPoll* netPoll)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    // Checked before the slot's counter goes up, so a refused call uses no ring. The count before
    // the increment becomes the ring: 0 for a device's first netpoll, 1 for its second.
    if (!properties->poll || !properties->device)
        return VMK_BAD_PARAM;
    *netPoll = ledger().create<vmk_NetPollRecord>(*properties, properties->device->slot.netpolls++);
    return VMK_OK;
}

void vmk_NetPollDestroy(vmk_NetPoll netPoll)
{
    require_may_sleep(__func__);
    // The device is reached through the record, so this must come before the record is destroyed.
    --ledger().live(netPoll, __func__).properties.device->slot.netpolls;
    ledger().destroy(netPoll, __func__);
}

void vmk_NetPollEnable(vmk_NetPoll netPoll)
{
    const Guard guard = ledger().live(netPoll, __func__).scheduler.lock();
    netPoll->enabled = true;
    // An activation that came while the netpoll was disabled is due now.
    netPoll->schedule(guard);
}

void vmk_NetPollDisable(vmk_NetPoll netPoll)
{
    require_may_sleep(__func__);
    Guard guard = ledger().live(netPoll, __func__).scheduler.lock();
    // Keeps a new round from starting, while the wait lets a running one finish. The netpoll's own
    // callback must not get here, since `running` stays true until it returns.
    netPoll->enabled = false;
    netPoll->scheduler.wait_until(guard, &netPoll->running, [&] { return !netPoll->running; });
}

bool vmk_NetPollIsEnabled(vmk_NetPoll netPoll)
{
    const Guard guard = ledger().live(netPoll, __func__).scheduler.lock();
    return netPoll->enabled;
}

void vmk_NetPollActivate(vmk_NetPoll netPoll)
{
    const Guard guard = netPoll->scheduler.lock();
    netPoll->activated = true;
    netPoll->schedule(guard);
}

// The stand-in hands packets on after every callback, so a disabled netpoll holds none.
void vmk_NetPollFlushRx(vmk_NetPoll netPoll)
{
    if (vmk_NetPollIsEnabled(netPoll))
        stop("%s: the netpoll is enabled", __func__);
}

vmk_Status vmk_NetPollInterruptSet(vmk_NetPoll netPoll, vmk_IntrCookie cookie)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    const Guard guard = ledger().live(netPoll, __func__).scheduler.lock();
    if (!vector_of(guard, cookie, __func__).handler)
        return VMK_NOT_FOUND;
    return std::exchange(netPoll->bound, true) ? VMK_EXISTS : VMK_OK;
}

void vmk_NetPollInterruptUnSet(vmk_NetPoll netPoll)
{
    const Guard guard = ledger().live(netPoll, __func__).scheduler.lock();
    netPoll->bound = false;
}

vmk_Status vmk_NetPollRegisterUplink(vmk_NetPoll netPoll, vmk_Uplink uplink, const vmk_Name* name)
{
    ledger().live(netPoll, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    port_of(uplink, __func__).told()->netpolls.push_back(text_of(*name));
    return VMK_OK;
}

void vmk_NetPollRxPktQueue(vmk_NetPoll netPoll, vmk_PktHandle* packet)
{
    // No lock is needed: `in_callback` admits just the thread inside the callback, and `poll_once`
    // delivers the list after the callback has returned.
    vmk_PktListAppendPkt(&in_callback(netPoll, __func__).received, &packet_of(packet, __func__));
}

void vmk_NetPollQueueCompPkt(vmk_NetPoll netPoll, vmk_PktHandle* packet)
{
    vmk_PktListAppendPkt(&in_callback(netPoll, __func__).completed, &packet_of(packet, __func__));
}
