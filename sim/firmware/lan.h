// The network that an adapter's iSCSI functions are plugged into. It starts empty, and a test puts on it what it needs.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/ip.h"

namespace sim {

struct DhcpServer {
    Ip pool = "192.0.2.50"; // a function is leased this address plus its function number
    Ip mask = "255.255.255.0";
    Ip gateway = "192.0.2.1";
};

struct RouterAdvertisement {
    Ip router = "fe80::1";
    std::vector<Ip> prefixes = {"2001:db8::"}; // of 64 bits
};

class Lan : public Topic {
public:
    explicit Lan(Firmware&) {}

    // A host answers ping, and defends its address.
    void add_host(const Ip& address) { hosts[address] = {0x02, 0x4C, 0x41, 0x4E, 0x00, uint8_t(hosts.size() + 1)}; }

    std::map<Ip, Mac> hosts;
    std::optional<DhcpServer> dhcp_server;
    std::optional<RouterAdvertisement> advertisement;
};

} // namespace sim
