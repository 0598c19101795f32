#include "kova-backend/backend/maintenance/core_dump_segments.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/chunks.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/linux/clocks.h"
#include "kova-backend/linux/compression.h"

namespace {

using ComponentProperties = IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS;
using SegmentProperties = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PROPERTIES_PARAMS;
using SegmentParams = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS;

constexpr size_t program_offset = offsetof(SegmentParams, request.bytecode);
constexpr size_t data_offset = offsetof(SegmentParams, response.data);

constexpr Reason cannot_get_component_properties{
    KOVA_STATUS_GET_COREDUMP_COMP_PROPS_FAILED,
    "Failed to get core dump component properties. Please check kova2d.log file for more information."};
constexpr Reason cannot_get_segment_properties{
    KOVA_STATUS_GET_COREDUMP_SEG_PROPS_FAILED,
    "Failed to get core dump segment properties. Please check kova2d.log file for more information."};

// A firmware segment is described as a row without a program.
struct Segment {
    uint32_t component;
    uint32_t id;
    DUMP_TEMPLATE row;
};

KOVA_status_t KOVA_get_coredump_comp_props(const DumpRun& run, uint32_t component, ComponentProperties& properties)
{
    properties = {.request = {.component_id = component}};
    return or_fail(ioctl_get_coredump_comp_props(run.queries, properties), cannot_get_component_properties);
}

KOVA_status_t KOVA_get_coredump_seg_props(const DumpRun& run, uint32_t component, uint32_t segment,
                                          SegmentProperties& properties)
{
    properties = {.request = {.component_id = component, .segment_id = segment}};
    return or_fail(ioctl_get_coredump_seg_props(run.queries, properties), cannot_get_segment_properties);
}

// The answer for one chunk; false when there is none.
Payload<SegmentParams> KOVA_get_coredump_segment(const DumpRun& run, const Segment& segment, uint32_t instance,
                                                 Chunk chunk)
{
    Payload<SegmentParams> payload(data_offset + dump_chunk_size);
    if (!payload) {
        fail(insufficient_buffer);
        return {};
    }
    payload->request = {.component_id = segment.component,
                        .segment_id = segment.id,
                        .instance = instance,
                        .offset = segment.row.offset + chunk.offset,
                        .length = chunk.size,
                        .bytecode_length = segment.row.bc_length};
    if (segment.row.pbyte_code)
        memcpy(&payload.bytes()[program_offset], segment.row.pbyte_code, segment.row.bc_length * sizeof(uint32_t));

    if (or_fail(ioctl_get_coredump_seg(run.segments, payload), cannot_get_segment) != KOVA_STATUS_SUCCESS)
        return {};
    return payload;
}

// Returns what was gathered in `room`. An answer may be shorter than its chunk, and the next then follows at once.
ByteView gather(const DumpRun& run, const Segment& segment, CORE_DUMP_HEADER& header, const Buffer& room)
{
    size_t length = 0;
    for (const Chunk chunk : Chunks(segment.row.length, dump_chunk_size)) {
        const Payload<SegmentParams> answer = KOVA_get_coredump_segment(run, segment, header.instance, chunk);
        if (!answer) {
            run.file.mark_incomplete();
            break;
        }
        const ByteView data =
            clip(answer.bytes(), data_offset, std::min(uint32_t{answer->response.length}, chunk.size));
        std::ranges::copy(data, room.data() + length);
        length += data.size();
        header.status = answer->response.segment_status;
    }
    return room.bytes().first(length);
}

// The compressed form of the data, which lies in `room`.
std::optional<ByteView> compress(ByteView data, Buffer& room)
{
    const auto raw_length = static_cast<uint32_t>(data.size());
    const size_t most = GetMaxCompressedLen(data.size() + 1);
    room = Buffer(most + sizeof raw_length);
    const int length = room ? CompressData(data, room.bytes().first(most)) : -1;
    if (length < 0)
        return std::nullopt;
    write_at(room.bytes(), length, raw_length);
    return room.bytes().first(length + sizeof raw_length);
}

void KOVA_write_each_segment_data(const DumpRun& run, const Segment& segment, uint32_t instance)
{
    const std::optional<uint32_t> function =
        whole_number(cached_value(run.function_zero, "PCI/FunctionNumber"), any_base);
    if (!function)
        return run.file.mark_incomplete();
    const Buffer raw(std::max<size_t>(segment.row.length, 1));
    if (!raw) {
        fail(out_of_memory);
        return run.file.mark_incomplete();
    }

    CORE_DUMP_HEADER header{.component_id = segment.component,
                            .segment_id = segment.id,
                            .low_version = segment.row.ver_lo,
                            .high_version = segment.row.ver_hi,
                            .fun_id = static_cast<uint16_t>(*function),
                            .offset = segment.row.offset,
                            .instance = instance};
    ByteView data = gather(run, segment, header, raw);

    Buffer packed;
    if (const std::optional<ByteView> smaller = segment.row.compress ? compress(data, packed) : std::nullopt) {
        data = *smaller;
        header.flag = segment_compressed;
    }

    int milliseconds = 0;
    KOVA_stop_clock(run.adapter, milliseconds);
    header.duration = milliseconds;
    header.length = static_cast<uint32_t>(data.size());
    run.file.append_segment(header, data);
}

void write_instances(const DumpRun& run, const Segment& segment)
{
    for (uint32_t instance = 0; instance <= segment.row.max_instance; ++instance) {
        KOVA_start_clock(run.adapter);
        KOVA_write_each_segment_data(run, segment, instance);
    }
}

} // namespace

void write_template_segments(const DumpRun& run, DumpTemplate rows, bool dead)
{
    for (uint32_t id = 0; id < rows.size(); ++id)
        if (rows[id].pbyte_code && (dead ? rows[id].dead_mode : rows[id].live_mode))
            write_instances(run, {dump_component_registers, id, rows[id]});
}

void write_firmware_segments(const DumpRun& run, uint32_t component)
{
    ComponentProperties properties;
    if (KOVA_get_coredump_comp_props(run, component, properties) != KOVA_STATUS_SUCCESS ||
        properties.response.component_status != 0)
        return;

    // The firmware means both counts as signed.
    const auto count = static_cast<int32_t>(properties.response.num_segments);
    if (count > most_dump_items)
        return run.file.mark_incomplete();
    for (int32_t id = 0; id < count; ++id) {
        SegmentProperties answer;
        const auto& found = answer.response;
        if (KOVA_get_coredump_seg_props(run, component, id, answer) != KOVA_STATUS_SUCCESS ||
            found.segment_status != 0 || static_cast<int32_t>(found.max_instance) < 0)
            continue;
        if (found.max_instance >= most_dump_items) {
            run.file.mark_incomplete();
            continue;
        }
        const DUMP_TEMPLATE row{.ver_lo = found.low_version,
                                .ver_hi = found.high_version,
                                .max_instance = found.max_instance,
                                .length = found.max_length};
        write_instances(run, {component, static_cast<uint32_t>(id), row});
    }
}
