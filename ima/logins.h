// What logging in shares with rediscovery and CHAP: where a portal or a session leads, and whether a session is live.
#pragma once

#include "ima/model.h"

namespace ima {

// An address and a port, as the model writes them.
struct Endpoint {
    Text address;
    Text port;

    bool operator==(const Endpoint& other) const { return address.is(other.address) && port.is(other.port); }
};

Endpoint portal_endpoint(Node target_portal);
Endpoint connection_endpoint(Node connection);

// A session has exactly one.
inline Node connection_of(Node session)
{
    return session.group("Connection0");
}

// Whether one of the sessions to `portal` is live and so needs no new login: one whose login failed is not. The reads
// are steps of `reads`, and one that fails ends the search: the answer then tells nothing, and no login may follow,
// since the session that was not read may be live.
// `logged_in`, when given, tells whether a session that the search read is logged in, to any portal.
bool check_session(const Instances& sessions, const Endpoint& portal, Walk& reads, bool* logged_in = nullptr);

// Attempts a target's Login command on one portal, not for booting.
KOVA_status_t attempt_login(const Command& login, const Endpoint& portal);

} // namespace ima
