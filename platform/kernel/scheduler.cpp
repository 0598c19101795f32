// Blocking, waking, and the movement of virtual time.
#include "platform/kernel/scheduler.h"

#include "platform/kernel/stop.h"

#include <algorithm>
#include <utility>

namespace kernel {

namespace {

using namespace std::chrono_literals;

// No driver may take the time 0 for "never".
constexpr Duration uptime_at_start = 1min;
// Periodic worlds would keep time moving for ever around a deadlock.
constexpr Duration longest_open_wait = 1h;

thread_local Role thread_role = Role::none;

} // namespace

// Lives on the waiting thread's stack while waiters_ holds a bare pointer to it, so release() must
// take it off the list before wait() returns.
struct Scheduler::Waiter : Wait {
    bool foreground;
    bool released = false;
    bool woken = false;
    std::condition_variable signal;
};

Scheduler::Scheduler(Time time) : time_(time), now_(uptime_at_start.count()), last_progress_(uptime_at_start) {}

Duration Scheduler::now() const
{
    // In real time now_ holds just the starting minute plus any skips: 3 s after construction,
    // without skips, the result is 63 s.
    Duration time{now_.load(std::memory_order_relaxed)};
    if (time_ == Time::real)
        time += std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - started_);
    return time;
}

bool Scheduler::wait(Guard& guard, const Wait& wait)
{
    const bool visitor = thread_role == Role::none;
    if (visitor)
        enter(guard);

    Waiter waiter{wait, thread_role != Role::background};
    if (waiter.foreground)
        last_progress_ = now();
    // Queued before leave(), which may dispatch at once and release this same waiter; block() then
    // finds it released and does not sleep.
    waiters_.push_back(&waiter);
    leave(guard);
    block(guard, waiter);

    // release() has counted the thread in again, and a visitor has to give that count back.
    if (visitor)
        leave(guard);
    return waiter.woken;
}

void Scheduler::block(Guard& guard, Waiter& waiter)
{
    // The loop absorbs spurious wake-ups. In simulated time a deadline is left to dispatch(); in
    // real time the thread watches its own and releases itself, with woken still false.
    while (!waiter.released) {
        if (time_ == Time::simulated || waiter.deadline == never)
            waiter.signal.wait(guard);
        else if (const Duration left = waiter.deadline - now(); left > 0us)
            waiter.signal.wait_for(guard, left);
        else
            release(waiter);
    }
}

void Scheduler::wake(const Guard&, Event event)
{
    const Unobserved unobserved = unordered(); // as the waits of some of these waiters are
    // release() erases entry i, so i stays put after a match. A null event ends the loop at once,
    // or it would match waiters whose events were left null.
    for (size_t i = 0; event && i < waiters_.size();) {
        Waiter& waiter = *waiters_[i];
        if (waiter.event == event || waiter.other_event == event) {
            waiter.woken = true;
            release(waiter);
        } else {
            ++i;
        }
    }
}

void Scheduler::leave(const Guard&)
{
    const Unobserved unobserved = unordered();
    if (--running_ == 0)
        dispatch();
}

void Scheduler::release(Waiter& waiter)
{
    std::erase(waiters_, &waiter);
    // Counted by the releaser and not by the woken thread, or running_ could reach 0 and time move
    // on before that thread gets to run.
    ++running_;
    waiter.released = true;
    waiter.signal.notify_one();
}

// Nothing runs. Waits that end at the same time end one after the other, which keeps a run repeatable.
void Scheduler::dispatch()
{
    Waiter* next = nullptr;
    Waiter* idler = nullptr;
    for (Waiter* waiter : waiters_) {
        // The strict comparison gives equal deadlines to the earliest arrival and passes over
        // waits without a deadline.
        if (waiter->deadline < (next ? next->deadline : never))
            next = waiter;
        if (waiter->until_idle && !idler)
            idler = waiter;
    }

    if (next && next->deadline <= now())
        release(*next);
    else if (idler)
        release(*idler);
    else if (time_ == Time::simulated)
        move_time(next);
}

void Scheduler::move_time(Waiter* next)
{
    bool wanted = false;
    bool bounded = false;
    for (const Waiter* waiter : waiters_) {
        if (waiter->foreground && waiter->moves_time) {
            wanted = true;
            bounded |= waiter->deadline != never;
        }
    }
    if (!wanted)
        return;
    // If no foreground wait that moves time has a deadline, others may carry time at most an hour
    // past the last progress: after progress at 1 min, a deadline at 61 min passes and a later one
    // stops the run.
    if (!next || (!bounded && next->deadline - last_progress_ > longest_open_wait))
        stop("deadlock: a caller waits for something that does not happen");

    // With a window of 20 us and the next deadline at 100 us, time jumps to 120 us and the waits
    // due by then are released together.
    const Duration window = overlap_.load(std::memory_order_relaxed);
    const Duration time = next->deadline + window;
    now_.store(time.count(), std::memory_order_relaxed);
    if (window == Duration::zero())
        release(*next);
    else
        release_all_due_by(time);
}

void Scheduler::release_all_due_by(Duration time)
{
    // Walks a copy, because release() erases from waiters_.
    for (Waiter* waiter : std::vector{waiters_}) {
        if (waiter->deadline <= time)
            release(*waiter);
    }
}

Participation::Participation(Scheduler& scheduler)
{
    if (thread_role != Role::none)
        return;
    entered_ = &scheduler;
    thread_role = Role::foreground;
    const Unobserved unobserved = scheduler.unordered();
    scheduler.enter(scheduler.lock());
}

Participation::~Participation()
{
    if (!entered_)
        return;
    thread_role = Role::none;
    const Unobserved unobserved = entered_->unordered();
    entered_->leave(entered_->lock());
}

Absence::Absence(Scheduler& scheduler) : scheduler_(scheduler), role_(std::exchange(thread_role, Role::none))
{
    if (role_ != Role::none)
        scheduler_.leave(scheduler_.lock());
}

Absence::~Absence()
{
    thread_role = role_;
    if (role_ != Role::none)
        scheduler_.enter(scheduler_.lock());
}

Task::Task(Scheduler& scheduler, const Guard& guard, Role role, std::function<void()> body)
    : scheduler_(scheduler), role_(role)
{
    scheduler_.enter(guard);
    thread_ = std::thread{[this, run = std::move(body)] {
        thread_role = role_;
        run();
        const Guard ending = scheduler_.lock();
        // Set under the scheduler's lock, so that join() cannot miss the wake between its check
        // and its wait. The joiner is counted in before this thread leaves.
        finished_ = true;
        scheduler_.wake(ending, this);
        scheduler_.leave(ending);
    }};
}

void Task::join()
{
    if (!thread_.joinable())
        return;
    {
        // A foreground thread moves time for itself whenever it needs to.
        Guard guard = scheduler_.lock();
        while (!finished_)
            scheduler_.wait(guard, {.event = this, .moves_time = role_ == Role::background});
    }
    thread_.join();
}

bool Mutex::try_lock()
{
    State expected = State::free;
    if (!state_.compare_exchange_strong(expected, State::held, std::memory_order_acquire, std::memory_order_relaxed))
        return false;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    return true;
}

void Mutex::lock()
{
    if (try_lock())
        return;
    Guard guard = scheduler_.lock();
    // Each try marks the lock contended, even the one that takes it. That may cost a needless wake
    // later, but no waiter is forgotten.
    scheduler_.wait_until(
        guard, this, [this] { return state_.exchange(State::contended, std::memory_order_acquire) == State::free; });
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

// Tells whether anyone waits. From here on the next holder may destroy the lock.
bool Mutex::give_up()
{
    // Cleared before the state is freed, or it could wipe out the id of the next holder.
    owner_.store({}, std::memory_order_relaxed);
    return state_.exchange(State::free, std::memory_order_release) == State::contended;
}

void Mutex::unlock()
{
    // Copied first, since the lock may be gone after give_up(); from then on `this` serves as a
    // mere address for the event.
    Scheduler& scheduler = scheduler_;
    if (give_up())
        scheduler.wake(scheduler.lock(), this);
}

void Mutex::unlock(const Guard& guard)
{
    Scheduler& scheduler = scheduler_;
    if (give_up())
        scheduler.wake(guard, this);
}

} // namespace kernel
