// Saves the trace of the ARM firmware: its string table, and then the records, which name their texts in that table.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/chunks.h"
#include "kova-backend/backend/maintenance/output_file.h"
#include "kova-backend/hm_data/handlers/trace_logs.h"
#include "kova-backend/ioctlinterface/logs.h"

namespace {

using SnapshotParams = EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS;

// In the current folder of the process, for as long as the command runs.
constexpr char string_table_path[] = "arm_string_table.bin";

constexpr uint32_t table_bytes_per_request = 62992;
constexpr uint32_t records_per_request = 998;

// A flash log with fewer records than this counts as empty.
constexpr uint32_t min_flash_records = 2;

constexpr Reason cannot_configure_snapshot{
    KOVA_STATUS_EXTFAT_CONFIGURE_SNAPSHOT,
    "Failed to Configure Snapshot.Please check kova2d.log file for more information."};
constexpr Reason no_trace_records{KOVA_STATUS_NO_EXTFAT_DATA,
                                  "There is no ExtFat Data to be retreived. Because number of log entries are Zero."};
constexpr Reason cannot_retrieve_snapshot{
    KOVA_STATUS_RETRIEVE_EXTFAT_DATA,
    "Failed to RetrieveExtFAT Data. Please check kova2d.log file for more information."};
constexpr Reason cannot_read_string_table{
    KOVA_STATUS_READ_STRING_TABLE,
    "Failed to Read ExtFat String Table. Please check kova2d.log file for more information."};

KOVA_status_t read_extfat_string_table(const Address& to)
{
    KOVA_delete_file(string_table_path);
    OutputFile file(string_table_path, "wb+");
    if (!file)
        return KOVA_STATUS_FAILURE;

    for (uint32_t offset = 0;;) {
        Payload<EXT_FAT_READ_STRING_TABLE> payload(dump_chunk_size);
        if (!payload)
            return fail(insufficient_buffer);
        payload->request = {.byte_offset = offset, .num_bytes = table_bytes_per_request};
        if (ioctl_read_extfat_string_table(to, payload) != KOVA_STATUS_SUCCESS)
            return fail(cannot_read_string_table);

        const uint32_t given = std::min(uint32_t{payload->response.num_returned_bytes}, table_bytes_per_request);
        if (!file.write(clip(payload.bytes(), offsetof(EXT_FAT_READ_STRING_TABLE, response.table_data), given)))
            return KOVA_STATUS_FAILURE;
        if (given == 0 || payload->response.num_remaining_bytes == 0)
            return file.close();
        offset += given;
    }
}

KOVA_status_t copy_file(const File& from, const OutputFile& to, std::span<uint8_t> room)
{
    for (;;) {
        const std::optional<size_t> count = from.read(room.data(), room.size());
        if (!count || !to.write(room.first(*count)))
            return fail(invalid_file_path);
        if (*count < room.size())
            return KOVA_STATUS_SUCCESS;
    }
}

struct Snapshot {
    ExtFatSnapshotMode mode;
    uint32_t records; // the flash log does not say how many it has, and is read until it runs dry
};

KOVA_status_t append_records(const Address& to, Snapshot snapshot, Payload<SnapshotParams>& payload,
                             const OutputFile& file)
{
    for (uint64_t done = 0; done < snapshot.records;) {
        std::ranges::fill(payload.bytes(), uint8_t{0});
        payload->request = {.snapshot_mode = snapshot.mode,
                            .start_index = static_cast<uint32_t>(done),
                            .num_log_entries = records_per_request};
        if (ioctl_retrieve_extfat_snapshot(to, payload) != KOVA_STATUS_SUCCESS)
            return fail(cannot_retrieve_snapshot);

        const uint32_t given = std::min(uint32_t{payload->response.num_log_entries}, records_per_request);
        if (snapshot.mode == snapshot_of_flash && done == 0 && given < min_flash_records)
            return fail(no_trace_records);
        if (given == 0)
            break;
        if (!file.write(
                clip(payload.bytes(), offsetof(SnapshotParams, response.trace), given * sizeof(ARM_TRACE_RECORD))))
            return KOVA_STATUS_FAILURE;
        done += given;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t save_snapshot(const Address& to, Snapshot snapshot, DumpFile& target)
{
    if (!target.create(invalid_file_path))
        return KOVA_STATUS_FAILURE;
    OutputFile file = target.append(invalid_file_path);
    if (!file)
        return KOVA_STATUS_FAILURE;
    Payload<SnapshotParams> payload(dump_chunk_size);
    if (!payload)
        return fail(insufficient_buffer);

    // For the RAM log, the last status still says why the table is missing.
    const File table = KOVA_file_open(string_table_path, "rb");
    if (!table)
        return snapshot.mode == snapshot_of_flash ? fail(invalid_file_path) : KOVA_STATUS_FAILURE;
    if (copy_file(table, file, payload.bytes()) != KOVA_STATUS_SUCCESS ||
        append_records(to, snapshot, payload, file) != KOVA_STATUS_SUCCESS || file.close() != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return target.put_in_place() ? KOVA_STATUS_SUCCESS : fail(invalid_file_path);
}

// The RAM log is frozen first, because the firmware goes on writing to it.
KOVA_status_t save_ram_log(const Address& to, DumpFile& target)
{
    ARM_LOG_CREATE_SNAPSHOT_PARAMS frozen{};
    if (ioctl_configure_extfat_snapshot(to, frozen) != KOVA_STATUS_SUCCESS)
        return fail(cannot_configure_snapshot);
    if (frozen.response.total_log_entries == 0)
        return fail(no_trace_records);
    return save_snapshot(to, {snapshot_of_ram, frozen.response.total_log_entries}, target);
}

} // namespace

KOVA_status_t do_RetrieveARMLog(node* data, node* command, Params params)
{
    enum { slot_file, slot_mode };
    const Arguments arguments(command, params);
    DumpFile target(arguments.text(slot_file));
    const std::optional<Address> to = target ? reference_address(data) : std::nullopt;
    if (!to)
        return KOVA_STATUS_FAILURE;

    // A part of the table would give the records wrong texts.
    if (read_extfat_string_table(*to) != KOVA_STATUS_SUCCESS)
        KOVA_delete_file(string_table_path);

    const KOVA_status_t status = arguments.is(slot_mode, "FLASH")
                                     ? save_snapshot(*to, {snapshot_of_flash, UINT32_MAX}, target)
                                     : save_ram_log(*to, target);
    KOVA_delete_file(string_table_path);
    return status;
}
