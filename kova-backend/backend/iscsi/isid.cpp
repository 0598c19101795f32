#include "kova-backend/backend/iscsi/isid.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/sessions.h"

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

// The qualifier of a session that a login to this portal may take over.
std::optional<uint16_t> reusable_qualifier(node* session, const Destination& portal)
{
    const std::optional<Value> status = read_property(session, "SessionStatus");
    if (!status || !is_closed_or_failed(*status) || session_destination(session) != portal)
        return std::nullopt;
    const std::optional<Value> qualifier = read_property(session, "ISIDQualifier");
    return qualifier ? std::optional(parse_qualifier(*qualifier)) : std::nullopt;
}

} // namespace

bool check_for_isid_existence(uint16_t qualifier)
{
    return any_session([&](node* session) {
        const node* const property = find_property(session, "ISIDQualifier");
        return !property || parse_qualifier(cached_value(property)) == qualifier;
    });
}

uint16_t generate_isid_qualifier()
{
    uint16_t qualifier = 0;
    while (qualifier < UINT16_MAX && check_for_isid_existence(qualifier))
        ++qualifier;
    return qualifier;
}

std::optional<IsidChoice> KOVA_get_isid(node* target, const char* given, const Destination& portal)
{
    LOG_DEBUG("ipaddress = %s and port = %s", portal.address.c_str(), portal.port.c_str());
    if (!get_first_instance(target, "Session")) {
        LOG_DEBUG("There are no sessions. So generating ISID.");
        return IsidChoice{generate_isid_qualifier()};
    }

    char* rest = nullptr;
    const auto wanted = static_cast<uint16_t>(strtol(given, &rest, 0));
    if (*rest) {
        fail(KOVA_STATUS_INVALID_SIZE, "ISIDQualifier: Value out of range. Valid range is from 0 to 65535");
        return std::nullopt;
    }

    for (node* session : instances(target, "Session"))
        if (const std::optional<uint16_t> own = reusable_qualifier(session, portal); own && (!*given || *own == wanted))
            return IsidChoice{*own, session};

    if (!*given)
        return IsidChoice{generate_isid_qualifier()};
    if (!check_for_isid_existence(wanted))
        return IsidChoice{wanted};
    fail(qualifier_in_use);
    return std::nullopt;
}
