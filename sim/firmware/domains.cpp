#include "sim/firmware/domains.h"

#include "sim/firmware/ports.h"
#include "wire/functions.h"

namespace sim {
namespace {

const TopicRegistration<Domains> registration;

constexpr uint32_t qos_nic_bandwidth_valid = 0x1;

} // namespace

Domains::Domains(Firmware& firmware) : firmware_(firmware)
{
    handle(op::common::enable_virtual_function, [](Command& command, Domain& domain) {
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
    handle(op::common::set_qos, [](Command& command, Domain& domain) {
        const auto request = command.read<SET_QOS_PARAMS>().request;
        if (request.valid_flags & qos_nic_bandwidth_valid)
            domain.nic_bandwidth_limit = request.max_bits_per_second_NIC;
        return success;
    });
    if (firmware.chip() != ChipKind::tidewell2)
        handle(op::common::set_logical_link, std::bind_front(&Domains::set_logical_link, this));
}

void Domains::handle(Opcode opcode, std::function<Status(Command&, Domain&)> handler)
{
    firmware_.handle(opcode, [this, handler = std::move(handler)](Command& command) {
        Domain* domain = find(command);
        return domain ? handler(command, *domain) : illegal_field;
    });
}

Domain* Domains::find(const Command& command)
{
    const uint8_t function = command.function.number;
    return command.header.domain <= vf_count(function) ? &of(function, command.header.domain) : nullptr;
}

void Domains::set_vf_count(uint8_t function, uint16_t count)
{
    FunctionDomains& state = functions_[function];
    state.vf_count = count;
    std::erase_if(state.domains, [&](const auto& entry) { return entry.first > count; });
}

Status Domains::set_logical_link(Command& command, Domain& domain)
{
    Ports& ports = firmware_.topic<Ports>();
    const bool port_is_up = ports.at(command.function.port).is_up();
    const bool was_up = domain.link_up(port_is_up);
    domain.logical_link = command.read<LogicalLinkParams>().request.flags;
    if (command.header.domain == 0 && domain.link_up(port_is_up) != was_up)
        ports.report_link(command.function);
    return success;
}

} // namespace sim
