/*
 * Hands each command about a domain to the record that its header names. The private handle wraps
 * every handler with that lookup, so the handlers get a Domain that exists and an unknown number
 * is refused in one place. Records appear with default values when first used, and go when the
 * number of virtual functions falls below them or the firmware reboots.
 */
#include "sim/firmware/domains.h"

#include "sim/firmware/ports.h"
#include "wire/functions.h"

namespace sim {
namespace {

const TopicRegistration<Domains> registration;

Status get_qos(Command& command, const Domain& domain)
{
    return command.reply(GET_QOS_PARAMS{.response = {.max_bits_per_second_NIC = domain.nic_bandwidth_limit,
                                                     .max_ios_per_second_iSCSI = domain.iscsi_io_limit,
                                                     .max_bytes_per_second_iSCSI = domain.iscsi_byte_limit}});
}

Status set_qos(Command& command, Domain& domain)
{
    const auto request = command.read<SET_QOS_PARAMS>().request;
    // Only flagged limits are stored, so one can be changed while the others keep their values.
    if (request.valid_flags & qos_valid_nic_bits)
        domain.nic_bandwidth_limit = request.max_bits_per_second_NIC;
    if (request.valid_flags & qos_valid_iscsi_ios)
        domain.iscsi_io_limit = request.max_ios_per_second_iSCSI;
    if (request.valid_flags & qos_valid_iscsi_bytes)
        domain.iscsi_byte_limit = request.max_bytes_per_second_iSCSI;
    return success;
}

} // namespace

Domains::Domains(Firmware& firmware) : firmware_(firmware)
{
    handle(op::common::enable_virtual_function, [](Command& command, Domain& domain) {
        // The lookup accepts domain 0, which is the function itself and not a virtual function
        // that could be enabled.
        if (command.header.domain == 0)
            return illegal_field;
        domain.enabled = command.read<EnableParams>().request.enable != 0;
        return success;
    });
    handle(op::common::get_function_privileges,
           [](Command& command, Domain& domain) { return command.reply(domain.privileges); });
    handle(op::common::set_function_privileges, [](Command& command, Domain& domain) {
        domain.privileges = command.read<PrivilegesParams>().request.mask;
        return success;
    });
    handle(op::common::get_qos, get_qos);
    handle(op::common::set_qos, set_qos);
    if (firmware.chip() != ChipKind::tidewell2)
        handle(op::common::set_logical_link, std::bind_front(&Domains::set_logical_link, this));
}

void Domains::handle(Opcode opcode, std::function<Status(Command&, Domain&)> handler)
{
    // The record is looked up for each command, not at registration, because records come and go
    // in between.
    firmware_.handle(opcode, [this, handler = std::move(handler)](Command& command) {
        Domain* domain = find(command);
        return domain ? handler(command, *domain) : illegal_field;
    });
}

Domain* Domains::find(const Command& command)
{
    const uint8_t function = command.function.number;
    // The bound is inclusive because virtual functions count from 1 here: with four of them,
    // domains 0 to 4 pass and 5 gives null. With none, only domain 0 passes.
    return command.header.domain <= vf_count(function) ? &of(function, command.header.domain) : nullptr;
}

void Domains::set_vf_count(uint8_t function, uint16_t count)
{
    FunctionDomains& state = functions_[function];
    state.vf_count = count;
    // Going from 4 to 2 erases domains 3 and 4, and raising the count again starts them from
    // defaults. Domain 0 is never above the count, so it stays.
    std::erase_if(state.domains, [&](const auto& entry) { return entry.first > count; });
}

Status Domains::set_logical_link(Command& command, Domain& domain)
{
    Ports& ports = firmware_.topic<Ports>();
    const bool port_is_up = ports.at(command.function.port).is_up();
    // Taken before the flags change, to compare the effective state. With the port up, going from
    // following it to forced up alters nothing, and no link event is reported.
    const bool was_up = domain.link_up(port_is_up);
    domain.logical_link = command.read<LogicalLinkParams>().request.flags;
    if (command.header.domain == 0 && domain.link_up(port_is_up) != was_up)
        ports.report_link(command.function);
    return success;
}

} // namespace sim
