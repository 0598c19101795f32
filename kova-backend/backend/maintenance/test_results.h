// What the loopback test and the DMA test share: their data pattern, and the counters of the Diagnostics group.
#pragma once

#include "kova/model.h"

#include <optional>

// Hexadecimal. Without a result the last status has been set.
std::optional<uint64_t> parse_test_pattern(const char* text);

struct TestResults {
    int64_t loops = 0;
    int64_t cycles = 0; // how long all loops took
    int64_t send_errors = 0;
    int64_t receive_errors = 0;
};

// Fills all seven counters. Empty results clear them.
KOVA_status_t show_test_results(node* diagnostics, const TestResults& results);
