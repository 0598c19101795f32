// What the register component of a core dump holds on each chip.
#pragma once

#include <cstdint>
#include <span>

// One segment. Its index in the template is its number.
struct DUMP_TEMPLATE {
    uint8_t ver_lo;
    uint8_t ver_hi;
    bool dead_mode;
    bool live_mode;
    bool compress;
    bool encrypt; // never acted on
    uint32_t max_instance;
    uint32_t offset;
    uint32_t length;
    uint32_t bc_length;         // in words
    const uint32_t* pbyte_code; // null in a row that is not used
};

using DumpTemplate = std::span<const DUMP_TEMPLATE>;

extern const DumpTemplate tw2_template;
extern const DumpTemplate tw3_template;
extern const DumpTemplate ovk_template;
extern const DumpTemplate test_template;
