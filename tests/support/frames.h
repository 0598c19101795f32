// Builds Ethernet frames with sound lengths and checksums: `ip_frame({.transport = udp, .payload = 100})`.
#pragma once

#include "sim/chip/frames.h"

namespace frames {

using sim::Frame;
using sim::Mac;

inline constexpr Mac broadcast{0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
inline constexpr Mac multicast{0x33, 0x33, 0, 0, 0, 0x01};

// The MAC of the n-th of some machines.
constexpr Mac station(uint8_t n)
{
    return {0x02, 0, 0, 0, 0x10, n};
}

inline constexpr uint16_t ether_type_arp = 0x0806;
inline constexpr uint16_t ether_type_experimental = 0x88B5;

// IP protocol numbers.
inline constexpr uint8_t hop_by_hop = 0, tcp = 6, udp = 17, icmpv6 = 58;

// A frame of `size` bytes in all that holds no IP packet. The seed tells frames apart.
Frame raw_frame(size_t size, const Mac& to = station(1), unsigned seed = 0,
                uint16_t ether_type = ether_type_experimental);

struct Packet {
    Mac to = station(1);
    bool ipv6 = false;
    uint8_t transport = tcp; // any but TCP and UDP has no header of its own, and its payload starts with `seed`
    uint16_t source_port = 40000;
    uint16_t destination_port = 5001;
    size_t payload = 100;
    unsigned seed = 0;
};

Frame ip_frame(const Packet& packet = {});

inline constexpr uint16_t vxlan_port = 8472;

Frame vxlan_frame(const Mac& tunnel_end, uint32_t vxlan_id, const Frame& inner, uint16_t udp_port = vxlan_port);

// With one more tag, outside any that it has.
Frame tagged(Frame frame, uint16_t vlan_id, uint8_t priority = 0);

// Filled up with zeros.
Frame padded(Frame frame, size_t size);

// As a network stack leaves it for checksum offload.
Frame without_checksum(Frame frame);

// What follows the TCP or UDP header.
Frame payload_of(const Frame& frame);

} // namespace frames
