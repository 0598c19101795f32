/*
 * Serves the trace settings, the string table and the trace records, and refuses these commands on
 * Korrin. Settings travel as a head followed by each module and its modes; encode writes this
 * sequence and set_settings walks it in the same steps, so the two must change together. RAM
 * records are read in two stages: take_snapshot copies them, then read_snapshot hands out parts of
 * the copy. Flash records need no snapshot.
 */
#include "sim/firmware/trace_log.h"

#include "sim/firmware/pattern.h"

namespace sim {
namespace {

const TopicRegistration<TraceLog> registration;

// A head is cut off at these offsets, where the list of variable length begins. What follows is as
// long as the list in use, not as the declared record.
constexpr size_t modules_offset = offsetof(EXT_FAT_CONFIG_PARAMS, debug_module);
constexpr size_t modes_offset = offsetof(EXT_FAT_MODULE, mode_trace_level);

constexpr const char* module_names[] = {"Flash", "Link", "iSNS"};
constexpr uint32_t level_warning = 32, level_error = 48;
constexpr uint8_t logging_ports = 4, logging_functions = 8;
// One bit for each port or function: 4 ports give 0xF and 8 functions give 0xFF.
constexpr uint16_t all_ports = (1 << logging_ports) - 1, all_functions = (1 << logging_functions) - 1;
constexpr uint32_t ram_log_capacity = 4096;

constexpr uint32_t table_seed = 'S', ram_seed = 'T', flash_seed = 'U';
constexpr size_t table_size = 2000, ram_count = 40, flash_count = 10;

} // namespace

TraceLog::TraceLog(Firmware& firmware)
    : capabilities{.max_log_entries = ram_log_capacity,
                   .log_entry_size = sizeof(ARM_TRACE_RECORD),
                   .logging_type = ext_fat_asynchronous,
                   .max_logging_functions = logging_functions,
                   .max_logging_ports = logging_ports,
                   .supported_modes = 1 << ext_fat_uart | 1 << ext_fat_ram},
      string_table(pattern_bytes(table_seed, table_size)),
      ram_records(make_records(ram_seed, ram_count)),
      flash_records(make_records(flash_seed, flash_count))
{
    // The id is taken from the size before the module is added, so the three modules get the ids
    // 1, 2 and 3.
    for (const char* name : module_names)
        defaults.push_back({name,
                            uint32_t(defaults.size() + 1),
                            {{ext_fat_uart, 0, all_ports, level_error, all_functions},
                             {ext_fat_ram, 0, all_ports, level_warning, all_functions}}});
    current = defaults;

    const auto serve = [&](Opcode opcode, auto method) {
        if (firmware.chip() == ChipKind::korrin)
            firmware.refuse(opcode, not_supported);
        else
            firmware.handle(opcode, this, method);
    };
    serve(op::common::get_ext_fat_capabilities, &TraceLog::get_settings);
    serve(op::common::set_ext_fat_capabilities, &TraceLog::set_settings);
    serve(op::common::read_ext_fat_string_table, &TraceLog::read_string_table);
    serve(op::common::configure_ext_fat_snapshot, &TraceLog::take_snapshot);
    serve(op::common::retrieve_ext_fat_snapshot, &TraceLog::read_snapshot);
}

// Only the settings and the snapshot go back. The records, the string table, the capabilities and
// the defaults keep whatever was put in them.
void TraceLog::reboot()
{
    current = defaults;
    snapshot_.reset();
}

Bytes TraceLog::make_records(uint32_t seed, size_t count)
{
    return pattern_bytes(seed, count * sizeof(ARM_TRACE_RECORD));
}

Bytes TraceLog::encode(const std::vector<Module>& modules) const
{
    EXT_FAT_CONFIG_PARAMS head = capabilities;
    // The number is filled in on a copy of the capabilities, as it depends on which list is
    // encoded.
    head.num_modules = uint32_t(modules.size());
    Bytes bytes;
    append_head(bytes, head, modules_offset);
    for (const Module& module : modules) {
        EXT_FAT_MODULE record{.module_id = module.id, .num_modes = uint32_t(module.modes.size())};
        set_text(record.module_str, module.name);
        // A module without modes is written as a whole record. One with modes ends at
        // modes_offset, and its modes follow directly.
        append_head(bytes, record, module.modes.empty() ? sizeof record : modes_offset);
        for (const EXT_FAT_MODE& mode : module.modes)
            append(bytes, mode);
    }
    return bytes;
}

Status TraceLog::get_settings(Command& command) const
{
    const uint32_t type = command.read<GET_EXT_FAT_CAPABILITES_PARAMS>().request.parameter_type;
    if (type != ext_fat_default && type != ext_fat_current)
        return illegal_field;
    return command.reply_bytes(encode(type == ext_fat_default ? defaults : current));
}

// Only the modes can be changed. The request must name the modules as they were given.
Status TraceLog::set_settings(Command& command)
{
    // The modes are read into a copy, so a mismatch in a later module leaves the current settings
    // untouched.
    std::vector<Module> changed = current;
    size_t offset = modules_offset;
    for (Module& module : changed) {
        const auto record = command.read<EXT_FAT_MODULE>(offset);
        if (text_of(record.module_str) != module.name || record.module_id != module.id ||
            record.num_modes != module.modes.size())
            return illegal_field;
        // The step mirrors encode. A module with two modes takes modes_offset plus two mode
        // records, and the next module is read right after them.
        offset += module.modes.empty() ? sizeof record : modes_offset;
        for (EXT_FAT_MODE& mode : module.modes) {
            mode = command.read<EXT_FAT_MODE>(offset);
            offset += sizeof mode;
        }
    }
    current = std::move(changed);
    return success;
}

Status TraceLog::read_string_table(Command& command) const
{
    using Params = EXT_FAT_READ_STRING_TABLE;
    const auto request = command.read<Params>().request;
    // An offset equal to the size passes and leaves nothing remaining. A larger one would make the
    // subtraction below wrap around.
    if (request.byte_offset > string_table.size())
        return illegal_field;

    const auto part = clipped(string_table, request.byte_offset, request.num_bytes);
    // Tells the host how much lies beyond this part: of 2000 bytes, reading 600 from offset 500
    // leaves 900.
    const auto remaining = uint32_t(string_table.size() - request.byte_offset - part.size());
    return command.reply_bytes(head_and_data(Params{.response = {uint32_t(part.size()), remaining}},
                                             offsetof(Params, response.table_data), part));
}

Status TraceLog::take_snapshot(Command& command)
{
    // A new snapshot replaces the earlier one. Later changes to ram_records do not reach it, so a
    // host that reads in several parts sees one consistent state.
    snapshot_ = ram_records;
    return command.reply(ARM_LOG_CREATE_SNAPSHOT_PARAMS{{uint32_t(snapshot_->size() / sizeof(ARM_TRACE_RECORD))}});
}

Status TraceLog::read_snapshot(Command& command) const
{
    using Params = EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS;
    constexpr size_t record_size = sizeof(ARM_TRACE_RECORD);
    const auto request = command.read<Params>().request;
    if (request.snapshot_mode > snapshot_of_flash)
        return illegal_field;
    // A read of RAM before any snapshot, or after a reboot has dropped it, is a request out of
    // order rather than a bad field.
    if (request.snapshot_mode == snapshot_of_ram && !snapshot_)
        return illegal_request;

    // The request counts in records, the clipping in bytes. The count in the reply is worked out
    // from the part itself, not copied from the request.
    const auto part = clipped(request.snapshot_mode == snapshot_of_ram ? *snapshot_ : flash_records,
                              request.start_index * record_size, request.num_log_entries * record_size);
    return command.reply_bytes(head_and_data(Params{.response = {uint32_t(part.size() / record_size)}},
                                             offsetof(Params, response.trace), part));
}

} // namespace sim
