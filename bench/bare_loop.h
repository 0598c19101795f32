// The floor under the driver's packet paths: the same platform calls and ring accesses, and nothing else. It checks
// nothing, counts nothing and knows one kind of frame and one chip, Orvale.
#pragma once

#include "vmk/netpoll.h"

struct nrvnet_adapter;

// Works on one queue set of a running driver, between that driver's own batches, so the chip cannot tell the two
// apart. Its netpoll stays disabled, for the caller to run.
class BareLoop {
public:
    BareLoop(nrvnet_adapter& adapter, unsigned queue_set);
    BareLoop(const BareLoop&) = delete;
    ~BareLoop();

    void transmit(vmk_PktList& packets);
    void interrupt();
    vmk_NetPoll netpoll() const { return netpoll_; }

private:
    bool poll(uint32_t budget);
    void take_events();
    void take_sent();
    uint32_t take_received(uint32_t budget);
    void refill(uint32_t count);
    void ring(uint32_t offset, uint32_t value) const;

    nrvnet_adapter& adapter_;
    const unsigned set_;
    vmk_NetPoll netpoll_ = nullptr;
};
