// The way from a completion to an interrupt: an armed completion queue puts an entry into its event queue, and an armed
// event queue raises its vector.
#pragma once

#include "sim/chip/function_core.h"
#include "sim/firmware/config_spaces.h"

namespace sim {

class Signals {
public:
    explicit Signals(FunctionCore& core);

    template <typename Entry>
    void complete(uint32_t cq_id, const Entry& entry)
    {
        CompletionQueue& queue = core_.queues.completion.at(cq_id);
        core_.pci.dma_write(take_entry(queue, "a completion queue overran", cq_id), entry);
        signal(cq_id, queue);
    }

    uint32_t room_in(uint32_t cq_id) const;

    // The doorbell that the two kinds of queue share.
    void ring(uint32_t value);

    // Raises what was kept back while the host interrupt was off.
    void host_interrupt_changed();

private:
    uint64_t take_entry(SignallingQueue& queue, const char* overrun, uint32_t id);
    bool acknowledge(SignallingQueue* queue, uint32_t consumed, bool rearm, uint32_t value);
    void signal(uint32_t id, CompletionQueue& queue);
    void signal(uint32_t id, EventQueue& queue);

    FunctionCore& core_;
    const ConfigSpace& config_;
};

} // namespace sim
