// Frames as the network stack sends and receives them.
#pragma once

#include "vmk/packet.h"

#include <optional>
#include <vector>

namespace kernel {

struct VlanTag {
    uint16_t id;
    uint8_t priority = 0;

    bool operator==(const VlanTag&) const = default;
};

struct OutgoingFrame {
    std::vector<uint8_t> bytes;
    // The lengths of the first elements; what they leave of the frame is one more. Elements that reach beyond the
    // frame are filled up with padding.
    std::vector<uint32_t> fragments;
    std::optional<VlanTag> vlan;
    std::optional<uint32_t> mss; // asks for TCP segmentation
    bool checksum = false;       // asks for checksum offload
    bool inner_offload = false;
    std::optional<vmk_UplinkQueueID> queue; // the default transmit queue unless given
    bool writable = true;
    uint32_t headroom = 0;
    uint32_t tailroom = 0;
};

struct ReceivedFrame {
    std::vector<uint8_t> bytes;
    std::optional<VlanTag> vlan;
    bool checksum_verified;
    bool encap_checksum_verified;
    std::optional<uint32_t> rss_hash;
    vmk_PktRssType rss_type;
    // The netpoll that delivered it, numbered in the order in which the driver made the function's netpolls.
    unsigned ring;
};

// A packet that holds the frame; whoever has it last releases it.
vmk_PktHandle* make_packet(const OutgoingFrame& frame);
ReceivedFrame read_packet(const vmk_PktHandle& packet);

} // namespace kernel
