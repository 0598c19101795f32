// The failure-analysis (FAT) log. Tidewell and Orvale have a command for it, and Korrin keeps it as a flash object.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/chunks.h"
#include "kova-backend/backend/maintenance/output_file.h"
#include "kova-backend/hm_data/handlers/trace_logs.h"
#include "kova-backend/ioctlinterface/flash.h"
#include "kova-backend/ioctlinterface/logs.h"

namespace {

using FatParams = IOCTL_COMMON_MANAGE_FAT_PARAMS;
using ObjectParams = KORRIN_IOCTL_COMMON_READ_OBJECT_PARAMS_V1;

// The tools that read a FAT file expect it to start behind the log's first word.
constexpr size_t log_prefix_size = 4;

constexpr char dump_object[] = "/dbg/dump.bin";
constexpr size_t object_payload_size = 32876;
constexpr uint32_t object_chunk_size = flash_chunk_size;
constexpr uint32_t length_only = 0;

constexpr Reason cannot_get_fat{KOVA_STATUS_FAT_DATA, "Unable to retrieve FAT data. Application internal error "
                                                      "occurred. Please check kova2d.log file for more information."};
constexpr Reason invalid_fat_file{KOVA_STATUS_INVALID_FAT_FILE,
                                  "Invalid FAT file name. Please use valid FAT file name."};
constexpr Reason no_fat_data{KOVA_STATUS_NO_FAT_DATA, "There is no FAT data to be retrieved."};
constexpr Reason no_object_data{KOVA_STATUS_NO_DATA_AVAILABLE, "No data avaialable to read."};

// Objects are read through the NIC driver, whose port table numbers the functions in its own way. So the reference
// function, which may be an iSCSI function, cannot stand for the adapter here. The result is false after a failure.
Payload<ObjectParams> read_dump_object(node* adapter, Chunk chunk)
{
    Payload<ObjectParams> payload(object_payload_size);
    if (!payload)
        return {};
    payload->request.read_length = chunk.size;
    payload->request.read_offset = chunk.offset;
    set_fixed_text(payload->request.object_name, dump_object);

    const Address to = nic_address(get_first_instance(adapter, nic_function_class));
    if (ioctl_common_read_object_v1(to, payload) != KOVA_STATUS_SUCCESS)
        return {};
    return payload;
}

std::optional<uint32_t> dump_object_size(node* adapter)
{
    const Payload<ObjectParams> answer = read_dump_object(adapter, {0, length_only});
    if (!answer)
        return std::nullopt;
    return uint32_t{answer->response.actual_read_length};
}

// The firmware may give less than it was asked for, so each read starts where the last one ended.
KOVA_status_t korrin_get_read_object(node* adapter, DumpFile& target)
{
    const std::optional<uint32_t> size = dump_object_size(adapter);
    if (!size || *size == 0)
        return fail(size ? no_object_data : cannot_get_fat);
    if (!target.create(invalid_fat_file, DumpFile::Start::with_present))
        return KOVA_STATUS_FAILURE;

    for (uint32_t done = 0; done < *size;) {
        const uint32_t wanted = std::min(*size - done, object_chunk_size);
        const Payload<ObjectParams> answer = read_dump_object(adapter, {done, wanted});
        if (!answer)
            return fail(cannot_get_fat);
        const uint32_t given = std::min(uint32_t{answer->response.actual_read_length}, wanted);
        if (given == 0)
            return fail(no_object_data);
        if (!target.write(clip(answer.bytes(), offsetof(ObjectParams, response.read_data), given)))
            return fail(invalid_fat_file);
        if (answer->response.eof)
            break;
        done += given;
    }
    return target.put_in_place(invalid_fat_file);
}

// Without a result the last status has been set.
std::optional<uint32_t> fat_size(const Address& to)
{
    Payload<FatParams> payload(sizeof(FatParams));
    if (payload)
        payload->request.fat_operation = fat_query_size;
    if (or_fail(ioctl_retrieve_fat(to, payload), cannot_get_fat) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return uint32_t{payload->response.log_size};
}

KOVA_status_t read_fat(const Address& to, const Buffer& log)
{
    for (const Chunk chunk : Chunks(static_cast<uint32_t>(log.size()), dump_chunk_size)) {
        Payload<FatParams> payload(sizeof(FatParams) + chunk.size);
        if (!payload)
            return fail(insufficient_buffer);
        payload->request = {.fat_operation = fat_read,
                            .read_log_offset = chunk.offset,
                            .read_log_length = chunk.size,
                            .data_buffer_size = chunk.size};
        if (const KOVA_status_t status = ioctl_retrieve_fat(to, payload); status != KOVA_STATUS_SUCCESS)
            return with_reason(status, cannot_get_fat);
        std::ranges::copy(clip(payload.bytes(), offsetof(FatParams, response.data_buffer), chunk.size),
                          &log[chunk.offset]);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t save_fat(const Address& to, DumpFile& target)
{
    const std::optional<uint32_t> size = fat_size(to);
    if (!size)
        return KOVA_STATUS_FAILURE;
    if (*size == 0)
        return succeed_with(no_fat_data);

    const Buffer log(*size);
    if (!log)
        return fail(out_of_memory);
    if (const KOVA_status_t status = read_fat(to, log); status != KOVA_STATUS_SUCCESS)
        return status;
    return target.save(clip(log.bytes(), log_prefix_size), invalid_fat_file);
}

} // namespace

KOVA_status_t handle_FATDataValid(node* property, char* value, int)
{
    const ChipType chip = get_tw_type(property);
    const std::optional<Address> to = reference_address(property);
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;

    // A virtual function may still be given an answer.
    if (vm_flag)
        publish(property, value, not_applicable);

    const std::optional<uint32_t> size = chip == chip_korrin ? dump_object_size(adapter_of(property)) : fat_size(*to);
    return size ? publish(property, value, yes_text(*size != 0)) : KOVA_STATUS_FAILURE;
}

KOVA_status_t do_RetrieveFATData(node* fat_data, node* command, Params params)
{
    enum { slot_file };
    DumpFile target(Arguments(command, params).text(slot_file));
    const std::optional<Value> valid = target ? read_property(fat_data, "FATDataValid") : std::nullopt;
    if (!valid)
        return KOVA_STATUS_FAILURE;
    if (!is_yes(*valid))
        return succeed_with(no_fat_data);

    const ChipType chip = get_tw_type(fat_data);
    const std::optional<Address> to = reference_address(fat_data);
    if (chip == chip_undetermined || !to)
        return KOVA_STATUS_FAILURE;
    return chip == chip_korrin ? korrin_get_read_object(adapter_of(fat_data), target) : save_fat(*to, target);
}

KOVA_status_t do_ClearFATData(node* fat_data, node*, Params)
{
    const std::optional<Address> to = reference_address(fat_data);
    if (!to)
        return KOVA_STATUS_FAILURE;
    FatParams clear{.request = {.fat_operation = fat_clear}};
    return or_fail(ioctl_clear_fat(*to, clear), cannot_get_fat);
}
