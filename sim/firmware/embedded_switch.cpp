// The switch between a port and the interfaces behind it, which puts a virtual function into its port VLAN.
#include "sim/firmware/interfaces.h"
#include "wire/functions.h"

namespace sim {
namespace {

class EmbeddedSwitch : public Topic {
public:
    explicit EmbeddedSwitch(Firmware& firmware) : firmware_(firmware)
    {
        firmware.handle(op::common::set_switch_config, this, &EmbeddedSwitch::set_config);
    }

private:
    static constexpr uint16_t no_port_vlan = 0xFFFF;

    Status set_config(Command& command)
    {
        const auto request = command.read<SET_HSW_CONFIG_PARAMS>().request;
        Interface* interface = firmware_.topic<Interfaces>().find(command, request.intf_pport_id);
        if (request.pport || !interface)
            return illegal_field;

        if (request.pvid_valid && request.pvid == no_port_vlan)
            interface->port_vlan.reset();
        else if (request.pvid_valid)
            interface->port_vlan = uint16_t(request.pvid);
        return success;
    }

    Firmware& firmware_;
};

const TopicRegistration<EmbeddedSwitch> registration;

} // namespace
} // namespace sim
