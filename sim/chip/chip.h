// The NIC hardware of one adapter: its functions, the wires of its ports, its control registers and its errors.
#pragma once

#include "sim/chip/memories.h"
#include "sim/chip/nic_function.h"

#include <deque>

namespace kernel {
class Kernel;
}

namespace sim {

// An error that halts all functions of a Tidewell or an Orvale, unless its bits are masked.
struct UnrecoverableError {
    uint32_t status_low = 1u << 5; // a bit for each block that has failed
    uint32_t status_high = 0;
    bool recoverable = true; // the firmware's verdict
    uint16_t code = 0x123;
    std::chrono::milliseconds restart_time{6000}; // from the soft reset until the firmware is ready
};

class Chip {
public:
    // Plugs one PCI function in for each NIC function of the firmware's board.
    Chip(kernel::Kernel& kernel, Firmware& firmware);
    Chip(const Chip&) = delete;

    // By PCI function number.
    NicFunction& function(uint8_t number);

    // A frame arrives at a port. It is dropped, as on real hardware, when its queue has no buffer: let the host run
    // between bursts.
    void receive(uint8_t port, const Frame& frame);

    // What has left a port since the last call.
    std::vector<Frame> take_sent(uint8_t port);
    std::vector<Frame> take_sent_to_management(uint8_t port);

    // Off, sent frames are not kept.
    void set_recording(bool on);

    void raise_ue(const UnrecoverableError& error = {});
    unsigned injected_ues() const; // those that a driver asked for
    unsigned soft_resets() const;

    // A register of the control space, which the CSR BAR and the window reach. Until it is written, one without a
    // meaning holds a value of its own.
    uint32_t read_control(uint32_t offset);
    void write_control(uint32_t offset, uint32_t value);

    Memories& memories() { return memories_; }

private:
    friend class NicFunction;

    void take_injected_ue();
    void soft_reset();
    void finish_start();
    void halt(bool halted);

    kernel::Clock& clock_;
    Firmware& firmware_;
    Memories memories_{firmware_};
    std::vector<Wire> wires_;
    std::deque<NicFunction> functions_;

    std::map<uint32_t, uint32_t> written_registers_;
    uint32_t post_stage_ = csr::post_stage_ready;
    std::chrono::milliseconds restart_time_ = UnrecoverableError{}.restart_time;
    unsigned injected_ues_ = 0;
    unsigned soft_resets_ = 0;
};

} // namespace sim
