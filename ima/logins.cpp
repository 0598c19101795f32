// Opening and closing sessions.
#include "ima/logins.h"

#include "ima/objects.h"
#include "ima/trace.h"

namespace ima {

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

bool check_session(const Instances& sessions, const Endpoint& portal, bool* logged_in)
{
    Walk probe;
    for (const Node listed : sessions) {
        const Node session = probe.at(listed.tag());
        const Text status = GetKovaPropertyVal(session, "SessionStatus");
        if (logged_in && status.is_caseless("Open"))
            *logged_in = true;
        const Node connection = connection_of(session);
        const Endpoint destination = connection_endpoint(connection);
        const bool connected = !GetKovaPropertyVal(connection, "Status").is("Connection closed");
        if (!probe.ok())
            return false;
        // A session whose login the portal refused carries nothing, and the next login reuses it.
        if (destination == portal && connected && !status.is("Closed") && !status.is("Login failed"))
            return true;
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

// Logs in to each portal that has no live session. A refusal fails the call only for a target that has no session
// logged in: the closed one that a static target holds from its adding on is none that the session lists show. That
// is judged from the reads before the login, so that the refusal's reason stays the library's last status. The
// sessions are listed anew first, since another process may have logged in or out since this one last looked.
void IMA_check_session_status(Node target)
{
    ppdebug("Called IMA_check_session_status\n");
    target.refresh();
    const Command login = target.command("Login");
    const Instances portals = Kova_Get_Child_Tags(target, "TargetPortal");
    const Instances sessions = Kova_Get_Child_Tags(target, "Session");

    for (const Node portal : portals) {
        const Endpoint endpoint = portal_endpoint(portal);
        bool logged_in = false;
        if (!portal.ok() || check_session(sessions, endpoint, &logged_in))
            continue;
        if (const KOVA_status_t result = attempt_login(login, endpoint)) {
            ppdebug("%s:Login Failed\n", __func__);
            if (!logged_in)
                target.note(result);
        }
    }
}

void log_in_again(Node session)
{
    const Endpoint destination = connection_endpoint(connection_of(session));
    session.note(attempt_login(Get_Target_tag(session).command("Login"), destination));
}

void log_out_first_session(Node target)
{
    if (!Kova_Get_Child_Tags(target, "Session").empty())
        target.command("Logout").run({absent});
}

} // namespace

IMA_STATUS IMA_VMW_AddSession(IMA_OID oid, IMA_OID, const IMA_ADDRESS_KEY*, IMA_OID_LIST**)
{
    ppdebug("IMA_VMW_AddSession Called\n");
    return with_object(oid, with_sessions, [](const Object& object) {
        if (object.is(type::session))
            log_in_again(object);
        else
            object.for_each_target(IMA_check_session_status);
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
