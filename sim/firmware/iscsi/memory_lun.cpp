/*
 * Emulates SCSI logical units whose blocks live in memory. run_scsi_command answers REPORT LUNS
 * for the whole set and passes other commands to the unit with the matching address, where
 * run_on_unit picks the handler by opcode. Handlers read their big-endian arguments with
 * cdb_number and return either data, cut to the length the host allows, or a check condition with
 * sense data. Only written blocks take up storage.
 */
#include "sim/firmware/iscsi/memory_lun.h"

namespace sim {
namespace {

enum ScsiOpcode : uint8_t {
    inquiry = 0x12,
    read_capacity_10 = 0x25,
    read_10 = 0x28,
    write_10 = 0x2A,
    service_action_in = 0x9E,
    report_luns = 0xA0,
};

constexpr uint8_t read_capacity_16 = 0x10; // the service action
constexpr uint8_t inquiry_vital_product_data = 0x01;
constexpr uint8_t serial_number_page = 0x80;
constexpr uint8_t flat_addressing = 0x40;

// A big-endian number in a command descriptor block.
struct CdbField {
    size_t offset;
    size_t width;
};

constexpr CdbField report_luns_allocation{6, 4};
constexpr CdbField inquiry_allocation{3, 2};
constexpr CdbField capacity_allocation{10, 4};
constexpr CdbField first_block{2, 4};
constexpr CdbField transfer_length{7, 2};

struct Sense {
    uint8_t key;
    uint8_t code;
};

constexpr Sense not_ready{0x02, 0x04};
constexpr Sense unknown_opcode{0x05, 0x20};
constexpr Sense block_out_of_range{0x05, 0x21};
constexpr Sense invalid_field{0x05, 0x24};
constexpr Sense no_such_unit{0x05, 0x25};

ScsiResult check_condition(Sense sense)
{
    constexpr uint8_t fixed_format = 0x70;
    // Counts the bytes after this one at index 7, for 18 in all. The sense key sits at index 2 and
    // the additional code at index 12.
    constexpr uint8_t further_bytes = 10;
    return {.status = scsi_check_condition,
            .sense = {fixed_format, 0, sense.key, 0, 0, 0, 0, further_bytes, 0, 0, 0, 0, sense.code, 0, 0, 0, 0, 0}};
}

ScsiResult data_in(Bytes data, size_t allocation_length = SIZE_MAX)
{
    // Data beyond the allocation length is dropped without an error. Length fields inside the data
    // keep their full values, so the host can tell how much it missed.
    data.resize(std::min(data.size(), allocation_length));
    return {.data = std::move(data)};
}

uint32_t cdb_number(const ScsiCommand& command, CdbField field)
{
    // Fields are at most four bytes wide, or the upper ones would be shifted out. The bytes 01 2C
    // read as 300.
    uint32_t number = 0;
    for (const uint8_t byte : std::span(command.cdb).subspan(field.offset, field.width))
        number = number << 8 | byte;
    return number;
}

void append_number(Bytes& bytes, uint64_t number, size_t width)
{
    while (width-- > 0)
        bytes.push_back(static_cast<uint8_t>(number >> 8 * width));
}

void append_padded(Bytes& bytes, std::string text, size_t width)
{
    // Also cuts a longer text, which keeps the fields that follow at their fixed offsets.
    text.resize(width, ' ');
    bytes.insert(bytes.end(), text.begin(), text.end());
}

ScsiResult list_units(std::span<const MemoryLun> luns, const ScsiCommand& command)
{
    Bytes list;
    // The length is in bytes, not units, and leaves out this eight-byte header.
    append_number(list, luns.size() * sizeof(LunField), sizeof(uint32_t));
    append_number(list, 0, sizeof(uint32_t));
    for (const MemoryLun& lun : luns)
        append(list, lun.address);
    return data_in(list, cdb_number(command, report_luns_allocation));
}

ScsiResult inquire(const MemoryLun& lun, const ScsiCommand& command)
{
    constexpr uint8_t spc3 = 5;
    constexpr uint8_t response_format = 2;
    // Counts from after the fifth byte: 8 + 8 + 16 + 4 = 36 bytes in all, less 5. It has to change
    // together with the widths below.
    constexpr uint8_t further_bytes = 31;
    constexpr size_t vendor_width = 8, product_width = 16, revision_width = 4;

    Bytes data;
    if (!(command.cdb[1] & inquiry_vital_product_data)) {
        data = {lun.device_type, 0, spc3, response_format, further_bytes, 0, 0, 0};
        append_padded(data, lun.vendor, vendor_width);
        append_padded(data, lun.product, product_width);
        append_padded(data, "1.0", revision_width);
    } else if (command.cdb[2] == serial_number_page) {
        data = {lun.device_type, serial_number_page};
        append_number(data, lun.serial_number.size(), sizeof(uint16_t));
        append_padded(data, lun.serial_number, lun.serial_number.size());
    } else {
        return check_condition(invalid_field);
    }
    return data_in(data, cdb_number(command, inquiry_allocation));
}

Bytes capacity(uint64_t last_block, size_t width, uint32_t block_size)
{
    Bytes data;
    append_number(data, last_block, width);
    append_number(data, block_size, sizeof(uint32_t));
    return data;
}

ScsiResult transfer(MemoryLun& lun, const ScsiCommand& command)
{
    // Held in 64 bits so that the sum below does not wrap for a start near the top of the 32-bit
    // range.
    const uint64_t first = cdb_number(command, first_block);
    const size_t count = cdb_number(command, transfer_length);
    const bool writes = command.cdb[0] == write_10;
    if (first + count > lun.block_count)
        return check_condition(block_out_of_range);
    // Both checks come before the loop, so a refused write changes no block. A count of zero
    // passes and moves nothing.
    if (writes && command.data_out.size() != count * lun.block_size)
        return check_condition(invalid_field);

    Bytes data;
    for (size_t i = 0; i < count; ++i) {
        if (writes) {
            const auto written = command.data_out.subspan(i * lun.block_size, lun.block_size);
            lun.blocks[first + i].assign(written.begin(), written.end());
        } else {
            // Blocks that were never written come back filled with the unit's blank byte.
            std::ranges::copy(lun.block(first + i), std::back_inserter(data));
        }
    }
    return data_in(data);
}

ScsiResult run_on_unit(MemoryLun& lun, const ScsiCommand& command)
{
    // Each pending condition fails one command, whatever its opcode, and then is used up. REPORT
    // LUNS is answered before this point and consumes none.
    if (lun.check_conditions > 0) {
        --lun.check_conditions;
        return check_condition(not_ready);
    }
    switch (command.cdb[0]) {
    case inquiry:
        return inquire(lun, command);
    case read_capacity_10:
        // Reports the last block, not the number of blocks. One that does not fit in 32 bits is
        // given as 0xFFFFFFFF, which tells the host to use the 16-byte command.
        return data_in(capacity(std::min<uint64_t>(lun.block_count - 1, UINT32_MAX), sizeof(uint32_t), lun.block_size));
    case service_action_in:
        if (command.cdb[1] != read_capacity_16)
            return check_condition(invalid_field);
        return data_in(capacity(lun.block_count - 1, sizeof(uint64_t), lun.block_size),
                       cdb_number(command, capacity_allocation));
    case read_10:
    case write_10:
        return transfer(lun, command);
    default:
        return check_condition(unknown_opcode);
    }
}

} // namespace

Bytes MemoryLun::block(uint64_t number) const
{
    const auto written = blocks.find(number);
    return written == blocks.end() ? Bytes(block_size, blank) : written->second;
}

std::vector<MemoryLun> numbered_luns(unsigned count)
{
    std::vector<MemoryLun> luns;
    for (unsigned number = 0; number < count; ++number) {
        // Numbers up to 255 use the second byte alone. Larger ones put their upper bits next to
        // the addressing mark, so 300 becomes 0x41, 0x2C. The mark leaves six bits there, which
        // limits numbers to 16383.
        const uint8_t high = number > UINT8_MAX ? flat_addressing | number >> 8 : 0;
        luns.push_back(
            {.address = {high, static_cast<uint8_t>(number)}, .serial_number = "UNIT" + std::to_string(number)});
    }
    return luns;
}

ScsiResult run_scsi_command(std::span<MemoryLun> luns, const ScsiCommand& command)
{
    // Handled before the lookup, so the host can list the units through an address that has none.
    if (command.cdb[0] == report_luns)
        return list_units(luns, command);
    const auto lun = std::ranges::find(luns, command.lun, &MemoryLun::address);
    return lun == luns.end() ? check_condition(no_such_unit) : run_on_unit(*lun, command);
}

} // namespace sim
