#include "kova-backend/backend/iscsi/reauthentication.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"

namespace {

constexpr uint8_t first_boot_target = 1;

// There is no answer when the session cannot be read.
std::optional<bool> is_closed(node* session)
{
    const std::optional<Value> status = read_property(session, "SessionStatus");
    return status ? std::optional(is_closed_or_failed(*status)) : std::nullopt;
}

// The first session, or null and a line in the log.
node* first_session(const char* caller, node* target)
{
    node* const session = get_first_instance(target, "Session");
    if (!session)
        LOG_AS(caller, log_info, "There are no session to update the authentication details.");
    return session;
}

KOVA_status_t unmark_boot_session(const char* caller, node* session)
{
    const node_handle* const handle = handle_of(session);
    if (!handle) {
        LOG_AS(caller, log_info, "Failed: Invalid session handle.");
        return KOVA_STATUS_FAILURE;
    }
    LOG_AS(caller, log_debug, "session_info->session_handle = %d", handle->session_handle);
    return clear_boot_session(session, caller);
}

// The session is registered again under the same name, so the old registration goes first and the firmware has none
// until the new one is made. All that reads the model or the files is therefore done before, and the two commands
// follow each other directly. The old record stays until the new registration is made, and the new record then takes
// its place in one change: a process killed at any file call leaves the old registration or the new one, and a record.
//
// The Session group goes before the new registration is filled in, which would otherwise find its qualifier in use.
KOVA_status_t register_again(const char* caller, node* session, const char* target_name, uint32_t eto)
{
    node* const target = session->parent;
    if (!get_first_instance(session, "Connection"))
        return KOVA_STATUS_FAILURE;
    const Registration registration = registration_of(session);
    const LoginKey key = registration.key();

    // Taking an unreadable mark for none would register a boot session without it.
    const std::optional<bool> boot = read_boot_mark(session);
    if (!boot || (*boot && unmark_boot_session(caller, session) != KOVA_STATUS_SUCCESS))
        return KOVA_STATUS_FAILURE;

    _delete_node(session);
    ADD_PERSISTENT_LOGIN_PARAMS request{};
    if (prepare_persistent_login(request, target, key, nullptr, *boot, eto) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const bool deleted = delete_persistent(target, target_name, key, SessionRecord::keep) == KOVA_STATUS_SUCCESS;
    const KOVA_status_t status = send_persistent_login(target, key, request, Recording::replace);
    if (status != KOVA_STATUS_SUCCESS && status != KOVA_STATUS_ADD_PERSIST_FAILED && deleted)
        KOVA_remove_entry_from_file(target_file,
                                    session_key(target, target_name, key.address, key.port, key.qualifier));
    return status;
}

KOVA_status_t restore_boot_targets(const char* caller, node* target)
{
    node* const first = first_session(caller, target);
    if (!first)
        return KOVA_STATUS_FAILURE;
    LOG_AS(caller, log_info, "NODE_INSTANCE(session_node) = %d", instance_number(first));

    for (node* session : instances(target, "Session"))
        if (is_closed(session).value_or(false) && read_boot_mark(session).value_or(false) &&
            KOVA_add_boottarget_tlv(session, BootPriority::primary, first_boot_target) != KOVA_STATUS_SUCCESS)
            return fail(cannot_add_boot_tlv);
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t KOVA_update_session_authentication(node* target)
{
    const ChipType chip = get_tw_type(target);
    if (chip == chip_undetermined) {
        LOG_ERROR(" Failed to get tw_type");
        return KOVA_STATUS_FAILURE;
    }

    const Address to = iscsi_address(target);
    const Value name = cached_value(target, "TargetISCSIName");
    const Value eto = read_property(target, "ETO").value_or(cached_value(target, "ETO"));
    LOG_INFO("tw_port_number = %d domainid = %d phba_port = %d", to.tw_port_number, to.domain, to.phba_port);
    LOG_INFO("eto_value = %s", eto.c_str());
    if (!first_session(__func__, target))
        return KOVA_STATUS_SUCCESS;

    const auto timeout = static_cast<uint32_t>(leading_number(eto));
    bool registered = false;
    for (node* session : instances(target, "Session")) {
        const std::optional<bool> closed = is_closed(session);
        if (!closed) {
            // Unless it is gone, a session that cannot be read may be a closed one, which would keep the old settings.
            if (!has_vanished(session))
                return KOVA_STATUS_FAILURE;
            _delete_node(session);
        } else if (*closed) {
            if (register_again(__func__, session, name.c_str(), timeout) != KOVA_STATUS_SUCCESS)
                return KOVA_STATUS_FAILURE;
            registered = true;
        }
    }
    if (!registered)
        return KOVA_STATUS_SUCCESS;

    get_all_sessions(logical_hba_of(target), target);
    return chip == chip_orvale ? restore_boot_targets(__func__, target) : KOVA_STATUS_SUCCESS;
}
