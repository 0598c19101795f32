// The extent of a call from a client. Handlers hold nodes, so the model is only rebuilt between such calls.
#pragma once

#include "kova_api.h"

#include <stdint.h>

// Every exported function that can reach a handler holds one. When the outermost one ends, a requested rebuild is
// carried out, and the last status stays as the call left it.
class PublicCall {
public:
    PublicCall();
    PublicCall(const PublicCall&) = delete;
    ~PublicCall();

    // What the call answers: the status that its handlers gave, unless it gave up on a lock that another process
    // holds. It then fails, with the last status that said so, whatever the handlers made of that failure.
    KOVA_status_t answer(KOVA_status_t status) const;
};

// A process that was stopped while it held a lock would hold it for good, so the waits for other processes' locks end
// after this time, which all the waits of one call share: otherwise each lock of the call would hold it up in turn.
// The lock then counts as held by another process.
inline constexpr uint64_t lock_wait_limit_us = 30'000'000;

// The time that the outermost call has spent waiting for locks. Outside any call nothing is counted.
uint64_t lock_waits_us();
void add_lock_wait_us(uint64_t waited);

// Records that the present call gave up on a lock that another process holds, and the last status that says so now.
void give_up_on_lock();

// How often the present call has given up on a lock so far; outside any call, none.
int locks_given_up();

// Asks for a rebuild as the outermost public call returns, or at once when none is running.
void request_rebuild();

// True from the request until the model is torn down: the model no longer describes the host.
bool rebuild_pending();
void cancel_rebuild();
