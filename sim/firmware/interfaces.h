// The receive interfaces of each NIC function and the filters that lead frames to them.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/nic_filters.h"

#include <set>

namespace sim {

struct RssConfig {
    // The kinds of packet that are hashed.
    static constexpr uint16_t ipv4 = 0x01, tcp_ipv4 = 0x02, ipv6 = 0x04, tcp_ipv6 = 0x08;
    static constexpr uint16_t udp_ipv4 = 0x10, udp_ipv6 = 0x20;

    uint16_t flags = 0;
    std::array<uint8_t, rss_max_key_size> key{};
    std::vector<uint8_t> table; // of `ReceiveQueue::rss_id`
};

enum class TunnelRole { none, tunnel, tenant };

struct Interface {
    uint8_t domain = 0;
    uint32_t capabilities = 0;
    uint32_t enabled = 0;
    std::set<uint16_t> vlans;
    std::optional<uint16_t> port_vlan;
    TunnelRole role = TunnelRole::none;
    RssConfig rss;
};

struct MacFilter {
    uint32_t interface_id = 0;
    Mac mac{};
    std::optional<uint32_t> cq_id; // set in Korrin's queue filters, which name a receive queue by its completion queue
};

struct TenantFilter {
    uint32_t interface_id = 0;
    Mac inner_mac{};
    uint32_t vxlan_id = 0;
};

// The interfaces of a function's virtual functions are here too, each with its domain.
struct FunctionInterfaces {
    IdTable<Interface, 0x21, 0x100> interfaces;
    IdTable<MacFilter, 0, 128> mac_filters;
    IdTable<TenantFilter, 0x200, 0x300> tenant_filters;

    std::vector<uint32_t> ids_in(uint8_t domain) const;
    std::vector<Mac> macs_of(uint32_t interface_id) const;

    // With the filters that lead to it.
    void remove(uint32_t interface_id);
};

class Interfaces : public Topic {
public:
    explicit Interfaces(Firmware& firmware);

    FunctionInterfaces& of(uint8_t function) { return functions_[function]; }

    // Null unless the interface belongs to the function and the domain of the command.
    Interface* find(const Command& command, uint32_t id);

    void drop_own(uint8_t function); // leaves those of its virtual functions
    void drop_all(uint8_t function) { of(function) = {}; }
    void reboot() override;

private:
    Status create(Command& command);
    Status destroy(Command& command);
    Status add_mac_filter(Command& command, const MacFilter& filter);
    Status delete_mac_filter(Command& command, uint32_t interface_id, uint32_t filter_id, bool queue_filter);
    Status add_pmac(Command& command);
    Status migrate_pmac(Command& command);
    Status add_queue_filter(Command& command);
    Status configure_rx_filter(Command& command);
    Status configure_vlan(Command& command);
    Status configure_rss(Command& command);
    Status manage_filters(Command& command);
    Status add_tenant_filter(Command& command, Interface& tenant);

    FunctionInterfaces& of(const Command& command) { return of(command.function.number); }

    Firmware& firmware_;
    PerFunction<FunctionInterfaces> functions_;
};

} // namespace sim
