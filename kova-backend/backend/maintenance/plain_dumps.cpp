// The dumps that are saved just as the firmware gives them: the answer to a command line, and the whole flash.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/chunks.h"
#include "kova-backend/backend/maintenance/core_dump_segments.h"
#include "kova-backend/backend/maintenance/output_file.h"
#include "kova-backend/hm_data/handlers/dumps.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/ioctlinterface/flash.h"

namespace {

using SegmentParams = IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS;

constexpr size_t command_line_payload_size = 65000;

constexpr Reason unknown_command_line{KOVA_STATUS_INVALID_FWCLISTRING, "Given FWCliString not supported."};

KOVA_status_t run_command_line(const Address& to, std::string_view line, Payload<SegmentParams>& payload)
{
    payload->request = {.component_id = dump_component_cli,
                        .segment_id = dump_segment_command_line,
                        .length = dump_chunk_size,
                        .bytecode_length = static_cast<uint32_t>(line.size())};
    std::ranges::copy(line, &payload.bytes()[offsetof(SegmentParams, request.bytecode)]);

    if (ioctl_get_coredump_seg(to, payload) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_segment);
    if (payload->response.segment_status == dump_status_unknown_command_line)
        return fail(unknown_command_line);
    return payload->response.segment_status == 0 ? KOVA_STATUS_SUCCESS : fail(cannot_get_segment);
}

KOVA_status_t read_whole_flash(const Address& to, const Buffer& flash)
{
    for (const Chunk chunk : Chunks(flash_size, dump_chunk_size)) {
        Payload<FLASHROM_PARAMS> payload(sizeof(FLASHROM_PARAMS) + chunk.size);
        if (!payload)
            return fail(insufficient_buffer);
        *payload = {.op_code = flash_op_report,
                    .op_type = ENUM_MGMT_FLASHROM_OPTYPE_ISM_AND_VECTORS,
                    .data_buffer_size = chunk.size,
                    .offset = chunk.offset};
        if (const KOVA_status_t status = ioctl_get_flash_dump(to, payload); status != KOVA_STATUS_SUCCESS)
            return status;
        std::ranges::copy(clip(payload.bytes(), offsetof(FLASHROM_PARAMS, data_buffer), chunk.size),
                          &flash[chunk.offset]);
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t do_RetrieveFwCliData(node* adapter, node* command, Params params)
{
    enum { slot_file, slot_line };
    const Arguments arguments(command, params);
    if (vm_flag)
        return KOVA_STATUS_FAILURE;
    if (get_tw_type(adapter) == chip_korrin)
        return fail(unsupported_on_korrin);

    DumpFile file(arguments.text(slot_file));
    const std::optional<Address> to = file ? reference_address(adapter) : std::nullopt;
    if (!to)
        return KOVA_STATUS_FAILURE;

    Payload<SegmentParams> payload(command_line_payload_size);
    if (!payload)
        return fail(insufficient_buffer);
    if (run_command_line(*to, arguments.text(slot_line), payload) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const ByteView answer = clip(payload.bytes(), offsetof(SegmentParams, response.data), dump_chunk_size);
    return file.save(clip(answer, 0, payload->response.length), invalid_file_path);
}

KOVA_status_t do_RetrieveVeltrixPCIDump(node* adapter, node* command, Params params)
{
    enum { slot_file };
    DumpFile file(Arguments(command, params).text(slot_file));
    node* const function = file ? get_first_instance(adapter, nic_function_class) : nullptr;
    if (!function)
        return KOVA_STATUS_FAILURE;

    const Buffer flash(flash_size);
    if (!flash)
        return fail(out_of_memory);
    if (const KOVA_status_t status = read_whole_flash(nic_address(function), flash); status != KOVA_STATUS_SUCCESS)
        return status;
    return file.save(flash.bytes(), invalid_file_path);
}
