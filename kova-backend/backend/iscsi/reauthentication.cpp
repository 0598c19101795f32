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

// A closed session that is registered again: what names it, the registration and the record that the target's new
// options give it, and what it had before.
struct Reregistration {
    Registration registration;
    bool boot;
    std::optional<BootSession> boot_session;
    BootRelease release;
    // Of a session that no record names: the options that the firmware had registered for it.
    std::optional<MGMT_LOGIN_OPTIONS> unrecorded;
    bool deleted;
    ADD_PERSISTENT_LOGIN_PARAMS request;
};

MGMT_LOGIN_OPTIONS registered_options(const MGMT_SESSION_INFO& record)
{
    return {record.negotiated_login_options, record.conn_list[0].negotiated_login_options};
}

// The session is registered again under the same name, so the old registration goes first and the firmware has none
// until the new one is made. All that reads the model, the files or the firmware is therefore done before the firmware
// is changed, the boot mark included.
//
// The Session group goes before the new registration is filled in, which would otherwise find its qualifier in use.
KOVA_status_t prepare_again(const char* caller, node* session, uint32_t eto, const Records& old_records,
                            Reregistration& again, Array<RecordLine>& records)
{
    node* const target = session->parent;
    if (!get_first_instance(session, "Connection"))
        return KOVA_STATUS_FAILURE;
    again.registration = registration_of(session);
    const LoginKey key = again.registration.key();

    // Taking an unreadable mark for none would register a boot session without it.
    const std::optional<bool> boot = read_boot_mark(session);
    if (!boot)
        return KOVA_STATUS_FAILURE;
    again.boot = *boot;
    if (*boot && !(again.boot_session = read_boot_session(session, caller)))
        return KOVA_STATUS_FAILURE;

    // An undo registers a session as its record holds it; without one, only the firmware knows what it had.
    const Value name = cached_value(target, "TargetISCSIName");
    if (!old_records.find(session_key(target, name.c_str(), key.address, key.port, key.qualifier))) {
        const std::optional<MGMT_SESSION_INFO> record =
            again.boot_session ? again.boot_session->record : session_record(session);
        if (!record)
            return KOVA_STATUS_FAILURE;
        again.unrecorded = registered_options(*record);
    }

    _delete_node(session);
    if (prepare_persistent_login(again.request, target, key, nullptr, *boot, eto) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<RecordLine> record =
        build_session_record(target, key.address, key.port, key.qualifier, true_text(true));
    return record && records.push_back(*record) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// A change whose records could not be written gives the firmware back the logins that it had: those that the old
// records name as they name them, and the others as the firmware had them.
void register_as_before(node* target, const char* target_name, std::span<const Reregistration> planned, uint32_t eto)
{
    const KeepLastStatus keep;
    const Records records(target_file);
    for (const Reregistration& again : planned) {
        if (!again.deleted)
            continue;
        const LoginKey key = again.registration.key();
        if (again.unrecorded) {
            ADD_PERSISTENT_LOGIN_PARAMS request = again.request;
            request.request.tgt_login_options = *again.unrecorded;
            send_persistent_login(target, key, request, Recording::written);
        } else if (const std::optional<RecordLine> old =
                       records.find(session_key(target, target_name, key.address, key.port, key.qualifier))) {
            register_from_record(target, *old, again.boot, eto);
        }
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

    const Records old_records(target_file);
    for (node* session : instances(target, "Session")) {
        const std::optional<bool> closed = is_closed(session);
        if (!closed) {
            // Unless it is gone, a session that cannot be read may be a closed one, which would keep the old settings.
            if (!has_vanished(session))
                return KOVA_STATUS_FAILURE;
            _delete_node(session);
        } else if (*closed) {
            Reregistration again{};
            if (prepare_again(caller, session, eto, old_records, again, records) != KOVA_STATUS_SUCCESS ||
                !planned.push_back(again))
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

// Where a session's boot target goes back in flash: where it stood before the change, so that its priority stays its
// own, and the first place for one that the flash did not hold.
BootPlace place_after_change(node* session, std::span<const Reregistration> planned)
{
    const Registration registration = registration_of(session);
    for (const Reregistration& again : planned)
        if (again.release.place && again.registration.portal == registration.portal &&
            again.registration.qualifier == registration.qualifier)
            return *again.release.place;
    return {BootPriority::primary, first_boot_target};
}

KOVA_status_t restore_boot_targets(const char* caller, node* target, std::span<const Reregistration> planned)
{
    node* const first = first_session(caller, target);
    if (!first)
        return KOVA_STATUS_FAILURE;
    LOG_AS(caller, log_info, "NODE_INSTANCE(session_node) = %d", instance_number(first));

    for (node* session : instances(target, "Session")) {
        if (!is_closed(session).value_or(false) || !read_boot_mark(session).value_or(false))
            continue;
        const BootPlace place = place_after_change(session, planned);
        if (KOVA_add_boottarget_tlv(session, place.priority, place.target_number) != KOVA_STATUS_SUCCESS)
            return fail(cannot_add_boot_tlv);
    }
    return KOVA_STATUS_SUCCESS;
}

// A change that fails rebuilds the Session groups that it deleted, and gives each boot session back its mark and its
// boot target in flash. Its own status stays the last.
void undo_in_model(node* target, std::span<const Reregistration> planned)
{
    const KeepLastStatus keep;
    get_all_sessions(logical_hba_of(target), target);
    for (const Reregistration& again : planned) {
        node* const session = again.release.released ? session_registered_as(target, again.registration) : nullptr;
        if (session && give_boot_back(session, again.release) != KOVA_STATUS_SUCCESS)
            LOG_ERROR("Failed to give ISID qualifier %d back its boot mark.", again.registration.qualifier);
    }
}

// Clears the marks of the boot sessions, once all is read. Each is noted first, so that a start after a kill gives it
// back its mark and its boot target in flash, registered again from whichever record the kill left.
KOVA_status_t release_boot_sessions(const char* caller, node* target, const char* target_name, BootReleaseNote& note,
                                    std::span<Reregistration> planned)
{
    for (Reregistration& again : planned) {
        if (!again.boot_session)
            continue;
        const LoginKey key = again.registration.key();
        const RecordLine record_key = session_key(target, target_name, key.address, key.port, key.qualifier);
        if (release_boot(*again.boot_session, caller, note, record_key, again.release) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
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

    // A start in another process registers a lost login again from its record. From the reading of the records to the
    // last registration, it would find the logins that this change deleted and has not yet registered again.
    const TargetChange change(target);
    if (const KOVA_status_t status = change.status())
        return status;
    if (!first_session(__func__, target))
        return store_alone();

    const auto timeout = static_cast<uint32_t>(leading_number(eto));
    Array<Reregistration> planned;
    Array<RecordLine> records;
    if (plan_reregistrations(__func__, target, values, timeout, planned, records) != KOVA_STATUS_SUCCESS) {
        undo_in_model(target, {});
        return KOVA_STATUS_FAILURE;
    }
    if (planned.empty())
        return store_alone();
    // Dropped once the change has ended whole or been undone, and only then.
    BootReleaseNote note;
    if (release_boot_sessions(__func__, target, name.c_str(), note, {planned.begin(), planned.end()}) !=
        KOVA_STATUS_SUCCESS) {
        undo_in_model(target, {planned.begin(), planned.end()});
        return KOVA_STATUS_FAILURE;
    }

    // The records change between the deletions and the additions, all in one rewrite. A process killed before it
    // leaves the old records, and after it the new ones; either way a login that the firmware lacks is registered again
    // from its record at the next start.
    for (Reregistration& again : planned)
        again.deleted = delete_persistent(target, name.c_str(), again.registration.key(), SessionRecord::keep) ==
                        KOVA_STATUS_SUCCESS;
    if (const KOVA_status_t status = store_target_login_options(target, values, {records.begin(), records.end()})) {
        register_as_before(target, name.c_str(), {planned.begin(), planned.end()}, timeout);
        undo_in_model(target, {planned.begin(), planned.end()});
        return status;
    }
    stored = true;

    const bool registered = register_anew(target, name.c_str(), {planned.begin(), planned.end()});
    get_all_sessions(logical_hba_of(target), target);
    if (!registered) {
        // The sessions that the firmware took keep their places in flash as after a change that succeeded.
        const KeepLastStatus keep;
        if (chip == chip_orvale)
            restore_boot_targets(__func__, target, {planned.begin(), planned.end()});
        return KOVA_STATUS_FAILURE;
    }
    return chip == chip_orvale ? restore_boot_targets(__func__, target, {planned.begin(), planned.end()})
                               : KOVA_STATUS_SUCCESS;
}
