// The TCP/IP stack of each iSCSI function. Its settings outlive a reboot, and go when the iSCSI configuration is
// erased.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "sim/ip.h"
#include "wire/iscsi_network.h"

namespace sim {

struct StaticRoute {
    Ip destination;
    Ip mask;
    Ip gateway;

    bool operator==(const StaticRoute&) const = default;
};

struct ArpEntry {
    Ip address;
    Mac mac;

    bool operator==(const ArpEntry&) const = default;
};

// An all-zero address is none.
struct IpStack {
    // Two places, of which an added address takes the first free one.
    using RoutableAddresses = std::array<Ip, 2>;

    struct V4 {
        Ip address;
        Ip mask;
        Ip gateway;
        bool dhcp = false;
        Ip leased_gateway; // serves while no gateway is configured
    } v4;

    struct V6 {
        Ip link_local;
        RoutableAddresses configured;
        RoutableAddresses automatic;
        Ip gateway;
        Ip advertised_router; // serves while no gateway is configured
        bool autoconfigures = false;
    } v6;

    uint32_t interface_id = 0;
    uint32_t vlan_tag = vlan_tag_off;
    uint32_t mtu = 8342;
    std::vector<StaticRoute> routes;
    std::vector<ArpEntry> arp_table;

    // The default gateway that is in force.
    Ip gateway(bool for_v6) const;

    // The address that the function speaks to a peer from.
    std::optional<Ip> source_for(const Ip& peer) const;

    // The peer itself when it is on the link, and otherwise the gateway that leads there.
    std::optional<Ip> next_hop(const Ip& peer) const;
};

class IpStacks : public Topic {
public:
    static constexpr size_t max_static_routes = 16; // of all functions together
    static constexpr size_t max_arp_entries = 64;

    explicit IpStacks(Firmware& firmware);

    IpStack& of(uint8_t function) { return stacks_.at(function); }

    // Success when a function has a link, an address and a route to a peer, and otherwise the firmware's complaint.
    Status can_send(const FunctionPlan& function, const Ip& peer);

    void reboot() override;

private:
    using Method = Status (IpStacks::*)(Command&, IpStack&);

    void serve(Opcode opcode, Method method);
    void restore_factory_settings();
    bool has_link(const FunctionPlan& function);
    bool knows(uint32_t ip_type) const;

    IpRecordStatus add_address(IpStack& stack, const IP_ADDRESS_SUBNET_FORMAT& record);
    Status lease_address(const FunctionPlan& function, IpStack::V4& v4);
    void autoconfigure(const FunctionPlan& function, IpStack::V6& v6);

    Status get_nic_config(Command& command, IpStack& stack);
    Status list_interfaces(Command& command, IpStack& stack);
    Status get_interface(Command& command, IpStack& stack);
    Status set_vlan(Command& command, IpStack& stack);
    Status modify_address(Command& command, IpStack& stack);
    Status start_stateless(Command& command, IpStack& stack);
    Status release_stateless(Command& command, IpStack& stack);
    Status get_gateway(Command& command, IpStack& stack);
    Status set_gateway(Command& command, IpStack& stack);
    Status get_routes(Command& command, IpStack& stack);
    Status edit_route(Command& command, IpStack& stack);
    Status get_arp_table(Command& command, IpStack& stack);
    Status edit_arp_entry(Command& command, IpStack& stack);
    Status ping(Command& command, IpStack& stack);

    Firmware& firmware_;
    PerFunction<IpStack> stacks_;
};

} // namespace sim
