// A function's private statistics, as tables and as a text.
#pragma once

#include "nrvnet/adapter.h"

#include <span>

extern const vmk_UplinkPrivStatsOps nrvnetPrivStatsOps;

enum class nrvnet_statsShape : uint8_t {
    count,  // uint32_t
    names,  // nrvnet_mgmtStatStrings
    values, // nrvnet_mgmtStatValues
};

// Fills a zeroed record of the shape from the statistics as they stand.
void nrvnet_fillPrivStatsBuff(nrvnet_adapter& adapter, nrvnet_statsShape shape, void* destination);

// Refreshes the firmware's counters, and writes as much of the text as fits with its NUL. `text` may be empty.
void nrvnet_mgmtStatsGet(nrvnet_adapter& adapter, std::span<char> text);
