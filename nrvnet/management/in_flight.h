// The frame of a management call on one function, which a quiesce waits for.
#pragma once

#include "nrvnet/adapter.h"

// Runs the work and returns its result, or VMK_BUSY while the function quiesces. The call is counted before the state
// is tested: either the quiesce sees the count, or the call sees the quiesce.
template <typename Work>
vmk_Status nrvnet_whileInFlight(nrvnet_adapter& adapter, Work work)
{
    ++adapter.mgmtRequestsInFlight;
    const vmk_Status status = adapter.state.has(NRVNET_STATE_QUIESCING) ? VMK_BUSY : work();
    --adapter.mgmtRequestsInFlight;
    return status;
}
