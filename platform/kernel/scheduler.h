// Blocking and waking. Every wait in the kernel goes through the scheduler, which is how it knows when time may move.
#pragma once

#include "platform/kernel/clock.h"
#include "platform/kernel/sanitizers.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace kernel {

using Guard = std::unique_lock<std::mutex>;
using Event = const volatile void*;

inline constexpr Duration never = Duration::max();

// Time moves only for the sake of a foreground thread. The kernel's own threads are in the background.
enum class Role { none, foreground, background };

struct Wait {
    Event event = nullptr;
    Event other_event = nullptr;
    Duration deadline = never;
    bool moves_time = true;
    bool until_idle = false;
};

class Scheduler {
public:
    explicit Scheduler(Time time);

    Duration now() const;
    void skip(Duration duration) { now_ += duration.count(); }
    void overlap(Duration window) { overlap_ = window; }

    // For a use of the scheduler that orders nothing on a real host, such as a sleep. Unless threads overlap it stays
    // visible, because a test that waits for the host to come to rest relies on that order.
    Unobserved unordered() const { return Unobserved{overlap_.load(std::memory_order_relaxed) != Duration::zero()}; }

    // The lock also guards whatever its holders wait for.
    Guard lock() { return Guard{mutex_}; }
    // False when the deadline came first.
    bool wait(Guard& guard, const Wait& wait);
    void wake(const Guard& guard, Event event);

    template <typename Condition>
    void wait_until(Guard& guard, Event event, Condition condition)
    {
        while (!condition())
            wait(guard, {.event = event});
    }

    // A thread counts as running from `enter` to `leave`, except while it waits.
    void enter(const Guard&) { ++running_; }
    void leave(const Guard& guard);

private:
    struct Waiter;

    void block(Guard& guard, Waiter& waiter);
    void release(Waiter& waiter);
    void dispatch();
    void move_time(Waiter* next);
    void release_all_due_by(Duration time);

    const Time time_;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::atomic<Duration::rep> now_;
    std::atomic<Duration> overlap_{};
    std::mutex mutex_;
    unsigned running_ = 0;
    std::vector<Waiter*> waiters_; // in the order of their arrival
    Duration last_progress_;       // when a foreground thread last ran
};

// Makes the calling thread a participant for a while, unless it is one already.
class Participation {
public:
    explicit Participation(Scheduler& scheduler);
    Participation(const Participation&) = delete;
    ~Participation();

private:
    Scheduler* entered_ = nullptr;
};

// The reverse.
class Absence {
public:
    explicit Absence(Scheduler& scheduler);
    Absence(const Absence&) = delete;
    ~Absence();

private:
    Scheduler& scheduler_;
    Role role_;
};

// A participating thread. It counts as running from its creation, so that time cannot slip by before it starts.
class Task {
public:
    Task(Scheduler& scheduler, const Guard& guard, Role role, std::function<void()> body);
    ~Task() { join(); }

    void join();
    bool finished() const { return finished_; }

private:
    Scheduler& scheduler_;
    const Role role_;
    std::atomic<bool> finished_ = false;
    std::thread thread_;
};

// A lock whose waiters count as blocked, so that its holder can wait for time to pass.
class Mutex {
public:
    explicit Mutex(Scheduler& scheduler) : scheduler_(scheduler) {}

    void lock();
    bool try_lock();
    void unlock();
    void unlock(const Guard& guard);
    bool held() const { return state_.load(std::memory_order_relaxed) != State::free; }
    bool held_by_caller() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }

private:
    enum class State { free, held, contended };

    bool give_up();

    Scheduler& scheduler_;
    std::atomic<State> state_ = State::free;
    std::atomic<std::thread::id> owner_;
};

} // namespace kernel
