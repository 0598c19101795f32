// A real iSCSI target: a tgtd that belongs to one test.
#pragma once

#include "tests/peers/network_namespace.h"
#include "tests/support/process.h"

// The library takes no 127.x address for a portal. So tgtd has a namespace of its own, where the loopback device
// carries the portal's address and every port is free.
class Tgtd {
public:
    static constexpr char address[] = "192.0.2.10";
    static constexpr char ipv6_address[] = "2001:db8::10";
    static constexpr char port[] = "3261";

    // Returns once it listens.
    Tgtd();

    // Runs tgtadm and gives its output. Throws when it fails.
    std::string admin(const std::string& arguments) const;

    // Makes a target that admits every initiator, and gives its id.
    unsigned add_target(const std::string& name);

    void crash();

    NetworkNamespace network;

private:
    std::string control_socket() const;

    std::optional<Process> daemon_;
    unsigned targets_ = 0;
};
