// The traffic that all packet benchmarks use: plain 64-byte IPv4 frames in batches of 64.
#pragma once

#include "tests/support/nic.h"

inline constexpr unsigned batch_size = 64;

enum class Direction { rx, tx };

inline constexpr Direction both_directions[] = {Direction::rx, Direction::tx};

inline std::string name_of(Direction direction)
{
    return direction == Direction::rx ? "rx" : "tx";
}

// One queue pair's frames.
struct Flow {
    sim::Frame frame;
    vmk_UplinkQueueID tx_queue;

    vmk_PktList make_batch() const;
};

// A NIC whose driver has its default parameters, and whose frames are only counted.
class BusyNic : public Nic {
public:
    explicit BusyNic(ChipKind chip);

    // Where the chip spreads the default queue's frames, they arrive on one of its RSS rings.
    Flow default_flow(uint8_t transport = frames::udp);
    // Opens one more queue pair, for the frames of that station.
    Flow open_flow(const sim::Mac& station);

    // A receive ring starts with buffers for one batch, and gains more with each poll that finds less than a batch.
    // This fills the flow's ring in that way, and gives its number.
    unsigned fill_receive_ring(const Flow& flow);

    // A batch arrives from the wire, or is handed to the driver.
    void offer_batch(Direction direction, const Flow& flow);

    // The packets that the driver has handed up, or has given back as sent.
    uint64_t packets_done(Direction direction);
};
