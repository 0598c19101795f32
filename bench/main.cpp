// Runs the benchmarks, ends with one line for each figure, and fails when one is over its limit or is missing.
// It takes Google Benchmark's options.
#include "bench/figures.h"

#include <cmath>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <gtest/gtest.h>

void Counters::set(const std::string& benchmark, const std::string& counter, double value)
{
    values_[{benchmark, counter}] = value;
}

double Counters::get(const std::string& benchmark, const std::string& counter) const
{
    const auto found = values_.find({benchmark, counter});
    return found != values_.end() ? found->second : NAN;
}

namespace {

// Prints the usual table, without the spread of repeated runs, and keeps the counters.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.repetitions > 1 && run.aggregate_name != "median")
                continue;
            ConsoleReporter::ReportRuns({run});
            const benchmark::BenchmarkName& name = run.run_name;
            for (const auto& [counter, value] : run.counters)
                counters.set(name.function_name + (name.args.empty() ? "" : "/" + name.args), counter, value);
        }
    }

    Counters counters;
};

Figures measure()
{
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);

    Figures all = instruction_figures();
    for (const auto topic : {packet_time_figures, model_figures, packet_rate_figures, start_up_figures})
        std::ranges::copy(topic(collector.counters), std::back_inserter(all));
    return all;
}

bool holds(const Figure& figure)
{
    if (std::isnan(figure.value))
        std::printf("FAILED: %s was not measured\n", figure.name.c_str());
    else if (figure.limit && figure.value > *figure.limit)
        std::printf("FAILED: %s is over its limit of %g\n", figure.name.c_str(), *figure.limit);
    else
        return true;
    return false;
}

// The fixtures and the benchmarks check their work with GoogleTest's assertions, which print what went wrong.
bool work_was_sound()
{
    return !testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed();
}

} // namespace

int main(int argc, char** argv)
{
    // Under callgrind, this program does only the counted work.
    const struct {
        const char* option;
        void (*work)();
    } counted[] = {{traffic_option, run_counted_traffic}, {model_option, run_counted_model}};
    for (const auto& [option, work] : counted) {
        if (argc == 2 && std::string_view{argv[1]} == option) {
            work();
            return work_was_sound() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return EXIT_FAILURE;
    const Figures figures = measure();

    std::puts("");
    const bool all_hold = std::ranges::count_if(figures, holds) == std::ssize(figures);
    for (const Figure& figure : figures)
        std::printf("%s: %.*f\n", figure.name.c_str(), figure.decimals, figure.value);
    return all_hold && work_was_sound() ? EXIT_SUCCESS : EXIT_FAILURE;
}
