// Packets per second through the whole simulated host, with a thread feeding each queue. This is wall time, and it
// includes the simulated chip, which serves one queue at a time.
#include "bench/figures.h"
#include "bench/traffic.h"

#include <benchmark/benchmark.h>

namespace {

constexpr int queue_counts[] = {1, 4};

// A burst fits every ring, so that no frame is dropped and no queue stops, however late the netpoll comes.
constexpr unsigned batches_per_burst = 12;

void packet_rate(benchmark::State& state, Direction direction)
{
    BusyNic nic{ChipKind::orvale};
    std::vector<Flow> flows{nic.default_flow()};
    while (std::ssize(flows) < state.range())
        flows.push_back(nic.open_flow(frames::station(flows.size())));
    std::set<unsigned> rings;
    for (const Flow& flow : flows)
        rings.insert(nic.fill_receive_ring(flow));
    EXPECT_EQ(rings.size(), flows.size());
    const uint64_t before = nic.packets_done(direction);

    for ([[maybe_unused]] auto burst : state) {
        std::vector<kernel::Thread> feeders;
        for (const Flow& flow : flows)
            feeders.emplace_back([&] {
                for (unsigned i = 0; i < batches_per_burst; ++i)
                    nic.offer_batch(direction, flow);
            });
        feeders.clear();
        nic.clock().run_until_idle();
    }

    const uint64_t packets = nic.packets_done(direction) - before;
    EXPECT_EQ(packets, state.iterations() * flows.size() * batches_per_burst * batch_size);
    state.counters["packets"] = {double(packets), benchmark::Counter::kIsRate};
}

void on_each_queue_count(benchmark::internal::Benchmark* benchmark)
{
    for (const int queues : queue_counts)
        benchmark->Arg(queues);
    benchmark->UseRealTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(packet_rate, rx, Direction::rx)->Apply(on_each_queue_count);
BENCHMARK_CAPTURE(packet_rate, tx, Direction::tx)->Apply(on_each_queue_count);

} // namespace

Figures packet_rate_figures(const Counters& counters)
{
    Figures figures;
    for (const Direction direction : both_directions) {
        for (const int queues : queue_counts) {
            const std::string way = name_of(direction), count = std::to_string(queues);
            figures.push_back({way + "_packets_per_second_" + count + (queues == 1 ? "_queue" : "_queues"),
                               counters.get("packet_rate/" + way + "/" + count, "packets")});
        }
    }
    return figures;
}
