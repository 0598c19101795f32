// The mailbox and the command queue (MCC) of a function: they carry its commands to the firmware, and bring back the
// answers and the firmware's events.
#pragma once

#include "sim/chip/signals.h"

namespace sim {

class CommandChannel final : HostMemory {
public:
    CommandChannel(FunctionCore& core, Signals& signals) : core_(core), signals_(signals) {}

    bool mailbox_ready() const { return !mailbox_busy_ && !core_.halted; }
    void ring_mailbox(uint32_t value);
    void ring_queue(uint32_t value);
    void post_event(const nrvnet_mccCompl& event);

    // Forgets the command in the mailbox.
    void reset();

private:
    // A command that has run, and whose answer has not reached the host yet.
    struct Answer {
        uint64_t address = 0;
        Bytes envelope;
        uint64_t tag = 0;
        Outcome outcome;
    };

    Answer execute(const nrvnet_mccWrb& wrb, uint64_t wrb_address, Channel channel);
    Answer execute_mailbox(uint64_t address);
    nrvnet_mccCompl hand_over(const Answer& answer);
    void finish_queued(const Answer& answer, uint64_t queue_serial);
    void after(std::chrono::milliseconds delay, std::function<void()> action);
    CommandQueue* queue();

    void read(uint64_t bus_address, std::span<uint8_t> out) override;
    void write(uint64_t bus_address, std::span<const uint8_t> data) override;

    FunctionCore& core_;
    Signals& signals_;
    std::optional<uint32_t> mailbox_high_half_;
    bool mailbox_busy_ = false;
    uint64_t resets_ = 0;
};

} // namespace sim
