// The clock as hosts and devices use it: passing time, timers and participating threads.
#include "platform/kernel/clock.h"

#include "platform/kernel/machine.h"

#include <map>

namespace kernel {

// Guarded by the scheduler's lock.
struct Clock::Timers {
    // A multimap, since several timers may share a deadline. Those run in the order in which they
    // were set.
    std::multimap<Duration, std::function<void()>> due;
    bool stopping = false;
    std::unique_ptr<Task> task;

    void run(Scheduler& scheduler)
    {
        Guard guard = scheduler.lock();
        while (!stopping) {
            const Duration deadline = due.empty() ? never : due.begin()->first;
            if (deadline > scheduler.now()) {
                // The wait may also end because an earlier timer was set or the clock is being
                // destroyed, so the loop looks at everything afresh.
                scheduler.wait(guard, {.event = this, .deadline = deadline});
                continue;
            }
            // Taken out of the map before the lock is released, so cancel_timers cannot destroy an
            // action while it runs.
            auto timer = due.extract(due.begin());
            guard.unlock();
            timer.mapped()();
            // Destroys the action while the lock is still free, because destructors of what it
            // captured may call the clock.
            timer = {};
            guard.lock();
        }
    }
};

Clock::Clock(Scheduler& scheduler) : scheduler_(scheduler), timers_(std::make_unique<Timers>()) {}

Clock::~Clock()
{
    {
        const Guard guard = scheduler_.lock();
        timers_->stopping = true;
        // The address of the Timers object is the event on which run waits.
        scheduler_.wake(guard, timers_.get());
    }
    // Outside the block, because the timer thread needs the lock to see `stopping` and return.
    timers_->task.reset();
}

Duration Clock::now() const
{
    return scheduler_.now();
}

void Clock::run_until_idle()
{
    Guard guard = scheduler_.lock();
    scheduler_.wait(guard, {.until_idle = true});
}

void Clock::advance(Duration duration)
{
    Guard guard = scheduler_.lock();
    scheduler_.wait(guard, {.deadline = now() + duration});
    // The first wait ends at the deadline, when others may have work due too. This one lets them
    // finish it.
    scheduler_.wait(guard, {.until_idle = true});
}

bool Clock::run_until(const std::function<bool()>& condition, Duration limit, Duration step)
{
    const Duration end = now() + limit;
    run_until_idle();
    while (!condition()) {
        if (now() >= end)
            return false;
        // With a limit of 250 ms and steps of 100, time moves by 100, 100 and 50. The condition is
        // tested once more at the end before the answer is false.
        advance(std::min(step, end - now()));
    }
    return true;
}

void Clock::jump(Duration duration)
{
    // Lets work that is already due finish at the old time. The second call does the same for what
    // the jump made due.
    run_until_idle();
    scheduler_.skip(duration);
    run_until_idle();
}

void Clock::overlap(Duration window)
{
    scheduler_.overlap(window);
}

void Clock::after(Duration delay, std::function<void()> action)
{
    const Guard guard = scheduler_.lock();
    timers_->due.emplace(now() + delay, std::move(action));
    // The thread is made with the first timer, so a clock without timers has none.
    if (!timers_->task)
        timers_->task =
            std::make_unique<Task>(scheduler_, guard, Role::background, [this] { timers_->run(scheduler_); });
    // The thread may be asleep until a later deadline than the new one.
    scheduler_.wake(guard, timers_.get());
}

void Clock::cancel_timers()
{
    // One that is running may set another.
    run_until_idle();
    const Guard guard = scheduler_.lock();
    timers_->due.clear();
}

void Clock::outside(const std::function<void()>& action)
{
    const Absence absence{scheduler_};
    action();
}

Thread::Thread(std::function<void()> body)
{
    Scheduler& scheduler = machine().scheduler;
    // The temporary guard lives to the end of the statement, so the lock is held while the task is
    // being made.
    task_ = std::make_unique<Task>(scheduler, scheduler.lock(), Role::foreground, std::move(body));
}

// Defaulted here because Task is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
Thread::Thread(Thread&&) noexcept = default;
Thread::~Thread() = default;

void Thread::join()
{
    task_->join();
}

bool Thread::finished() const
{
    return task_->finished();
}

} // namespace kernel
