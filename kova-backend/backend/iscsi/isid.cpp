#include "kova-backend/backend/iscsi/isid.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/sessions.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Whether the test holds for any session of any adapter.
template <typename Test>
bool any_session(Test test)
{
    for (node* adapter : adapters())
        for (node* function : instances(adapter, iscsi_function_class))
            for (node* logical_hba : instances(function, logical_hba_class))
                for (node* target : instances(logical_hba, "Target"))
                    for (node* session : instances(target, "Session"))
                        if (test(session))
                            return true;
    return false;
}

// What a session is to a login to a portal under an initiator name: one of that login, closed, whose qualifier it may
// take over; another; or one that could not be read. One that cannot be read may be the login's own, closed, and a new
// qualifier would have the target logged in twice from one initiator after a restart.
struct Reusable {
    bool unread = false;
    std::optional<uint16_t> qualifier;
};

// The status of a session that the firmware no longer holds cannot be read, and its failed read is no reason of the
// login's: the session is no login's own. Any other failure to read it is.
std::optional<Value> read_status(node* session, bool& gone)
{
    const KOVA_status_t found_code = kova_last_status_code;
    const Text<KOVA_MESSAGE_SIZE> found_message{kova_last_status_string};
    const std::optional<Value> status = read_property(session, "SessionStatus");
    gone = !status && has_vanished(session);
    if (gone)
        kova_set_last_status(found_code, found_message.c_str());
    return status;
}

Reusable reusable_qualifier(node* session, const Destination& portal, std::string_view initiator_name)
{
    bool gone = false;
    const std::optional<Value> status = read_status(session, gone);
    if (!status)
        return {.unread = !gone};
    // A session without a connection leads to no portal.
    if (!is_closed_or_failed(*status) || !get_first_instance(session, "Connection"))
        return {};
    const std::optional<Destination> destination = session_destination(session);
    if (!destination)
        return {.unread = true};
    if (*destination != portal)
        return {};
    const std::optional<Value> qualifier = read_property(session, "ISIDQualifier");
    if (!qualifier)
        return {.unread = true};
    // The read refreshed the name with the qualifier.
    if (!equal_caseless(cached_value(session, "SessionInitiatorName"), initiator_name))
        return {};
    return {.qualifier = parse_qualifier(*qualifier)};
}

// The qualifiers of the target's sessions at the portal that the firmware holds now.
std::optional<Array<uint16_t>> qualifiers_held(node* target, const Destination& portal)
{
    const std::optional<Array<MGMT_SESSION_INFO>> sessions =
        list_sessions(iscsi_address(target), cached_value(target, "TargetISCSIName"));
    if (!sessions) {
        LOG_ERROR("Failed to read the sessions that the firmware holds, so no ISID qualifier is chosen.");
        return std::nullopt;
    }
    Array<uint16_t> held;
    for (const MGMT_SESSION_INFO& record : *sessions) {
        if (record.conn_count == 0)
            continue;
        const Destination own{ip_text(record.conn_list[0].dest_ipaddr).c_str(), decimal(record.conn_list[0].dest_port)};
        if (own == portal && !held.push_back(isid_qualifier_of(record))) {
            fail(out_of_memory);
            return std::nullopt;
        }
    }
    return held;
}

// The lowest that is free, passing over those that `held` names too.
uint16_t lowest_free(std::span<const uint16_t> held)
{
    uint16_t qualifier = 0;
    while (qualifier < UINT16_MAX &&
           (check_for_isid_existence(qualifier) || std::ranges::find(held, qualifier) != held.end()))
        ++qualifier;
    return qualifier;
}

} // namespace

bool check_for_isid_existence(uint16_t qualifier)
{
    return any_session([&](node* session) {
        const node* const property = find_property(session, "ISIDQualifier");
        return !property || parse_qualifier(cached_value(property)) == qualifier;
    });
}

std::optional<uint16_t> generate_isid_qualifier(node* target, const Destination& portal)
{
    const std::optional<Array<uint16_t>> held = qualifiers_held(target, portal);
    if (!held)
        return std::nullopt;
    return lowest_free({held->begin(), held->size()});
}

std::optional<IsidChoice> KOVA_get_isid(node* target, const char* given, const Destination& portal,
                                        std::string_view initiator_name)
{
    LOG_DEBUG("ipaddress = %s and port = %s", portal.address.c_str(), portal.port.c_str());
    const std::optional<Array<uint16_t>> held = qualifiers_held(target, portal);
    if (!held)
        return std::nullopt;
    const std::span<const uint16_t> taken{held->begin(), held->size()};
    if (!get_first_instance(target, "Session")) {
        LOG_DEBUG("There are no sessions. So generating ISID.");
        return IsidChoice{lowest_free(taken)};
    }

    char* rest = nullptr;
    const auto wanted = static_cast<uint16_t>(strtol(given, &rest, 0));
    if (*rest) {
        fail(KOVA_STATUS_INVALID_SIZE, "ISIDQualifier: Value out of range. Valid range is from 0 to 65535");
        return std::nullopt;
    }

    for (node* session : instances(target, "Session")) {
        const Reusable own = reusable_qualifier(session, portal, initiator_name);
        if (own.unread) {
            LOG_ERROR("Failed to read Session%d, which may be this login's own, so no ISID qualifier is chosen.",
                      instance_number(session));
            return std::nullopt;
        }
        if (own.qualifier && (!*given || *own.qualifier == wanted))
            return IsidChoice{*own.qualifier, session};
    }

    if (!*given)
        return IsidChoice{lowest_free(taken)};
    if (!check_for_isid_existence(wanted) && std::ranges::find(taken, wanted) == taken.end())
        return IsidChoice{wanted};
    fail(qualifier_in_use);
    return std::nullopt;
}
