// Opening and closing sessions.
#include "ima/logins.h"

#include "ima/objects.h"
#include "ima/trace.h"

#include <cstring>

namespace ima {
namespace {

// Whether a session is live at `portal`. Its reads are steps of the session's walk.
bool is_live_at(Node session, const Endpoint& portal, bool* logged_in)
{
    const Text status = GetKovaPropertyVal(session, "SessionStatus");
    if (logged_in && status.is_caseless("Open"))
        *logged_in = true;
    const Node connection = connection_of(session);
    const Endpoint destination = connection_endpoint(connection);
    const bool connected = !GetKovaPropertyVal(connection, "Status").is("Connection closed");
    // A session whose login the portal refused carries nothing, and the next login reuses it.
    return session.ok() && destination == portal && connected && !status.is("Closed") && !status.is("Login failed");
}

} // namespace

Endpoint portal_endpoint(Node target_portal)
{
    return {GetKovaPropertyVal(target_portal, "TargetIPAddress"),
            GetKovaPropertyVal(target_portal, "TargetPortNumber")};
}

Endpoint connection_endpoint(Node connection)
{
    return {GetKovaPropertyVal(connection, "DestinationIPAddress"),
            GetKovaPropertyVal(connection, "DestinationPortNumber")};
}

bool check_session(const Instances& sessions, const Endpoint& portal, Walk& reads, bool* logged_in)
{
    for (const Node listed : sessions) {
        if (is_live_at(reads.at(listed.tag()), portal, logged_in))
            return true;
        if (!reads.ok())
            break;
    }
    return false;
}

KOVA_status_t attempt_login(const Command& login, const Endpoint& portal)
{
    return login.attempt({portal.address, portal.port, absent, absent, "False", "None"});
}

} // namespace ima

using namespace ima;

namespace {

constexpr ObjectTypes with_sessions = type::lhba | type::target | type::session;

// The first failure of a walk over several portals or targets, which tries each whatever an earlier one answered, with
// the reason that the library gave for it: the steps after it clear the library's last status.
class FirstFailure {
public:
    void note(int result)
    {
        if (result == KOVA_STATUS_SUCCESS || failed())
            return;
        result_ = result;
        KOVA_get_last_status(&code_, reason_);
    }

    void note(const FirstFailure& other)
    {
        if (!failed())
            *this = other;
    }

    bool failed() const { return result_ != KOVA_STATUS_SUCCESS; }

    // The failure becomes that of the node's walk, and its reason the last status again.
    void report(Node node) const
    {
        if (!failed())
            return;
        KOVA_status_t code = KOVA_STATUS_SUCCESS;
        char reason[KOVA_MESSAGE_SIZE] = {};
        KOVA_get_last_status(&code, reason);
        if (code_ != KOVA_STATUS_SUCCESS && (code != code_ || strcmp(reason, reason_) != 0))
            KOVA_set_last_status("IMA_VMW_AddSession", code_, reason_);
        node.note(result_);
    }

private:
    int result_ = KOVA_STATUS_SUCCESS;
    KOVA_status_t code_ = KOVA_STATUS_SUCCESS;
    char reason_[KOVA_MESSAGE_SIZE] = {};
};

// Logs in to each portal that has no live session, whatever an earlier portal answered. A refusal fails the call only
// when the target is left without a session logged in: the closed one that a static target holds from its adding on
// is none that the session lists show. A read that fails leaves its portal alone, since the session that it did not
// read may be live, and fails the call. The sessions are listed anew first, since another process may have logged in
// or out since this one last looked.
void IMA_check_session_status(Node given, FirstFailure& failure)
{
    ppdebug("Called IMA_check_session_status\n");
    Walk walk;
    const Node target = walk.at(given.tag());
    target.refresh();
    const Command login = target.command("Login");
    const Instances portals = Kova_Get_Child_Tags(target, "TargetPortal");
    const Instances sessions = Kova_Get_Child_Tags(target, "Session");
    if (!walk.ok())
        return failure.note(walk.result());

    bool logged_in = false;
    FirstFailure refused;
    for (const Node portal : portals) {
        Walk reads;
        const Endpoint endpoint = portal_endpoint(reads.at(portal.tag()));
        const bool live = reads.ok() && check_session(sessions, endpoint, reads, &logged_in);
        if (!reads.ok()) {
            failure.note(reads.result());
            continue;
        }
        if (live)
            continue;
        if (const KOVA_status_t result = attempt_login(login, endpoint)) {
            ppdebug("%s:Login Failed\n", __func__);
            refused.note(result);
        } else {
            logged_in = true;
        }
    }
    if (!logged_in)
        failure.note(refused);
}

// A session that is live stays as it is: a login would open a second session of its target at the same portal.
void log_in_again(Node session)
{
    const Endpoint destination = connection_endpoint(connection_of(session));
    if (!session.ok() || is_live_at(session, destination, nullptr))
        return;
    session.note(attempt_login(Get_Target_tag(session).command("Login"), destination));
}

// The first session that is logged in now, which may be one that another process logged in. With none, Logout is left
// to choose, as it takes the target's first session.
void log_out_first_session(Node target)
{
    target.refresh();
    const Instances sessions = Kova_Get_Child_Tags(target, "Session");
    for (const Node session : sessions)
        if (GetKovaPropertyVal(session, "SessionStatus").is_caseless("Open"))
            return target.command("Logout").run({decimal(session.instance_number("Session"))});
    if (!sessions.empty())
        target.command("Logout").run({absent});
}

} // namespace

IMA_STATUS IMA_VMW_AddSession(IMA_OID oid, IMA_OID, const IMA_ADDRESS_KEY*, IMA_OID_LIST**)
{
    ppdebug("IMA_VMW_AddSession Called\n");
    return with_object(oid, with_sessions, [](const Object& object) {
        if (object.is(type::session))
            return log_in_again(object);
        FirstFailure failure;
        object.for_each_target([&](Node target) { IMA_check_session_status(target, failure); });
        failure.report(object);
    });
}

IMA_STATUS IMA_VMW_RemoveSession(IMA_OID oid)
{
    return with_object(oid, with_sessions, [](const Object& object) {
        // The session named, not the target's first: a client that removes one of several means that one.
        if (object.is(type::session))
            Get_Target_tag(object).command("Logout").run({decimal(object.instance_number("Session"))});
        else
            object.for_each_target(log_out_first_session);
    });
}
