// What the benchmarks leave behind, and the figures that each topic makes of it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct Figure {
    std::string name;
    double value; // not a number when it was not measured
    int decimals = 0;
    std::optional<double> limit;
};

using Figures = std::vector<Figure>;

// The counters of the benchmarks that have run; of a repeated one, the medians.
class Counters {
public:
    // A benchmark is named with its argument, as in "model/10000".
    void set(const std::string& benchmark, const std::string& counter, double value);
    double get(const std::string& benchmark, const std::string& counter) const;

private:
    std::map<std::pair<std::string, std::string>, double> values_;
};

// Runs this program again under callgrind, with `traffic_option`, which makes it call run_counted_traffic.
Figures instruction_figures();
inline constexpr char traffic_option[] = "--counted-traffic";
void run_counted_traffic();

// The same for the model: run_counted_model builds it under callgrind.
inline constexpr char model_option[] = "--counted-model";
void run_counted_model();

Figures packet_time_figures(const Counters& counters);
Figures model_figures(const Counters& counters);
Figures packet_rate_figures(const Counters& counters);
Figures start_up_figures(const Counters& counters);
