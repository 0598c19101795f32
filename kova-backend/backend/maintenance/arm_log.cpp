// Saves the trace of the ARM firmware: its string table, and then the records, which name their texts in that table.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/maintenance/chunks.h"
#include "kova-backend/backend/maintenance/output_file.h"
#include "kova-backend/hm_data/handlers/trace_logs.h"
#include "kova-backend/ioctlinterface/logs.h"

namespace {

using SnapshotParams = EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS;

// The name that the log gives the table.
constexpr char string_table_name[] = "arm_string_table.bin";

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

// The records name their texts in the table, which is held here while the log is written and goes into the log's own
// file. It once went to a file of that name in the process's current folder, a name that anyone who may write there
// can take, and that a caller could give the log itself; now no name is the table's. Without a result the last status
// says why; a part of the table would give the records wrong texts.
std::optional<Array<uint8_t>> read_extfat_string_table(const Address& to)
{
    Array<uint8_t> table;
    for (uint32_t offset = 0;;) {
        Payload<EXT_FAT_READ_STRING_TABLE> payload(dump_chunk_size);
        if (!payload) {
            fail(insufficient_buffer);
            return std::nullopt;
        }
        payload->request = {.byte_offset = offset, .num_bytes = table_bytes_per_request};
        if (ioctl_read_extfat_string_table(to, payload) != KOVA_STATUS_SUCCESS) {
            fail(cannot_read_string_table);
            return std::nullopt;
        }

        const uint32_t given = std::min(uint32_t{payload->response.num_returned_bytes}, table_bytes_per_request);
        if (!table.append(clip(payload.bytes(), offsetof(EXT_FAT_READ_STRING_TABLE, response.table_data), given))) {
            fail(out_of_memory);
            return std::nullopt;
        }
        if (given == 0 || payload->response.num_remaining_bytes == 0) {
            LOG_DEBUG(" %s of %u bytes held in memory", string_table_name, static_cast<unsigned>(table.size()));
            return table;
        }
        offset += given;
    }
}

struct Snapshot {
    ExtFatSnapshotMode mode;
    uint32_t records; // the flash log does not say how many it has, and is read until it runs dry
};

KOVA_status_t append_records(const Address& to, Snapshot snapshot, Payload<SnapshotParams>& payload,
                             const DumpFile& file)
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
            return fail(invalid_file_path);
        done += given;
    }
    return KOVA_STATUS_SUCCESS;
}

using StringTable = std::optional<Array<uint8_t>>;

KOVA_status_t save_snapshot(const Address& to, Snapshot snapshot, const StringTable& table, DumpFile& target)
{
    if (!target.create(invalid_file_path))
        return KOVA_STATUS_FAILURE;
    Payload<SnapshotParams> payload(dump_chunk_size);
    if (!payload)
        return fail(insufficient_buffer);

    // For the RAM log, the last status still says why the table is missing.
    if (!table)
        return snapshot.mode == snapshot_of_flash ? fail(invalid_file_path) : KOVA_STATUS_FAILURE;
    if (!target.write({table->data(), table->size()}))
        return fail(invalid_file_path);
    if (append_records(to, snapshot, payload, target) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return target.put_in_place(invalid_file_path);
}

// The RAM log is frozen first, because the firmware goes on writing to it.
KOVA_status_t save_ram_log(const Address& to, const StringTable& table, DumpFile& target)
{
    ARM_LOG_CREATE_SNAPSHOT_PARAMS frozen{};
    if (ioctl_configure_extfat_snapshot(to, frozen) != KOVA_STATUS_SUCCESS)
        return fail(cannot_configure_snapshot);
    if (frozen.response.total_log_entries == 0)
        return fail(no_trace_records);
    return save_snapshot(to, {snapshot_of_ram, frozen.response.total_log_entries}, table, target);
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

    const StringTable table = read_extfat_string_table(*to);
    return arguments.is(slot_mode, "FLASH") ? save_snapshot(*to, {snapshot_of_flash, UINT32_MAX}, table, target)
                                            : save_ram_log(*to, table, target);
}
