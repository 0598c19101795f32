// The commands with which a management tool switches a port: its state, beacon, throttle and pause frames.
#include "sim/firmware/ports.h"

namespace sim {
namespace {

// Keeps no port state of its own. It changes the `Port` objects that belong to the `Ports` topic,
// so a change made here shows at once in the link and pause answers given there.
class PortControls : public Topic {
public:
    explicit PortControls(Firmware& firmware) : firmware_(firmware), ports_(firmware.topic<Ports>())
    {
        const ChipKind chip = firmware.chip();
        // The version registered here decides how `state_port` finds the port: Korrin's commands
        // name it, the others leave it to the sender.
        const int state_version = chip == ChipKind::korrin ? 1 : 0;
        firmware.handle(op::common::get_port_state, this, &PortControls::get_state, state_version);
        firmware.handle(op::common::set_port_state, this, &PortControls::set_state, state_version);
        firmware.handle(op::common::get_beacon_state, this, &PortControls::get_beacon);
        firmware.handle(op::common::set_beacon, this, &PortControls::set_beacon);

        if (chip == ChipKind::tidewell2 || chip == ChipKind::korrin) {
            firmware.handle(op::common::get_tx_throttle, this, &PortControls::get_throttle);
            firmware.handle(op::common::set_tx_throttle, this, &PortControls::set_throttle);
        }
        if (chip == ChipKind::orvale)
            firmware.handle(op::common::manage_flow_control, this, &PortControls::manage_flow_control);
        else
            firmware.refuse(op::common::manage_flow_control);
    }

    void reboot() override
    {
        // Only the beacon ends with a reboot here. The enabled state, throttle and pause settings
        // are left as they were.
        for (Port& port : ports_.all())
            port.beacon.reset();
    }

private:
    // Version 1 names the port, at the same place in both commands. Version 0 means the sender's.
    static uint8_t state_port(const Command& command)
    {
        return command.header.version == 0
                   ? command.function.port
                   : uint8_t(command.read<KORRIN_IOCTL_COMMON_GET_PORT_STATUS_PARAMS>().request.linkNumber);
    }

    Status get_state(Command& command)
    {
        const Port* port = ports_.find(state_port(command));
        // This is the switch and not the link: a port that is enabled but has no carrier still
        // answers as enabled, though `is_up()` is false.
        return port ? command.reply(IOCTL_COMMON_GET_PORT_STATUS_PARAMS{{port->enabled}}) : illegal_field;
    }

    Status set_state(Command& command)
    {
        Port* port = ports_.find(state_port(command));
        if (!port)
            return illegal_field;
        port->enabled = command.read<KORRIN_IOCTL_COMMON_SET_PORT_STATUS_PARAMS>().request.linkEnable;
        // Must follow the assignment, because the report works out the link from `enabled` at the
        // time of the call.
        ports_.report_link(state_port(command));
        return success;
    }

    Status get_beacon(Command& command)
    {
        const Port* port = ports_.find(command.read<IOCTL_COMMON_GET_BEACON_STATE_PARAMS>().request.port_num);
        // Two refusals share this test: a port that does not exist is an illegal field, and one
        // without LEDs is not supported.
        if (!port || !port->has_leds)
            return port ? not_supported : illegal_field;
        return command.reply(IOCTL_COMMON_GET_BEACON_STATE_PARAMS{.response = {port->beacon.has_value()}});
    }

    Status set_beacon(Command& command)
    {
        const auto request = command.read<IOCTL_COMMON_ENABLE_DISABLE_BEACON_PARAMS>().request;
        Port* port = ports_.find(request.port_num);
        if (!port || !port->has_leds)
            return port ? not_supported : illegal_field;
        // Any value other than on switches the beacon off, and doing so when none is active still
        // succeeds.
        if (request.beacon_state != beacon_state_on) {
            port->beacon.reset();
            return success;
        }

        // Generation 3 has one beacon for all of its ports.
        const auto is_beaconing = [](const Port& any) { return any.beacon.has_value(); };
        // The port itself is among those searched, so on this chip an active beacon cannot be
        // given new durations until it has been switched off. On the other chips a second request
        // simply replaces the durations.
        if (firmware_.chip() == ChipKind::tidewell3 && std::ranges::any_of(ports_.all(), is_beaconing))
            return {FW_STATUS_NOT_SUPPORTED, FW_DETAIL_BEACON_ALREADY_ACTIVE};
        port->beacon = Beacon{request.beacon_duration, request.status_duration};
        return success;
    }

    Status get_throttle(Command& command)
    {
        return command.reply(GET_TX_THROTTLE_PARAMS{{ports_.at(command.function.port).tx_throttle}});
    }

    Status set_throttle(Command& command)
    {
        const uint32_t throttle = command.read<SET_TX_THROTTLE_PARAMS>().request.tx_throttle;
        // Only these two values are stored, so `get_throttle` never reports a rate between them
        // once a command has set it.
        if (throttle != tx_throttle_slow && throttle != tx_throttle_fast)
            return illegal_field;
        ports_.at(command.function.port).tx_throttle = throttle;
        return success;
    }

    Status manage_flow_control(Command& command)
    {
        const auto request = command.read<MANAGE_FLOW_CTRL_IN_PARAMETERS>();
        Port* port = ports_.find(request.port_number);
        // Functions of other protocols are refused with the same status as a port that does not
        // exist.
        if (!port || command.function.protocol != Protocol::nic)
            return illegal_field;
        // Any other mode changes nothing and only reads. Both ways end in the answer below, so a
        // set is answered with the values now in force.
        if (request.mode == flow_control_mode_set) {
            // Only the exact value `flow_control_on` turns a direction on; every other value turns
            // it off.
            port->tx_pause = request.tx_flow_control == flow_control_on;
            port->rx_pause = request.rx_flow_control == flow_control_on;
            port->pause_locked = request.lock;
        }
        return command.reply(MANAGE_FLOW_CTRL_OUT_PARAMETERS{.tx_flow_control = port->tx_pause,
                                                             .rx_flow_control = port->rx_pause,
                                                             .lock = port->pause_locked,
                                                             .port_number = request.port_number});
    }

    Firmware& firmware_;
    Ports& ports_;
};

const TopicRegistration<PortControls> registration;

} // namespace
} // namespace sim
