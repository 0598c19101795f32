// The frame of a management call on one function, which a quiesce and a detach wait for.
#pragma once

#include "nrvnet/adapter.h"

// Counts a call for as long as it lives.
class [[nodiscard]] nrvnet_inFlight : nrvnet_noCopy {
public:
    explicit nrvnet_inFlight(nrvnet_adapter& adapter) : adapter_(adapter) { ++adapter_.mgmtRequestsInFlight; }
    ~nrvnet_inFlight() { --adapter_.mgmtRequestsInFlight; }

    nrvnet_adapter& adapter() const { return adapter_; }

    // Asked once the call is counted: either the quiesce sees the count, or the call sees the quiesce.
    bool admitted() const { return !adapter_.state.has(NRVNET_STATE_QUIESCING); }

private:
    nrvnet_adapter& adapter_;
};
