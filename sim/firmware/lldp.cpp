#include "sim/firmware/lldp.h"

#include "sim/firmware/flash.h"
#include "sim/firmware/ports.h"

#include <utility>

namespace sim {
namespace {

const TopicRegistration<Lldp> registration;

constexpr LldpSwitches factory_switches{lldp_transmit | lldp_receive, lldp_transmit, lldp_transmit, lldp_transmit,
                                        lldp_transmit};

LldpAdvertisement advertisement_of(const Board& board, unsigned port)
{
    constexpr uint32_t locally_assigned = 7, station = 0x80, time_to_live_s = 120;
    LldpAdvertisement local{.switches = factory_switches,
                            .chassis_id_type = locally_assigned,
                            .port_id_type = locally_assigned,
                            .ttl = time_to_live_s,
                            .system_capabilities = station};
    set_text(local.chassis_id, board.serial_number());
    set_text(local.port_id, std::to_string(port));
    set_text(local.port_description, board.model + " port " + std::to_string(port));
    set_text(local.system_name, board.model);
    set_text(local.system_description, board.description);
    return local;
}

} // namespace

Lldp::Lldp(Firmware& firmware) : firmware_(firmware)
{
    for (unsigned port = 0; port < firmware.board().ports; port++)
        ports_.push_back({advertisement_of(firmware.board(), port)});

    firmware.handle(op::lldp::get_config, this, &Lldp::get_config);
    firmware.handle(op::lldp::set_config, this, &Lldp::set_config);
    firmware.handle(op::lldp::get_statistics, [this](Command& command) {
        return command.reply(LLDP_GET_LLDP_STATS{at(command.function.port).counters});
    });
    firmware.topic<Flash>().on_erase_by(ENUM_MGMT_FLASHROM_OPTYPE_CFG_DCBX,
                                        [this](const FunctionPlan& function) { at(function.port).erased = true; });
}

bool Lldp::transmits(uint8_t port)
{
    return firmware_.topic<Ports>().at(port).is_up() &&
           (at(port).local.switches.port_config_admin_status & lldp_transmit);
}

bool Lldp::receives(uint8_t port)
{
    return firmware_.topic<Ports>().at(port).is_up() &&
           (at(port).local.switches.port_config_admin_status & lldp_receive);
}

void Lldp::announce(uint8_t port, const LldpAdvertisement& neighbour)
{
    const auto held = firmware_.lock();
    if (!receives(port)) {
        at(port).counters.num_packets_dropped++;
        return;
    }
    at(port).neighbour = neighbour;
    at(port).counters.num_rx_packets++;
}

void Lldp::reboot()
{
    for (LldpPort& port : ports_) {
        port.counters = {};
        if (std::exchange(port.erased, false))
            port.local.switches = factory_switches;
    }
}

Status Lldp::get_config(Command& command)
{
    const LldpPort& port = at(command.function.port);
    switch (command.read<LLDP_GET_LLDP_CFG_PARAMS>().request.parameter_type) {
    case lldp_view_local:
        return command.reply(port.local);
    case lldp_view_peer:
        return command.reply(port.neighbour && receives(command.function.port) ? *port.neighbour : LldpAdvertisement{});
    default:
        return illegal_field;
    }
}

// An agent announces each change of its own at once.
Status Lldp::set_config(Command& command)
{
    LldpPort& port = at(command.function.port);
    const auto request = command.read<LLDP_SET_LLDP_CFG_PARAMS>().request;
    port.local.switches = request.switches;
    port.local.lldp_async_notification_status = request.lldp_async_notification_status;
    if (transmits(command.function.port))
        port.counters.num_tx_packets++;
    return success;
}

} // namespace sim
