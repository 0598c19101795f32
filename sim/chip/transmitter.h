// The transmit queues of a function: from the WRBs of a packet to finished frames on the port's wire.
#pragma once

#include "sim/chip/frames.h"
#include "sim/chip/signals.h"

namespace sim {

// What has left one port.
struct Wire {
    std::vector<Frame> sent;
    std::vector<Frame> sent_to_management; // the copies for the board management controller
    bool recording = true;
};

class Transmitter {
public:
    Transmitter(FunctionCore& core, Signals& signals, Wire& wire) : core_(core), signals_(signals), wire_(wire) {}

    void ring(uint32_t offset, uint32_t value);

    // Frames still leave while their completions are held. Ending the hold posts those that have gathered.
    void hold_completions(bool hold);

    const TxHeaderWrb& last_header() const { return last_header_; }

private:
    uint32_t send_packet(TransmitQueue& queue, uint32_t posted_wrbs);
    Frame gather(TransmitQueue& queue, const TxHeaderWrb& header);
    std::vector<Frame> apply_offloads(Frame frame, const TxHeaderWrb& header);
    void put_on_wire(Frame frame, const TxHeaderWrb& header);
    void post_completions(TransmitQueue& queue);

    FunctionCore& core_;
    Signals& signals_;
    Wire& wire_;
    bool holding_ = false;
    TxHeaderWrb last_header_{};
};

} // namespace sim
