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

// Of the outermost call.
uint64_t lock_waits;
int given_up;
KOVA_status_t given_up_code;
Text<KOVA_MESSAGE_SIZE> given_up_message;

} // namespace

PublicCall::PublicCall()
{
    if (call_depth++ == 0) {
        lock_waits = 0;
        given_up = 0;
    }
}

KOVA_status_t PublicCall::answer(KOVA_status_t status) const
{
    if (call_depth != 1 || given_up == 0)
        return status;
    kova_set_last_status(given_up_code, given_up_message.c_str());
    return KOVA_STATUS_FAILURE;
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

uint64_t lock_waits_us()
{
    return lock_waits;
}

void add_lock_wait_us(uint64_t waited)
{
    if (call_depth > 0)
        lock_waits += waited;
}

void give_up_on_lock()
{
    if (call_depth == 0)
        return;
    // The first lock names the reason: the later ones of the call are not waited for.
    if (given_up++ == 0) {
        given_up_code = kova_last_status_code;
        given_up_message = kova_last_status_string;
    }
}

int locks_given_up()
{
    return call_depth > 0 ? given_up : 0;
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
