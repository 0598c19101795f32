// The time and the memory of a large model, made of the classes that make a real one large: iSCSI targets. Its growth
// is judged by the instructions that a node costs, which other work on the machine does not change; its time, which
// that work does change, is shown as it was measured.
#include "bench/callgrind.h"
#include "bench/figures.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova/hierarchy.h"
#include "tests/support/host.h"

#include <array>
#include <cmath>
#include <malloc.h>
#include <valgrind/callgrind.h>

#include <benchmark/benchmark.h>

namespace {

constexpr int small_model = 10'000;
constexpr int large_model = 100'000;
constexpr int model_sizes[] = {small_model, large_model};
constexpr double ratio_limit = 2;
constexpr double bytes_limit = 600;

constexpr int targets_per_function = 256;
constexpr int luns_per_target = 2;

// The allocator's own overhead included.
size_t heap_in_use()
{
    const struct mallinfo2 heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

// Builds targets, each with a portal, a session and LUNs, until the model has that many nodes. Gives the exact number.
int build_model(int nodes)
{
    EXPECT_EQ(hm_setup_hierarchy(&hierarchy_name_), KOVA_STATUS_SUCCESS);
    node* initiator = nullptr;
    for (int targets = 0; !get_node(nodes - 1); ++targets) {
        if (targets % targets_per_function == 0)
            initiator = initialize_LogicalHBA(initialize_iSCSIPhysicalHBA(&ROOT));
        node* target = initialize_Target(initiator);
        bool whole = target && initialize_TargetPortal(target) && initialize_Connection(initialize_Session(target));
        for (int lun = 0; lun < luns_per_target; ++lun)
            whole = whole && initialize_LUN(target);
        if (!whole)
            throw std::runtime_error("a target could not be built");
    }

    // Tags are given out without gaps.
    while (get_node(nodes))
        ++nodes;
    return nodes;
}

void model(benchmark::State& state)
{
    const Host host{std::vector<sim::Board>{}};
    const size_t heap_before = heap_in_use();
    const double nodes = build_model(state.range());
    state.counters["bytes_per_node"] = (heap_in_use() - heap_before) / nodes;
    hm_release_hierarchies();

    for ([[maybe_unused]] auto round : state) {
        build_model(state.range());
        hm_release_hierarchies();
    }
    state.counters["time_per_node"] = {nodes,
                                       benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert};
}

// Of each size of model_sizes, as callgrind counts them.
std::array<double, 2> instructions_per_node()
{
    const FileTree files;
    EXPECT_TRUE(run_callgrind(files, model_option));
    std::array<double, 2> per_node{};
    for (size_t size = 0; size < per_node.size(); ++size) {
        const uint64_t count = instructions_in_profile(files.lines("/profile." + std::to_string(size + 1)));
        per_node[size] = count == 0 ? NAN : double(count) / model_sizes[size];
    }
    std::printf("\nInstructions per node in a model of 10,000: %.1f, of 100,000: %.1f\n", per_node[0], per_node[1]);
    return per_node;
}

BENCHMARK(model)->Arg(small_model)->Arg(large_model)->MinTime(0.2)->Repetitions(5)->Unit(benchmark::kMillisecond);

} // namespace

// Each size is counted as the benchmark's rounds run: built and released again after a first build.
void run_counted_model()
{
    const Host host{std::vector<sim::Board>{}};
    for (const int nodes : model_sizes) {
        build_model(nodes);
        hm_release_hierarchies();
        CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_ZERO_STATS;
        build_model(nodes);
        hm_release_hierarchies();
        CALLGRIND_DUMP_STATS;
        CALLGRIND_STOP_INSTRUMENTATION;
    }
}

Figures model_figures(const Counters& counters)
{
    const auto of = [&](int nodes, const char* counter) {
        return counters.get("model/" + std::to_string(nodes), counter);
    };
    const std::array<double, 2> instructions = instructions_per_node();
    return {{"model_instruction_ratio", instructions[1] / instructions[0], 2, ratio_limit},
            {"model_cost_ratio", of(large_model, "time_per_node") / of(small_model, "time_per_node"), 2},
            {"model_bytes_per_node", of(large_model, "bytes_per_node"), 0, bytes_limit}};
}
