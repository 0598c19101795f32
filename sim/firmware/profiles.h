// The configuration that the adapter runs, and the saved one that a reboot puts in its place.
//
// The PCI functions that the host finds are those of the board, whatever a configuration says of them.
#pragma once

#include "sim/firmware/configuration.h"
#include "sim/firmware/firmware.h"

namespace sim {

// The VLAN that sets a function's traffic apart from that of the port's other channels.
struct ChannelVlan {
    uint16_t id;
    bool outer; // it wraps the frame's own tag; otherwise it is the tag of untagged frames
};

class Profiles : public Topic {
public:
    explicit Profiles(Firmware& firmware);

    // Of the active configuration.
    FunctionResources& of(uint8_t function) { return active.functions.at(function); }
    VHI4_RESC_DESC_PORT& port(uint8_t number) { return active.ports.at(number); }
    uint16_t vxlan_udp_port(uint8_t number) { return port(number).nv_port_protocol; } // 0 without offload

    // Changes both configurations, as if the adapter had been booted that way.
    void preset(const std::function<void(Configuration&)>& change);

    // Presets a multi-channel mode for all ports, and the function's VLAN in it.
    void set_channel(uint8_t function, MultiChannelType type, uint16_t vlan_id);
    std::optional<ChannelVlan> channel_vlan(uint8_t function);

    // Sends the events by which a driver learns that VLAN.
    void announce_channel(uint8_t function);

    // Replaces the saved configuration.
    void save(const Configuration& configuration);

    // Whether a reboot would change what runs: the saved configuration is not what was booted, a choice of the next
    // boot differs from the running one, or the factory configuration was put back.
    bool reset_needed() const;

    void reboot() override;

    Configuration active;
    Configuration saved;
    std::map<uint8_t, Configuration> kept; // of the profiles that are not chosen, as they were left
    bool factory_reset_pending = false;

private:
    Status get_profile_config(Command& command);
    Status get_vf_config(Command& command);
    Status get_function_config(Command& command);
    Status set_profile_config(Command& command);

    Firmware& firmware_;
    Configuration booted_; // what a reboot would run had nothing been saved since the last; changes that act at once go
                           // here too
};

} // namespace sim
