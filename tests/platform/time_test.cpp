// Virtual time, worlds and locks.
#include "tests/platform/toy_host.h"

#include <thread>

#include <gmock/gmock.h>

using namespace std::chrono_literals;
using kernel::Duration;
using testing::ElementsAre;

namespace {

// A world that counts the seconds until it is told to die.
struct Ticker {
    // Members are initialised in the order of their declaration, so ticks and body are ready
    // before world starts a world that uses them. Moving world further up would let it run an
    // unfinished body.
    explicit Ticker(ToyHost& host) : world(host.world(body)) {}

    // Waits until the world is gone, because its body works on this object's members. Asking it to
    // die is not enough.
    ~Ticker()
    {
        vmk_WorldDestroy(world);
        vmk_WorldWaitForDeath(world);
    }

    std::atomic<unsigned> ticks = 0;
    std::function<void()> body = [this] {
        // A full second without an event counts as a tick. Destroying the world makes the wait
        // return VMK_DEATH_PENDING, which is the only way out of the loop.
        while (vmk_WorldWait(VMK_EVENT_NONE, nullptr, VMK_MSEC_PER_SEC, "tick") != VMK_DEATH_PENDING)
            ++ticks;
    };
    vmk_WorldID world;
};

} // namespace

TEST(KernelTime, ThirtySixSecondWaitTakesNoRealTime)
{
    ToyHost host;
    const Ticker ticker{host};
    const Duration start = host.clock.now();
    const auto real_start = std::chrono::steady_clock::now();

    // Nobody signals this event, so the wait can end only by its timeout.
    EXPECT_EQ(vmk_WorldWait(&host, nullptr, 36 * VMK_MSEC_PER_SEC, "reply"), VMK_TIMEOUT);

    // A wait in real time would last all 36 seconds; a virtual one takes milliseconds, however busy the machine.
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 36s);
    EXPECT_EQ(host.clock.now() - start, 36s);
    // The 36th tick falls due at the same instant as the timeout above. This lets the ticker
    // finish it before the ticks are compared.
    host.clock.run_until_idle();
    EXPECT_EQ(ticker.ticks, 36);
}

TEST(KernelTime, StandsStillUnlessACallerWaits)
{
    ToyHost host;
    const Ticker ticker{host};
    const Duration start = host.clock.now();

    host.clock.run_until_idle();
    kernel::Thread{[&] { host.clock.outside([] { std::this_thread::yield(); }); }}.join();
    host.clock.outside([] { std::this_thread::yield(); });

    EXPECT_EQ(host.clock.now(), start);
    EXPECT_EQ(ticker.ticks, 0);
}

TEST(KernelTime, JumpRunsAPeriodicWorldOnce)
{
    ToyHost host;
    const Ticker ticker{host};
    const uint64_t start = vmk_TimerGetMS();

    // The ticker's wait expires once, however far the clock jumps, and its next wait starts from
    // the new time. That gives 1 tick for 86400 seconds, and the two seconds after it bring the
    // count to 3.
    host.clock.jump(1440min);

    EXPECT_EQ(std::chrono::milliseconds(vmk_TimerGetMS() - start), 1440min);
    EXPECT_EQ(ticker.ticks, 1);
    host.clock.advance(2s);
    EXPECT_EQ(ticker.ticks, 3);
}

TEST(KernelTime, TimersAndSleepersRunInTheOrderOfTheirDeadlines)
{
    ToyHost host;
    const Duration start = host.clock.now();
    std::vector<Duration> times;
    const auto note = [&] { times.push_back(host.clock.now() - start); };

    // The timers are set out of order on purpose: 5 s, then 1 s, with a sleeper at 3 s. The
    // address of times serves as the event that wakes the wait below.
    host.clock.after(5s, [&] { vmk_WorldWakeup(&times); });
    host.clock.after(1s, note);
    kernel::Thread sleeper{[&] {
        vmk_WorldSleep(3 * VMK_USEC_PER_SEC);
        note();
    }};
    EXPECT_EQ(vmk_WorldWait(&times, nullptr, VMK_TIMEOUT_UNLIMITED_MS, "timer"), VMK_OK);
    note();

    EXPECT_THAT(times, ElementsAre(1s, 3s, 5s));
}

TEST(KernelTime, PassesWhileOthersWaitForABusyWaitingLockHolder)
{
    constexpr unsigned contenders = 4;
    constexpr unsigned rounds = 50;
    constexpr Duration hold = 100us;
    ToyHost host;
    const vmk_Lock lock = host.spinlock();
    const Duration start = host.clock.now();
    unsigned count = 0;

    std::vector<kernel::Thread> threads;
    while (threads.size() < contenders) {
        threads.emplace_back([&] {
            for (unsigned round = 0; round < rounds; ++round) {
                vmk_SpinlockLockNoFail(lock);
                // Reading before the delay and writing after it would lose counts if two threads
                // were ever inside the lock together.
                const unsigned seen = count;
                vmk_DelayUsecs(hold.count());
                count = seen + 1;
                vmk_SpinlockUnlock(lock);
            }
        });
    }
    // Destroying the threads has to wait for them, as count is read next and they refer to locals
    // of this test.
    threads.clear();

    EXPECT_EQ(count, contenders * rounds);
    // The holds can't overlap, so 4 threads times 50 rounds times 100 us give exactly 20 ms. Time
    // spent waiting for the lock adds nothing.
    EXPECT_EQ(host.clock.now() - start, contenders * rounds * hold);
}

TEST(KernelTime, WaitThatGivesUpALockMissesNoWakeUp)
{
    constexpr unsigned rounds = 500;
    ToyHost host;
    const vmk_Lock lock = host.spinlock();
    bool second_has_turn = false;
    const auto take_turns = [&](bool second) {
        for (unsigned round = 0; round < rounds; ++round) {
            // The wait gives up the lock and returns without it, so the loop takes it again before
            // each look at second_has_turn. The loop is left with the lock held.
            for (vmk_SpinlockLockNoFail(lock); second_has_turn != second; vmk_SpinlockLockNoFail(lock))
                ASSERT_EQ(vmk_WorldWait(&second_has_turn, lock, VMK_MSEC_PER_SEC, "turn"), VMK_OK);
            second_has_turn = !second;
            vmk_SpinlockUnlock(lock);
            vmk_WorldWakeup(&second_has_turn);
        }
    };

    const kernel::Thread other{[&] { take_turns(true); }};
    take_turns(false);
}

TEST(KernelTime, DyingWorldStillSeesTimePass)
{
    ToyHost host;
    const Duration end = host.clock.now() + 50ms;
    std::function<void()> body = [&] {
        // Once the world is dying, its waits return at once instead of sleeping. If they didn't
        // let virtual time move, this loop would never reach end and the test would hang.
        while (host.clock.now() < end)
            EXPECT_EQ(vmk_WorldWait(&host, nullptr, VMK_MSEC_PER_SEC, "reply"), VMK_DEATH_PENDING);
    };
    const vmk_WorldID world = host.world(body);

    vmk_WorldDestroy(world);
    vmk_WorldWaitForDeath(world);

    EXPECT_EQ(host.clock.now(), end);
}

TEST(KernelTime, RealTimeFollowsTheWallClock)
{
    ToyHost host{kernel::Time::real};
    const auto real_start = std::chrono::steady_clock::now();
    // Atomic because the timer's callback need not run on the thread that polls it.
    std::atomic<bool> fired = false;

    host.clock.after(3ms, [&] { fired = true; });

    EXPECT_TRUE(host.clock.run_until([&] { return fired.load(); }, 1min, 1ms));
    EXPECT_GE(std::chrono::steady_clock::now() - real_start, 2ms);
}

TEST(KernelTimeDeathTest, DeadlockIsCaughtThoughAWorldKeepsTicking)
{
    // The ticker always has a next deadline, so a check for an empty schedule would never find
    // this wait that nothing can end.
    EXPECT_STOP(const Ticker ticker{host};
                vmk_WorldWait(&host, nullptr, VMK_TIMEOUT_UNLIMITED_MS, "nothing"), "deadlock");
}
