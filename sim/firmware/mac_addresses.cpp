#include "sim/firmware/mac_addresses.h"

#include "sim/firmware/domains.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/profiles.h"
#include "wire/mac.h"

namespace sim {
namespace {

const TopicRegistration<MacAddresses> registration;

} // namespace

MAC_ADDRESS_FORMAT wire_form(const Mac& mac)
{
    MAC_ADDRESS_FORMAT address{.SizeOfStructure = sizeof mac};
    std::ranges::copy(mac, address.MACAddress);
    return address;
}

MacAddresses::MacAddresses(Firmware& firmware) : firmware_(firmware)
{
    firmware.handle(op::common::query_mac, this, &MacAddresses::query);
    if (firmware.board().is_tidewell()) {
        firmware.refuse(op::common::get_mac_list);
        firmware.refuse(op::common::set_mac_list);
    } else {
        firmware.handle(op::common::get_mac_list, this, &MacAddresses::get_list);
        firmware.handle(op::common::set_mac_list, this, &MacAddresses::set_list);
    }
}

Mac& MacAddresses::permanent(uint8_t function)
{
    return firmware_.topic<Profiles>().of(function).mac;
}

// The current address is the first that the named interface filters for, and otherwise the permanent one.
Status MacAddresses::query(Command& command)
{
    const auto request = command.read<NTWK_MAC_QUERY_PARAMS>().request;
    const uint8_t function = command.function.number;
    const std::vector<Mac> filtered = firmware_.topic<Interfaces>().of(function).macs_of(request.if_id);
    const Mac& mac = request.permanent || filtered.empty() ? permanent(function) : filtered.front();

    NTWK_MAC_QUERY_PARAMS answer{.response = {wire_form(mac)}};
    for (const FunctionPlan& listed : firmware_.board().functions)
        if (listed.number < std::size(answer.response.seeprom_mac))
            answer.response.seeprom_mac[listed.number] = wire_form(firmware_.board().factory_mac(listed));
    return command.reply_what_fits(answer);
}

// A function's own list starts with its permanent address.
Status MacAddresses::get_list(Command& command)
{
    const FunctionPlan* function = command.header.pfnumber == 0
                                       ? &command.function
                                       : firmware_.board().find_function(command.header.pfnumber - 1u);
    if (!function || !firmware_.topic<Domains>().find(command))
        return illegal_field;

    NTWK_GET_MAC_LIST_PARAMS params{.response = {.fd_mac_address = wire_form(firmware_.board().factory_mac(*function)),
                                                 .max_sz_mac_list = max_listed_macs}};
    auto& answer = params.response;
    size_t count = 0;
    if (command.header.domain == 0)
        answer.po_mac_address[count++] = wire_form(permanent(function->number));
    answer.num_ppo_mac = uint8_t(count);
    for (const Mac& mac : list(function->number, command.header.domain))
        if (count < std::size(answer.po_mac_address))
            answer.po_mac_address[count++] = wire_form(mac);
    answer.num_tpo_mac = uint8_t(count - answer.num_ppo_mac);
    return command.reply(params);
}

Status MacAddresses::set_list(Command& command)
{
    const auto request = command.read<SetMacListParams>().request;
    if (request.count > max_listed_macs || !firmware_.topic<Domains>().find(command))
        return illegal_field;

    std::vector<Mac>& macs = list(command.function.number, command.header.domain);
    macs.resize(request.count);
    std::ranges::transform(std::span{request.macs, request.count}, macs.begin(), mac_of);
    return success;
}

} // namespace sim
