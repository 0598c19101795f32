#include "kova-backend/linux/clocks.h"

#include "host.h"

#include <algorithm>
#include <climits>

constinit kova_global_timer kova_glob_timer;

namespace {

Stopwatch* clock_of(const node* adapter)
{
    const int number = instance_number(adapter);
    return is_adapter_number(number) ? &kova_glob_timer.adapter_clock[number] : nullptr;
}

} // namespace

void Stopwatch::start()
{
    started_us_ = host_time_us();
}

int64_t Stopwatch::elapsed_ms() const
{
    constexpr int64_t microseconds_per_millisecond = 1000;
    return static_cast<int64_t>(host_time_us() - started_us_) / microseconds_per_millisecond;
}

Stopwatch* port_counter_timer(int adapter, int phba_port)
{
    if (!is_adapter_number(adapter) || !is_physical_port(phba_port))
        return nullptr;
    return &kova_glob_timer.time_start[adapter][phba_port];
}

KOVA_status_t KOVA_start_clock(const node* adapter)
{
    Stopwatch* const clock = clock_of(adapter);
    if (!clock)
        return KOVA_STATUS_FAILURE;
    clock->start();
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_stop_clock(const node* adapter, int& milliseconds)
{
    const Stopwatch* const clock = clock_of(adapter);
    if (!clock)
        return KOVA_STATUS_FAILURE;
    milliseconds = static_cast<int>(std::clamp<int64_t>(clock->elapsed_ms(), INT_MIN, INT_MAX));
    return KOVA_STATUS_SUCCESS;
}
