// The receive queues of a function: from a frame at the port to a filled buffer and its completion.
#pragma once

#include "sim/chip/signals.h"
#include "sim/chip/steering.h"
#include "wire/nic_statistics.h"

namespace sim {

class Receiver {
public:
    Receiver(FunctionCore& core, Signals& signals) : core_(core), signals_(signals) {}

    void ring(uint32_t value);

    // Returns whether the function's filters took the frame, even if it was then dropped.
    bool offer(const Frame& frame);

    void post_flush_completion(uint32_t cq_id);

private:
    void deliver(const Arrival& arrival, const Destination& destination);
    RxCompletionNative describe(const Arrival& arrival);
    void complete(uint32_t cq_id, const RxCompletionNative& completion);
    void count(NicCounter counter);

    FunctionCore& core_;
    Signals& signals_;
};

} // namespace sim
