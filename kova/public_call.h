// The extent of a call from a client. Handlers hold nodes, so the model is only rebuilt between such calls.
#pragma once

// Every exported function that can reach a handler holds one. When the outermost one ends, a requested rebuild is
// carried out, and the last status stays as the call left it.
class PublicCall {
public:
    PublicCall();
    PublicCall(const PublicCall&) = delete;
    ~PublicCall();
};

// Asks for a rebuild as the outermost public call returns, or at once when none is running.
void request_rebuild();

// True from the request until the model is torn down: the model no longer describes the host.
bool rebuild_pending();
void cancel_rebuild();
