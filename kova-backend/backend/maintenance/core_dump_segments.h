// Gathers the segments of a core dump, from the programs of a template and from the firmware.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/maintenance/core_dump_file.h"
#include "kova-backend/backend/maintenance/dump_templates.h"
#include "kova-backend/linux/address.h"
#include "kova/model.h"

inline constexpr Reason cannot_get_segment{
    KOVA_STATUS_GET_SEGMENT_FAILED,
    "Failed to get core dump segment. Please check kova2d.log file for more information."};

// No firmware has more components, segments or instances. To follow a larger count would make a dump that never ends.
inline constexpr int32_t most_dump_items = 1024;

// Where the segments come from and where they go.
struct DumpRun {
    node* adapter;
    node* function_zero; // only this NIC function reaches all registers
    Address queries;     // for the properties of components and segments
    Address segments;
    CoreDumpFile& file;
};

// Both go on after any failure, which they leave as the last status.
void write_template_segments(const DumpRun& run, DumpTemplate rows, bool dead);
void write_firmware_segments(const DumpRun& run, uint32_t component);
