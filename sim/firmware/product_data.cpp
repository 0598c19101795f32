/*
 * Builds each function's VPD and the EEPROM's contents once, at construction, and answers reads
 * from those copies. Both are public members, so contents replaced there are what later reads
 * return. The VPD command has two forms: one looks up the function that the request names, and
 * Korrin's version 1 takes the sender's own.
 */
#include "sim/firmware/product_data.h"

#include "sim/firmware/pattern.h"
#include "wire/vpd.h"

namespace sim {
namespace {

const TopicRegistration<ProductData> registration;

constexpr size_t fru_eeprom_size = 2048;
constexpr uint32_t fru_seed = 'F';
constexpr uint16_t tidewell2_first_nic_number = 2;

// As PCI lays it out: the product's name, the read-only keywords, and the end.
Bytes vpd_of(const Board& board, const FunctionPlan& function)
{
    constexpr uint8_t name_tag = 0x82, read_only_tag = 0x90, end_tag = 0x78;

    Bytes bytes;
    const auto add_resource = [&](uint8_t tag, const std::string& text) {
        // A resource is its tag, a two-byte length and then the text.
        append(bytes, tag);
        append(bytes, uint16_t(text.size()));
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    const auto keyword = [](const std::string& name, const std::string& text) {
        // The length takes a single byte, so a value must not exceed 255 characters. For function
        // 3 the last keyword is "V0", the byte 10 and "Function 3".
        return name + char(text.size()) + text;
    };
    add_resource(name_tag, board.description);
    add_resource(read_only_tag, keyword("PN", board.model) + keyword("SN", board.serial_number()) +
                                    keyword("V0", "Function " + std::to_string(function.number)));
    append(bytes, end_tag);
    return bytes;
}

} // namespace

ProductData::ProductData(Firmware& firmware)
    : fru_eeprom(pattern_bytes(fru_seed, fru_eeprom_size)), board_(firmware.board())
{
    for (const FunctionPlan& function : board_.functions)
        vpd[function.number] = vpd_of(board_, function);

    firmware.handle(op::common::get_vpd, this, &ProductData::get_vpd, 0);
    firmware.handle(op::vendor_data::read_fru_eeprom, this, &ProductData::read_fru_eeprom);
    if (board_.chip == ChipKind::korrin)
        firmware.handle(
            op::common::get_vpd,
            [this](Command& command) { return command.reply_bytes(vpd.at(command.function.number)); }, 1);
}

// Generation 2 knows its NIC functions by their ports.
Status ProductData::get_vpd(Command& command) const
{
    const auto request = command.read<COMMON_GET_VPD_DATA_PARAMS>().request;
    // Any type other than iSCSI is treated as NIC.
    const Protocol protocol = request.function_type == vpd_of_iscsi_function ? Protocol::iscsi : Protocol::nic;
    const bool by_port = board_.chip == ChipKind::tidewell2 && protocol == Protocol::nic;
    for (const FunctionPlan& function : board_.functions)
        if (function.protocol == protocol &&
            request.function_num == (by_port ? tidewell2_first_nic_number + function.port : function.number))
            return command.reply_bytes(vpd.at(function.number));
    return illegal_field;
}

Status ProductData::read_fru_eeprom(Command& command) const
{
    const auto request = command.read<READ_FRU_EEPROM_PARAMS>().request;
    const auto block = clipped(fru_eeprom, request.EEPROM_offset, request.Transfer_size);
    // `clipped` shortens a read that passes the end, and a shortened read is refused rather than
    // answered in part: with 2048 bytes, 16 bytes from offset 2040 would yield only 8.
    return block.size() == request.Transfer_size ? command.reply_bytes(block) : illegal_field;
}

} // namespace sim
