// The rebuild that waits for the end of a public call.
#include "kova/public_call.h"

#include "kova/backend_hooks.h"
#include "kova/last_status.h"

namespace {

// The host may change again during a rebuild. One that never settles must not hold the caller for ever; what is still
// pending then waits for the end of the next call.
constexpr int max_rebuilds_per_call = 4;

int call_depth;
bool rebuild_requested;

} // namespace

PublicCall::PublicCall()
{
    ++call_depth;
}

PublicCall::~PublicCall()
{
    // The rebuild runs inside this call, so that a request made during it waits too.
    for (int round = 0; call_depth == 1 && rebuild_requested && round < max_rebuilds_per_call; ++round) {
        const KeepLastStatus keep;
        cancel_rebuild();
        rebuild_hm_data();
    }
    --call_depth;
}

void request_rebuild()
{
    const PublicCall call;
    rebuild_requested = true;
}

bool rebuild_pending()
{
    return rebuild_requested;
}

void cancel_rebuild()
{
    rebuild_requested = false;
}
