// Which of a function's receive queues gets a frame: by channel, tenant filter, MAC filter, interface flags and RSS.
#pragma once

#include "sim/chip/frames.h"
#include "sim/chip/function_core.h"

namespace sim {

// A frame as the function sees it, with its tags taken off.
struct Arrival {
    Frame frame;
    std::optional<uint16_t> vlan_tag;    // the frame's own
    std::optional<uint16_t> channel_tag; // the outer one, in the modes that have it
    Mac destination;
    Headers headers;
    std::optional<Tunnel> tunnel;
};

struct Destination {
    uint8_t domain = 0;
    ReceiveQueue* queue = nullptr; // null in a virtual function's domain
    std::optional<uint32_t> rss_hash;
};

// Nothing for a frame of another channel.
std::optional<Arrival> examine(FunctionCore& core, Frame frame);

// Nothing for a frame that the function does not take.
std::optional<Destination> steer(FunctionCore& core, const Arrival& arrival);

} // namespace sim
