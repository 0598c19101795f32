/*
 * Keeps a forwarding type for each port and sets the port VLAN of interfaces. One write command
 * serves both, and its pport flag chooses the handler and what the id in the request means. The
 * forwarding types are held here, whereas a VLAN is stored in the interface itself.
 */
#include "sim/firmware/embedded_switch.h"

#include "sim/firmware/interfaces.h"

namespace sim {
namespace {

const TopicRegistration<EmbeddedSwitch> registration;

constexpr uint16_t no_port_vlan = 0xFFFF;

} // namespace

EmbeddedSwitch::EmbeddedSwitch(Firmware& firmware)
    : forwarding(firmware.board().ports, port_forwarding_veb), firmware_(firmware)
{
    firmware.handle(op::common::get_switch_config, this, &EmbeddedSwitch::get_port_config);
    firmware.handle(op::common::set_switch_config, [this](Command& command) {
        return command.read<SET_HSW_CONFIG_PARAMS>().request.pport ? set_port_config(command)
                                                                   : set_interface_config(command);
    });
}

Status EmbeddedSwitch::get_port_config(Command& command)
{
    const auto request = command.read<GET_HSW_CONFIG_PARAMS>().request;
    // Tested first, so another chip answers not_supported whatever the request holds.
    if (firmware_.chip() != ChipKind::orvale)
        return not_supported;
    // Only ports can be read back: a query about an interface is refused.
    if (!request.pport || request.intf_pport_id >= forwarding.size())
        return illegal_field;
    return command.reply(GET_HSW_CONFIG_PARAMS{.response = {.port_fwd_type = forwarding[request.intf_pport_id]}});
}

Status EmbeddedSwitch::set_port_config(Command& command)
{
    const auto request = command.read<SET_HSW_CONFIG_PARAMS>().request;
    const auto type = static_cast<PortForwarding>(request.port_fwd_type);
    if (firmware_.chip() != ChipKind::orvale)
        return not_supported;
    // The id indexes the list below, so with two ports only 0 and 1 pass.
    if (request.intf_pport_id >= forwarding.size() || (type != port_forwarding_veb && type != port_forwarding_vepa))
        return illegal_field;
    forwarding[request.intf_pport_id] = type;
    return success;
}

Status EmbeddedSwitch::set_interface_config(Command& command)
{
    const auto request = command.read<SET_HSW_CONFIG_PARAMS>().request;
    // Here the id names an interface, looked up for the command's sender. Unlike the port
    // settings, this does not depend on the chip.
    Interface* interface = firmware_.topic<Interfaces>().find(command, request.intf_pport_id);
    if (!interface)
        return illegal_field;

    // With pvid_valid set, 0xFFFF removes the VLAN and a value such as 100 becomes it. Without the
    // flag the VLAN stays as it is, and the command still succeeds.
    if (request.pvid_valid && request.pvid == no_port_vlan)
        interface->port_vlan.reset();
    else if (request.pvid_valid)
        interface->port_vlan = uint16_t(request.pvid);
    return success;
}

} // namespace sim
