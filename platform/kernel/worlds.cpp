// Worlds, their waits, and the time as drivers read it.
#include "platform/kernel/locks.h"
#include "platform/kernel/machine.h"
#include "vmk/world.h"

using namespace kernel;
using std::chrono::milliseconds;

namespace {

constexpr size_t world_size = 2048;

// A dying world may be in a loop that waits for a time-out. If its waits took no time, the clock would stand still.
constexpr Duration dying_wait = milliseconds{1};

struct World {
    static constexpr auto kind = Resource::world;

    ~World()
    {
        doom();
        task.reset();
    }

    void doom()
    {
        Scheduler& scheduler = machine().scheduler;
        const Guard guard = scheduler.lock();
        dying = true;
        scheduler.wake(guard, &dying);
    }

    // Both are guarded by the scheduler's lock.
    bool dying = false;
    bool told = false;
    std::unique_ptr<Task> task;
};

thread_local World* this_world = nullptr;

const void* handle_of(vmk_WorldID world)
{
    return reinterpret_cast<const void*>(uintptr_t{world});
}

vmk_Status wait_or_die(Guard& guard, Event event, Duration timeout)
{
    Scheduler& scheduler = machine().scheduler;
    World* world = this_world;
    if (world && world->dying) {
        if (std::exchange(world->told, true))
            scheduler.wait(guard, {.event = event, .deadline = scheduler.now() + std::min(timeout, dying_wait)});
        return VMK_DEATH_PENDING;
    }

    const bool woken = scheduler.wait(guard, {.event = event,
                                              .other_event = world ? &world->dying : nullptr,
                                              .deadline = timeout == never ? never : scheduler.now() + timeout});
    if (world && world->dying) {
        world->told = true;
        return VMK_DEATH_PENDING;
    }
    return woken ? VMK_OK : VMK_TIMEOUT;
}

} // namespace

size_t vmk_WorldCreateAllocSize(size_t* alignment)
{
    *alignment = VMK_CACHE_LINE_SIZE;
    return world_size;
}

vmk_Status vmk_WorldCreate(const vmk_WorldProps* properties, vmk_WorldID* id)
{
    require_may_sleep(__func__);
    require_heap(properties->heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;

    *id = ++machine().last_world_id;
    World* world = ledger().add(std::make_unique<World>(), handle_of(*id));
    const auto body = [world, start = properties->startFunction, data = properties->data] {
        this_world = world;
        start(data);
        require_may_sleep("the end of a world");
    };
    Scheduler& scheduler = machine().scheduler;
    world->task = std::make_unique<Task>(scheduler, scheduler.lock(), Role::background, body);
    return VMK_OK;
}

void vmk_WorldDestroy(vmk_WorldID world)
{
    ledger().get<World>(handle_of(world), __func__).doom();
}

void vmk_WorldWaitForDeath(vmk_WorldID id)
{
    require_may_sleep(__func__);
    World& world = ledger().get<World>(handle_of(id), __func__);
    if (&world == this_world)
        stop("%s: deadlock: a world waits for its own death", __func__);
    world.task->join();
    ledger().erase(handle_of(id), World::kind, __func__);
}

vmk_Status vmk_WorldWait(vmk_WorldEventID event, vmk_Lock lock, uint32_t timeoutMS, const char*)
{
    Guard guard = machine().scheduler.lock();
    if (lock)
        unlock_for_wait(lock, guard);
    require_may_sleep(__func__);
    if (const vmk_Status status = injected_failure())
        return status;
    return wait_or_die(guard, event, timeoutMS == VMK_TIMEOUT_UNLIMITED_MS ? never : Duration{milliseconds{timeoutMS}});
}

void vmk_WorldWakeup(vmk_WorldEventID event)
{
    Scheduler& scheduler = machine().scheduler;
    scheduler.wake(scheduler.lock(), event);
}

vmk_Status vmk_WorldSleep(uint64_t microseconds)
{
    require_may_sleep(__func__);
    if (const vmk_Status status = injected_failure())
        return status;
    const Unobserved unobserved = machine().scheduler.unordered();
    Guard guard = machine().scheduler.lock();
    const vmk_Status status = wait_or_die(guard, VMK_EVENT_NONE, Duration(microseconds));
    return status == VMK_TIMEOUT ? VMK_OK : status;
}

void vmk_WorldYield()
{
    require_may_sleep(__func__);
    std::this_thread::yield();
}

void vmk_DelayUsecs(uint32_t microseconds)
{
    Scheduler& scheduler = machine().scheduler;
    const Unobserved unobserved = scheduler.unordered();
    Guard guard = scheduler.lock();
    scheduler.wait(guard, {.deadline = scheduler.now() + Duration{microseconds}});
}

uint64_t vmk_TimerGetUS()
{
    return machine().scheduler.now().count();
}

uint64_t vmk_TimerGetMS()
{
    return vmk_TimerGetUS() / VMK_USEC_PER_MSEC;
}
