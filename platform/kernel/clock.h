// The kernel's time, and the threads that take part in it.
//
// Virtual time moves only when every participating thread is blocked, and then straight to the next deadline. The
// participants are the kernel's own threads, the thread that made the kernel, every kernel::Thread, and any other
// thread while it is inside a management call. Worlds alone never move time: one of the others must be waiting too.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace kernel {

using Duration = std::chrono::microseconds;

enum class Time { simulated, real };

class Scheduler;

class Clock {
public:
    explicit Clock(Scheduler& scheduler);
    ~Clock();

    // The time since boot.
    Duration now() const;

    // Returns when every other thread is blocked and nothing is due. No time passes.
    void run_until_idle();
    // Lets the time pass, with all that falls due in it.
    void advance(Duration duration);
    // Lets time pass in steps until the condition holds or the limit is reached, and tells which.
    bool run_until(const std::function<bool()>& condition, Duration limit,
                   Duration step = std::chrono::milliseconds{100});
    // Sets the clock forward at once. A wait that would have ended on the way ends now; a periodic world runs once.
    void jump(Duration duration);
    // From now on a wait may end this much late, together with all others that are due by then. Threads then really
    // run side by side instead of taking turns, and a run is no longer repeatable.
    void overlap(Duration window);

    // Runs an action later, on the timer thread, with no lock held. Allowed in any context.
    void after(Duration delay, std::function<void()> action);
    void cancel_timers();

    // Runs something that waits outside the kernel, such as for another process, without holding time still.
    void outside(const std::function<void()>& action);

private:
    struct Timers;
    Scheduler& scheduler_;
    std::unique_ptr<Timers> timers_;
};

// A thread that takes part in virtual time. Joining a std::thread instead would hold time still for ever.
class Thread {
public:
    explicit Thread(std::function<void()> body);
    Thread(Thread&&) noexcept;
    ~Thread();

    void join();
    bool finished() const;

private:
    std::unique_ptr<class Task> task_;
};

} // namespace kernel
