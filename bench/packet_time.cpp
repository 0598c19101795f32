// The time of a packet through the driver, beside that through the bare loop. The two take turns on the same rings,
// and all of a batch runs on one thread: a thread switch would add the same to both, and flatter the ratio.
#include "bench/bare_loop.h"
#include "bench/figures.h"
#include "bench/posted_writes.h"
#include "bench/traffic.h"
#include "nrvnet/adapter.h"
#include "platform/kernel/netpoll.h"

#include <benchmark/benchmark.h>

namespace {

using Nanoseconds = std::chrono::duration<double, std::nano>;

constexpr double ratio_limit = 2;
constexpr int turns = 5000;

// Who moves the packets.
struct Path {
    std::function<void(vmk_PktList&)> transmit;
    std::function<void()> interrupt;
    vmk_NetPoll netpoll;

    std::vector<Nanoseconds> batch_times;
    uint64_t register_writes = 0;

    // Of the median batch, which other work on the machine hardly disturbs.
    double ns_per_packet()
    {
        std::ranges::sort(batch_times);
        return batch_times[batch_times.size() / 2].count() / batch_size;
    }
};

Nanoseconds time_of(const auto& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::steady_clock::now() - start;
}

// A NIC of which one queue set's interrupt and netpoll are run by hand, and whose chip works only between the timed
// steps.
struct Rig {
    explicit Rig(Direction measured) : direction(measured)
    {
        nic.function().faults.no_interrupts = true;
        vmk_NetPollDisable(driver.netpoll);
    }

    ~Rig()
    {
        nic.function().faults.no_interrupts = false;
        vmk_NetPollEnable(driver.netpoll);
        nic.clock().run_until_idle();
    }

    void move_batch(Path& path);

    const Direction direction;
    BusyNic nic{ChipKind::orvale};
    const Flow flow = nic.default_flow();
    const unsigned queue_set = direction == Direction::rx ? nic.fill_receive_ring(flow) : 0;

    kernel::Slot& slot = *kernel::slot_numbered(0);
    const vmk_UplinkRegData uplink = *slot.port.registration;
    const vmk_IntrProps vector = *slot.interrupts.vectors[queue_set].handler;
    nrvnet_adapter& adapter = nrvnet_adapterOf(uplink.driverData);
    PostedWrites bridge{slot};
    BareLoop bare{adapter, queue_set};

    Path driver{.transmit = [this](vmk_PktList& packets) { uplink.ops.uplinkTx(uplink.driverData, &packets); },
                .interrupt =
                    [this] {
                        vector.acknowledgeInterrupt(vector.handlerData);
                        vector.handler(vector.handlerData);
                    },
                .netpoll = adapter.eqObjs[queue_set].poll.netPoll};
    Path floor{.transmit = [this](vmk_PktList& packets) { bare.transmit(packets); },
               .interrupt = [this] { bare.interrupt(); },
               .netpoll = bare.netpoll()};
};

void Rig::move_batch(Path& path)
{
    const uint64_t earlier_writes = bridge.flushed();
    Nanoseconds time{};
    if (direction == Direction::rx) {
        nic.offer_batch(direction, flow);
    } else {
        vmk_PktList packets = flow.make_batch();
        time += time_of([&] { path.transmit(packets); });
        bridge.flush();
    }
    time += time_of([&] {
        path.interrupt();
        while (kernel::poll_on_this_thread(path.netpoll)) {
        }
    });
    bridge.flush();

    path.batch_times.push_back(time);
    path.register_writes = bridge.flushed() - earlier_writes;
}

void packet_time(benchmark::State& state, Direction direction)
{
    Rig rig{direction};
    const uint64_t before = rig.nic.packets_done(direction);
    for ([[maybe_unused]] auto turn : state) {
        rig.move_batch(rig.driver);
        rig.move_batch(rig.floor);
        state.SetIterationTime(std::chrono::duration<double>{rig.driver.batch_times.back()}.count());
    }
    EXPECT_EQ(rig.nic.packets_done(direction) - before, 2u * turns * batch_size);
    EXPECT_EQ(rig.driver.register_writes, rig.floor.register_writes) << "the bare loop no longer mirrors the driver";
    state.counters = {{"driver_ns", rig.driver.ns_per_packet()}, {"floor_ns", rig.floor.ns_per_packet()}};
}

BENCHMARK_CAPTURE(packet_time, rx, Direction::rx)->Iterations(turns)->UseManualTime();
BENCHMARK_CAPTURE(packet_time, tx, Direction::tx)->Iterations(turns)->UseManualTime();

} // namespace

// The ratio is that of the worse direction.
Figures packet_time_figures(const Counters& counters)
{
    const auto ratio = [&](const char* benchmark) {
        return counters.get(benchmark, "driver_ns") / counters.get(benchmark, "floor_ns");
    };
    return {{"packet_time_over_floor", std::max(ratio("packet_time/rx"), ratio("packet_time/tx")), 2, ratio_limit}};
}
