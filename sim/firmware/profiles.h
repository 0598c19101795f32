// The active profile: how the adapter's resources are shared out among its ports and functions.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/profiles.h"

namespace sim {

struct FunctionResources {
    VHI4_RESC_DESC_PCIE pcie{};
    std::optional<VHI4_RESC_DESC_NIC> nic;
    std::optional<VHI4_RESC_DESC_NIC> vf_template; // what each virtual function gets
    uint16_t vfs_provided_for = 0;                 // among how many the driver has shared the pool out
};

// The VLAN that sets a function's traffic apart from that of the port's other channels.
struct ChannelVlan {
    uint16_t id;
    bool outer; // it wraps the frame's own tag; otherwise it is the tag of untagged frames
};

class Profiles : public Topic {
public:
    explicit Profiles(Firmware& firmware);

    FunctionResources& of(uint8_t function) { return functions_.at(function); }
    VHI4_RESC_DESC_PORT& port(uint8_t number) { return ports_.at(number); }

    uint16_t vxlan_udp_port(uint8_t number) { return port(number).nv_port_protocol; } // 0 without offload

    // Puts all ports into a multi-channel mode, and gives the function its VLAN in it.
    void set_channel(uint8_t function, MultiChannelType type, uint16_t vlan_id);
    std::optional<ChannelVlan> channel_vlan(uint8_t function);

    // Sends the events by which a driver learns that VLAN.
    void announce_channel(uint8_t function);

    void reboot() override;

    uint16_t active_profile_id = 0x10;

private:
    Status get_profile_config(Command& command);
    Status get_function_config(Command& command);
    Status set_profile_config(Command& command);
    Status apply_descriptor(std::span<const uint8_t> descriptor);
    Status get_configuration_and_resources(Command& command);

    Firmware& firmware_;
    PerFunction<FunctionResources> functions_;
    std::vector<VHI4_RESC_DESC_PORT> ports_;
};

} // namespace sim
