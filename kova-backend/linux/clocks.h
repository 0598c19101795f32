// The stopwatches that the library keeps for each adapter and port.
#pragma once

#include "kova-backend/linux/ports.h"
#include "kova/model.h"

// It follows the time of day. One that was never started measures from the epoch.
class Stopwatch {
public:
    void start();
    bool started() const { return started_us_ != 0; }

    // Negative when the host's clock has been set back.
    int64_t elapsed_ms() const;

private:
    uint64_t started_us_ = 0;
};

// Cleared whenever the model is built.
struct kova_global_timer {
    Stopwatch time_start[MAX_ADAPTERS][MAX_PHYSICAL_PORTS]; // the last reading of a port's 10GBASE-T counters
    Stopwatch adapter_clock[MAX_ADAPTERS];
};

extern kova_global_timer kova_glob_timer;

// Null for a port that no adapter can have.
Stopwatch* port_counter_timer(int adapter, int phba_port);

// Both fail for a node that is no adapter.
KOVA_status_t KOVA_start_clock(const node* adapter);
KOVA_status_t KOVA_stop_clock(const node* adapter, int& milliseconds);
