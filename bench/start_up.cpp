// What it costs to open the library, as the host grows. The time is processor time, that of the drivers and of the
// simulated firmware included. The library's own sleeps pass on the virtual clock, and are shown beside it.
#include "bench/figures.h"
#include "tests/support/iscsi.h"

#include <ctime>

#include <benchmark/benchmark.h>

namespace {

using Milliseconds = std::chrono::duration<double, std::milli>;

const std::vector<int64_t> adapter_counts{1, 4, 16};
const std::vector<int64_t> target_counts{16, 64, 256};
constexpr int starts = 3;

// Of all threads.
Milliseconds processor_time()
{
    return std::chrono::duration<double>{double(std::clock()) / CLOCKS_PER_SEC};
}

size_t take_command_count(Host& host)
{
    size_t commands = 0;
    for (size_t adapter = 0; adapter < host.adapter_count(); ++adapter) {
        commands += host.firmware(adapter).received().size();
        host.firmware(adapter).forget_received();
    }
    return commands;
}

// The library has been opened on this host before, as on all but its first day. It must find all instances of the
// class.
void measure_starts(benchmark::State& state, Host& host, const std::string& group, const char* class_name)
{
    for ([[maybe_unused]] auto start : state) {
        take_command_count(host);
        const kernel::Duration clock_before = host.clock().now();
        const Milliseconds before = processor_time();
        const Library library{host};
        const Milliseconds time = processor_time() - before;

        state.SetIterationTime(std::chrono::duration<double>{time}.count());
        state.counters = {{"ms", time.count()},
                          {"commands", take_command_count(host)},
                          {"slept_ms", Milliseconds{host.clock().now() - clock_before}.count()}};
        EXPECT_EQ(std::ssize(library.instances(group, class_name)), state.range());
    }
}

void start_with_adapters(benchmark::State& state)
{
    Host host{std::vector(state.range(), board(ChipKind::orvale))};
    Library{host};
    measure_starts(state, host, "", "Tidewell");
}

void start_with_targets(benchmark::State& state)
{
    Host host{board(ChipKind::orvale)};
    {
        const Library library{host};
        for (int target = 0; target < state.range(); ++target) {
            const std::string name = disk_name + std::to_string(target);
            serve_target(host, name);
            EXPECT_TRUE(add_target(library, name));
        }
    }
    measure_starts(state, host, logical_hba, "Target");
}

void repeated(benchmark::internal::Benchmark* benchmark)
{
    benchmark->Iterations(1)->Repetitions(starts)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(start_with_adapters)->ArgsProduct({adapter_counts})->Apply(repeated);
BENCHMARK(start_with_targets)->ArgsProduct({target_counts})->Apply(repeated);

} // namespace

Figures start_up_figures(const Counters& counters)
{
    Figures figures;
    for (const auto& [thing, counts] : {std::pair{"adapter", adapter_counts}, {"target", target_counts}}) {
        for (const int64_t count : counts) {
            const std::string benchmark = "start_with_" + std::string{thing} + "s/" + std::to_string(count);
            const std::string size = std::to_string(count) + "_" + thing + (count == 1 ? "" : "s");
            figures.push_back({"start_up_ms_" + size, counters.get(benchmark, "ms"), 1});
            figures.push_back({"start_up_commands_" + size, counters.get(benchmark, "commands")});
        }
    }
    return figures;
}
