// What the chip knows of Ethernet frames: their headers, tags, checksums, segmentation and the RSS hash.
#pragma once

#include "sim/board.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim {

// A frame as it is on the wire, without its frame check sequence.
using Frame = std::vector<uint8_t>;
using FrameView = std::span<const uint8_t>;

inline constexpr size_t ethernet_header_size = 14;
inline constexpr size_t vlan_tag_size = 4;
inline constexpr uint16_t vlan_id_mask = 0x0fff;

enum class Cast : uint8_t { unicast, multicast, broadcast };
enum class Network : uint8_t { other, ipv4, ipv6 };
enum class Transport : uint8_t { other, tcp, udp };

// Where the headers of a frame lie. A header that is cut short counts as "other".
struct Headers {
    Network network = Network::other;
    Transport transport = Transport::other;
    size_t ethernet_offset = 0;
    size_t network_offset = 0;
    size_t transport_offset = 0;
    size_t payload_offset = 0;
    size_t end = 0; // of the IP packet; padding may follow
};

// The length that the IP header of a large send states is not to be trusted: the packet ends where the frame does.
enum class IpLength { stated, to_frame_end };

Headers parse_headers(FrameView frame, size_t ethernet_offset = 0, IpLength length = IpLength::stated);

struct Tunnel {
    uint32_t vxlan_id;
    Headers inner;
};

// The frame inside a VXLAN packet that is addressed to the given UDP port.
std::optional<Tunnel> parse_tunnel(FrameView frame, const Headers& outer, uint16_t udp_port,
                                   IpLength length = IpLength::stated);

// The frame must hold an Ethernet header at the offset.
Mac destination_mac(FrameView frame, size_t ethernet_offset = 0);
Cast cast_of(const Mac& destination);

// Takes the outermost 802.1Q tag off the frame and returns its control information.
std::optional<uint16_t> pop_vlan_tag(Frame& frame);
void push_vlan_tag(Frame& frame, uint16_t control);

bool ip_checksum_good(FrameView frame, const Headers& headers);
bool transport_checksum_good(FrameView frame, const Headers& headers);
void fill_ip_checksum(Frame& frame, const Headers& headers);
void fill_transport_checksum(Frame& frame, const Headers& headers);

// Cuts a large TCP send into finished segments. `tunnel` gives the outer headers when `tcp` is an inner frame.
std::vector<Frame> segment_tcp(const Frame& frame, const Headers& tcp, const Headers* tunnel, size_t mss);

// The Toeplitz hash of the IP addresses, and of the ports as well when asked.
uint32_t rss_hash(FrameView frame, const Headers& headers, bool with_ports, std::span<const uint8_t, 40> key);

} // namespace sim
