// The physical ports: link, speed, PHY, transceiver and pause frames.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/ports.h"

namespace sim {

struct Phy {
    static constexpr uint16_t type_optical = 2, type_base_t = 13;

    uint16_t type = type_optical;
    uint16_t interface = phy_interface_sfp_plus;
    uint16_t auto_speeds = 0;
    uint16_t fixed_speeds = phy_speed_1g | phy_speed_10g;

    bool takes_module() const { return type == type_optical; }
};

// The LEDs take turns between the beacon pattern and the link's status, until the beacon is switched off.
struct Beacon {
    uint8_t blink_seconds;
    uint8_t status_seconds;
};

struct Port {
    char name = '0';
    Phy phy;
    std::map<uint32_t, Bytes> transceiver_pages; // empty without a module
    uint16_t speed_code = port_speed_10g;        // what the port is configured for
    uint16_t dac_cable_length = 0;
    bool tx_pause = false;
    bool rx_pause = false;
    bool pause_locked = false;
    uint32_t tx_throttle = tx_throttle_fast;
    bool has_leds = true;
    std::optional<Beacon> beacon;
    bool emi_canceller = false;
    uint8_t optics_state = 0;
    uint8_t optics_link_effect = 0;

    bool has_carrier = true;
    bool enabled = true;
    uint8_t link_down_type = 0;

    bool is_up() const { return has_carrier && enabled; }
    uint32_t speed_mbps() const; // while it is up
};

class Ports : public Topic {
public:
    explicit Ports(Firmware& firmware);

    Port& at(size_t port) { return ports_.at(port); }
    Port* find(uint32_t port) { return port < ports_.size() ? &ports_[port] : nullptr; }
    std::span<Port> all() { return ports_; }

    // Changes at the far side of the cable, which the port's functions are told of.
    void set_carrier(uint8_t port, bool present, uint8_t link_down_type = 0);
    void set_optics(uint8_t port, uint8_t state, uint8_t link_effect);

    // Sends the link as it is now to one function, or to all functions of a port.
    void report_link(const FunctionPlan& function);
    void report_link(uint8_t port);

    Status set_emi_canceller(Command& command);

private:
    Status query_link_status(Command& command);
    Status get_link_speed(Command& command);
    Status set_link_speed(Command& command);
    Status get_phy_details(Command& command);
    Status get_port_name(Command& command);
    Status read_transceiver(Command& command);
    Status get_flow_control(Command& command);
    Status set_flow_control(Command& command);

    Firmware& firmware_;
    std::vector<Port> ports_;
};

} // namespace sim
