#include "kova-backend/backend/iscsi/reauthentication.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/option_groups.h"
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

// A closed session that is registered again: what names it, and the registration and the record that the target's new
// options give it.
struct Reregistration {
    Registration registration;
    bool boot;
    bool deleted;
    ADD_PERSISTENT_LOGIN_PARAMS request;
};

// The session is registered again under the same name, so the old registration goes first and the firmware has none
// until the new one is made. All that reads the model or the files is therefore done before the firmware is touched.
//
// The Session group goes before the new registration is filled in, which would otherwise find its qualifier in use.
KOVA_status_t prepare_again(const char* caller, node* session, uint32_t eto, Reregistration& again,
                            Array<RecordLine>& records)
{
    node* const target = session->parent;
    if (!get_first_instance(session, "Connection"))
        return KOVA_STATUS_FAILURE;
    again.registration = registration_of(session);
    const LoginKey key = again.registration.key();

    // Taking an unreadable mark for none would register a boot session without it.
    const std::optional<bool> boot = read_boot_mark(session);
    if (!boot || (*boot && unmark_boot_session(caller, session) != KOVA_STATUS_SUCCESS))
        return KOVA_STATUS_FAILURE;
    again.boot = *boot;

    _delete_node(session);
    if (prepare_persistent_login(again.request, target, key, nullptr, *boot, eto) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<RecordLine> record =
        build_session_record(target, key.address, key.port, key.qualifier, true_text(true));
    return record && records.push_back(*record) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// A change whose records could not be written gives the firmware back the logins that the old records name.
void register_as_before(node* target, const char* target_name, std::span<const Reregistration> planned, uint32_t eto)
{
    const KeepLastStatus keep;
    const Records records(target_file);
    for (const Reregistration& again : planned) {
        if (!again.deleted)
            continue;
        const LoginKey key = again.registration.key();
        const std::optional<RecordLine> old =
            records.find(session_key(target, target_name, key.address, key.port, key.qualifier));
        if (old) {
            register_from_record(target, *old, again.boot, eto);
            continue;
        }
        ADD_PERSISTENT_LOGIN_PARAMS request = again.request;
        send_persistent_login(target, key, request, Recording::written);
    }
}

// Reads all that registering the target's closed sessions again takes, with the options as the change leaves them.
KOVA_status_t plan_reregistrations(const char* caller, node* target, OptionValues values, uint32_t eto,
                                   Array<Reregistration>& planned, Array<RecordLine>& records)
{
    const std::optional<RecordLine> target_record = target_record_with(target, values);
    std::optional<StagedLoginOptions> staged;
    if (target_record)
        staged.emplace(target, *target_record);

    for (node* session : instances(target, "Session")) {
        const std::optional<bool> closed = is_closed(session);
        if (!closed) {
            // Unless it is gone, a session that cannot be read may be a closed one, which would keep the old settings.
            if (!has_vanished(session))
                return KOVA_STATUS_FAILURE;
            _delete_node(session);
        } else if (*closed) {
            Reregistration again{};
            if (prepare_again(caller, session, eto, again, records) != KOVA_STATUS_SUCCESS || !planned.push_back(again))
                return KOVA_STATUS_FAILURE;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

// Whether the firmware took every new registration. The record of one that it refused goes, as its session has none.
bool register_anew(node* target, const char* target_name, std::span<Reregistration> planned)
{
    bool registered = true;
    for (Reregistration& again : planned) {
        const LoginKey key = again.registration.key();
        const KOVA_status_t status = send_persistent_login(target, key, again.request, Recording::written);
        if (status != KOVA_STATUS_SUCCESS && again.deleted)
            KOVA_remove_entry_from_file(target_file,
                                        session_key(target, target_name, key.address, key.port, key.qualifier));
        registered = registered && status == KOVA_STATUS_SUCCESS;
    }
    return registered;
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

KOVA_status_t KOVA_update_session_authentication(node* target, OptionValues values, bool& stored)
{
    stored = false;
    const auto store_alone = [&] {
        const KOVA_status_t status = store_target_login_options(target, values, {});
        stored = status == KOVA_STATUS_SUCCESS;
        return status;
    };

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
        return store_alone();

    const auto timeout = static_cast<uint32_t>(leading_number(eto));
    Array<Reregistration> planned;
    Array<RecordLine> records;
    if (plan_reregistrations(__func__, target, values, timeout, planned, records) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (planned.empty())
        return store_alone();

    // The records change between the deletions and the additions, all in one rewrite. A process killed before it
    // leaves the old records, and after it the new ones; either way a login that the firmware lacks is registered again
    // from its record at the next start.
    for (Reregistration& again : planned)
        again.deleted = delete_persistent(target, name.c_str(), again.registration.key(), SessionRecord::keep) ==
                        KOVA_STATUS_SUCCESS;
    if (const KOVA_status_t status = store_target_login_options(target, values, {records.begin(), records.end()})) {
        register_as_before(target, name.c_str(), {planned.begin(), planned.end()}, timeout);
        get_all_sessions(logical_hba_of(target), target);
        if (chip == chip_orvale)
            restore_boot_targets(__func__, target);
        return status;
    }
    stored = true;

    if (!register_anew(target, name.c_str(), {planned.begin(), planned.end()}))
        return KOVA_STATUS_FAILURE;

    get_all_sessions(logical_hba_of(target), target);
    return chip == chip_orvale ? restore_boot_targets(__func__, target) : KOVA_STATUS_SUCCESS;
}
