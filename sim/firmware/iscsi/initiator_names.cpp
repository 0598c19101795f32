/*
 * Serves the name and alias of each function from a table that is filled on demand. The first
 * access through of() creates the factory entry, so an erase only has to empty the table.
 */
#include "sim/firmware/iscsi/initiator_names.h"

#include "sim/firmware/flash.h"
#include "wire/iscsi_initiator.h"

namespace sim {
namespace {

const TopicRegistration<InitiatorNames> registration;

std::string factory_name(const Mac& mac)
{
    constexpr char digits[] = "0123456789abcdef";
    std::string name = "iqn.2020-01.com.example.norvane:";
    // Two lowercase hex digits per byte, high half first: 0x2F becomes "2f".
    for (const uint8_t byte : mac)
        name += {digits[byte / 16], digits[byte % 16]};
    return name;
}

} // namespace

InitiatorNames::InitiatorNames(Firmware& firmware) : board_(firmware.board())
{
    firmware.handle(op::iscsi_initiator::get_name, this, &InitiatorNames::get);
    firmware.handle(op::iscsi_initiator::set_name, this, &InitiatorNames::set);
    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] { names_.clear(); });
}

InitiatorNames::Names& InitiatorNames::of(uint8_t function)
{
    // The function must exist on the board, as the lookup is dereferenced unchecked. An entry that
    // is already there is left untouched.
    return names_.try_emplace(function, Names{factory_name(board_.factory_mac(*board_.find_function(function)))})
        .first->second;
}

Status InitiatorNames::get(Command& command)
{
    const Names& names = of(command.function.number);
    ISCSI_HBA_NAME_PARAMS answer{.flags = hba_name_flag_firmware_only};
    set_text(answer.iscsiname, names.name);
    set_text(answer.iscsialias, names.alias);
    return command.reply(answer);
}

Status InitiatorNames::set(Command& command)
{
    const auto request = command.read<ISCSI_HBA_NAME_PARAMS>();
    // A name is required, while an empty alias is accepted and clears the old one.
    if ((request.flags & hba_name_flag_firmware_only) || text_of(request.iscsiname).empty())
        return illegal_field;
    of(command.function.number) = {text_of(request.iscsiname), text_of(request.iscsialias)};
    return success;
}

} // namespace sim
