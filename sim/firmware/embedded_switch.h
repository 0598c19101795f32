// The switch between a port and the interfaces behind it, which puts a virtual function into its port VLAN.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/functions.h"

namespace sim {

class EmbeddedSwitch : public Topic {
public:
    explicit EmbeddedSwitch(Firmware& firmware);

    std::vector<PortForwarding> forwarding; // by port; only Orvale lets it be read and changed

private:
    Status get_port_config(Command& command);
    Status set_port_config(Command& command);
    Status set_interface_config(Command& command);

    Firmware& firmware_;
};

} // namespace sim
