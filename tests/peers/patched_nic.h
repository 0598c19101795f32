// The driver between two real TCP/IP stacks: one is the host's, above the uplink, and the other is across the wire.
#pragma once

#include "tests/peers/station.h"
#include "tests/support/nic.h"

// What passed one point.
struct Tally {
    size_t tcp_frames = 0;
    size_t tcp_bytes = 0; // of payload
    size_t longest_frame = 0;

    void count(const sim::Frame& frame);
};

struct Traffic {
    Tally from_host, to_wire;
    Tally from_wire, to_host;
    size_t checksums_asked = 0;
    size_t segmentations_asked = 0;
    size_t checksums_verified = 0; // of TCP frames
    size_t damaged = 0;
};

class PatchedNic : public Nic {
public:
    explicit PatchedNic(ChipKind chip);

    // Of the uplink and of both stacks.
    void set_mtu(unsigned mtu);

    // Runs the work on another thread, and carries frames both ways until it ends. Throws what the work throws.
    Traffic carry_during(const std::function<void()>& work);

    Station own;
    Station peer;

    // Unless 0, the wire flips a bit in every n-th TCP segment with data that it brings to the adapter.
    size_t damage_every = 0;

private:
    void carry_outwards(Traffic& traffic);
    void carry_inwards(Traffic& traffic);
};
