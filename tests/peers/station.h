// A Linux TCP/IP stack on a TAP device, and the traffic that two of them exchange.
#pragma once

#include "sim/board.h"
#include "tests/peers/tap.h"

enum class IpVersion { v4, v6 };

class Station {
public:
    // `number` ends its IP addresses, and is a single digit.
    Station(unsigned number, const sim::Mac& mac, Tap::Offloads offloads);

    std::string address(IpVersion version) const;

    // Also forgets the neighbours, so that they must be asked for again.
    void set_mtu(unsigned mtu) const;

    // These two block until they are done, so another thread must carry the frames. They throw on a failure, and when
    // nothing moves for some seconds.

    // Sends a few echo requests, each an IP packet of that size, and returns when all are answered.
    void ping(const Station& other, IpVersion version, unsigned packet_size) const;

    // Sends the bytes over a new TCP connection, and gives what the other end has read.
    std::string send(const Station& other, IpVersion version, std::string_view bytes) const;

    NetworkNamespace network;
    Tap tap;

private:
    Descriptor tcp_socket(int family) const;

    unsigned number_;
};
