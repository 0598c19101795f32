#include "kova-backend/backend/iscsi/reauthentication.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/option_groups.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/iscsi_classes.h"

namespace {

constexpr uint8_t first_boot_target = 1;

// There is no answer when the session cannot be read.
std::optional<bool> is_closed(node* session)
{
    const std::optional<Value> status = read_property(session, "SessionStatus");
    return status ? std::optional(is_closed_or_failed(*status)) : std::nullopt;
}

// The same, as the firmware's sessions were just found: a session that names its login was read then.
std::optional<bool> is_closed_as_found(node* session)
{
    if (handle_of(session) && handle_of(get_first_instance(session, "Connection")))
        return is_closed_or_failed(cached_value(session, "SessionStatus"));
    return is_closed(session);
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
    bool deleted;    // the old registration
    bool registered; // the new one, or the old one again on the way back
    ADD_PERSISTENT_LOGIN_PARAMS request;
    RecordLine record; // the new one
};

// The registration and the record that the target's new options give a login. The new record takes the place of the
// login's own, which the version before may have written under the logical HBA's initiator name: that one goes too.
KOVA_status_t plan_registration(node* target, uint32_t eto, const Records& old_records, Reregistration& again,
                                Array<RecordLine>& records)
{
    const LoginKey key = again.registration.key();
    const std::optional<RecordLine> old =
        record_of_login(old_records, target, cached_value(target, "TargetISCSIName"), key);
    if (old && !same_login(recorded_login(*old), key) && !records.push_back(old->key(login_key_fields)))
        return KOVA_STATUS_FAILURE;
    if (prepare_persistent_login(again.request, target, key, nullptr, again.boot, eto, QualifierOf::recorded_login) !=
        KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const std::optional<RecordLine> record = build_session_record(target, key);
    if (!record || !records.push_back(*record))
        return KOVA_STATUS_FAILURE;
    again.record = *record;
    return KOVA_STATUS_SUCCESS;
}

// An undo registers a session as its record holds it; without one, only the firmware knows what it had.
bool is_recorded(node* target, const Records& old_records, const Registration& registration)
{
    const LoginKey key = registration.key();
    const Value name = cached_value(target, "TargetISCSIName");
    return record_of_login(old_records, target, name.c_str(), key).has_value();
}

// The session is registered again under the same name, so the old registration goes first and the firmware has none
// until the new one is made. All that reads the model, the files or the firmware is therefore done before the firmware
// is changed, the boot mark included.
//
// The session keeps its qualifier, which another initiator name's login of its portal may share.
KOVA_status_t prepare_again(const char* caller, node* session, uint32_t eto, const Records& old_records,
                            Reregistration& again, Array<RecordLine>& records)
{
    node* const target = session->parent;
    if (!get_first_instance(session, "Connection"))
        return KOVA_STATUS_FAILURE;
    again.registration = registration_of(session);

    // Taking an unreadable mark for none would register a boot session without it.
    const std::optional<bool> boot = read_boot_mark(session);
    if (!boot)
        return KOVA_STATUS_FAILURE;
    again.boot = *boot;
    if (*boot && !(again.boot_session = read_boot_session(session, caller)))
        return KOVA_STATUS_FAILURE;

    if (!is_recorded(target, old_records, again.registration)) {
        const std::optional<MGMT_SESSION_INFO> record =
            again.boot_session ? again.boot_session->record : session_record(session);
        if (!record)
            return KOVA_STATUS_FAILURE;
        again.unrecorded = registered_options(*record);
    }

    return plan_registration(target, eto, old_records, again, records);
}

// The same for a persistent login that the model has no room to show, from the firmware's record of it.
KOVA_status_t prepare_held_again(node* target, const MGMT_SESSION_INFO& held, uint32_t eto, const Records& old_records,
                                 Reregistration& again, Array<RecordLine>& records)
{
    again.registration = registration_held(held);
    again.boot = is_boot_session(held);
    if (again.boot)
        again.boot_session = BootSession{.to = iscsi_address(target),
                                         .session_handle = held.session_handle,
                                         .chip = get_tw_type(target),
                                         .record = held};
    if (!is_recorded(target, old_records, again.registration))
        again.unrecorded = registered_options(held);
    return plan_registration(target, eto, old_records, again, records);
}

bool shows_handle(node* target, uint32_t session_handle)
{
    for (node* session : instances(target, "Session"))
        if (const node_handle* const handle = handle_of(session); handle && handle->session_handle == session_handle)
            return true;
    return false;
}

// The closed persistent logins of the target that the firmware holds beyond those that the model has room to show. The
// firmware's list is read only when the model shows as many sessions as it can.
KOVA_status_t plan_unshown(node* target, uint32_t eto, const Records& old_records, Array<Reregistration>& planned,
                           Array<RecordLine>& records)
{
    if (instance_count(target, "Session") < max_sessions_shown)
        return KOVA_STATUS_SUCCESS;
    const std::optional<Array<MGMT_SESSION_INFO>> held =
        list_sessions(iscsi_address(target), cached_value(target, "TargetISCSIName"));
    if (!held)
        return KOVA_STATUS_FAILURE;
    for (const MGMT_SESSION_INFO& record : *held) {
        if (record.conn_count == 0 || !is_persistent(record) || !is_closed_or_failed(session_status_text(record)) ||
            shows_handle(target, record.session_handle))
            continue;
        Reregistration again{};
        if (prepare_held_again(target, record, eto, old_records, again, records) != KOVA_STATUS_SUCCESS ||
            !planned.push_back(again))
            return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

// Reads all that registering the target's closed sessions again takes, with the options as the change leaves them.
KOVA_status_t plan_reregistrations(const char* caller, node* target, OptionValues values, uint32_t eto,
                                   const Records& old_records, Array<Reregistration>& planned,
                                   Array<RecordLine>& records)
{
    std::optional<RecordLine> target_record;
    if (target_record_with(target, values, target_record) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    std::optional<StagedLoginOptions> staged;
    if (target_record)
        staged.emplace(target, *target_record);

    // Read before the groups of the planned sessions go. Every login is planned first, while the model still shows
    // each: which record is a login's own depends on the others of its key.
    if (plan_unshown(target, eto, old_records, planned, records) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    Array<node*> going;
    for (node* session : instances(target, "Session")) {
        // A session that cannot be read may be a closed one, which would keep the old settings.
        const std::optional<bool> closed = is_closed_as_found(session);
        if (!closed)
            return KOVA_STATUS_FAILURE;
        if (*closed) {
            Reregistration again{};
            if (prepare_again(caller, session, eto, old_records, again, records) != KOVA_STATUS_SUCCESS ||
                !planned.push_back(again) || !going.push_back(session))
                return KOVA_STATUS_FAILURE;
        }
    }
    for (node* session : going)
        _delete_node(session);
    return KOVA_STATUS_SUCCESS;
}

// A change under way, and what it has done so far: all that its way back has to undo.
struct Change {
    node* target;
    const char* target_name;
    uint32_t eto;
    ChipType chip;
    const Records& before; // as the change found them, under the lock that it holds to the end
    std::span<Reregistration> planned;
    BootReleaseNote& note;
    bool recorded = false; // whether the records hold the new options
    // The last status as the change found it: a step that fails and leaves it so names itself.
    KOVA_status_t found_status = kova_last_status_code;
};

// A step that failed and left no reason of its own gives this one.
KOVA_status_t named(const Change& change, KOVA_status_t status, const Reason& reason)
{
    if (status != KOVA_STATUS_SUCCESS && kova_last_status_code == change.found_status)
        fail(reason);
    return status;
}

// Each old registration goes before its session is registered again under the same name. One that the firmware
// refuses to delete is replaced by the new registration all the same, so its refusal is no reason of the change's.
void delete_old_registrations(Change& change)
{
    for (Reregistration& again : change.planned) {
        const KeepLastStatus not_the_reason;
        again.deleted = delete_persistent(change.target, change.target_name, again.registration.key(),
                                          SessionRecord::keep) == KOVA_STATUS_SUCCESS;
    }
}

KOVA_status_t register_anew(Change& change)
{
    for (Reregistration& again : change.planned) {
        // The firmware answers in the request's place, and the way back may need the request again.
        ADD_PERSISTENT_LOGIN_PARAMS request = again.request;
        const KOVA_status_t status =
            send_persistent_login(change.target, again.registration.key(), request, Recording::written);
        if (named(change, status, login_not_recorded) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        again.registered = true;
    }
    return KOVA_STATUS_SUCCESS;
}

// Where a login's boot target stood before the change, so that its priority stays its own; none when the flash did not
// hold it.
std::optional<BootPlace> place_before_change(const Registration& registration, std::span<const Reregistration> planned)
{
    for (const Reregistration& again : planned)
        if (again.release.place && same_login(again.registration.key(), registration.key()))
            return again.release.place;
    return std::nullopt;
}

// A boot session whose boot target goes back in flash with the settings that the change gave its login: a Session
// group, or, for a login that the model has no room to show, the firmware's record of it.
struct BootTargetWrite {
    node* session;
    std::optional<MGMT_SESSION_INFO> unshown;
    std::optional<BootPlace> place;
};

// The firmware's record of a login among those that it holds, or null.
const MGMT_SESSION_INFO* held_as(const Array<MGMT_SESSION_INFO>& held, const Registration& registration)
{
    for (const MGMT_SESSION_INFO& record : held)
        if (same_login(registration_held(record).key(), registration.key()))
            return &record;
    return nullptr;
}

// The firmware's record of each planned boot login that the model does not show, as the new registration holds it.
KOVA_status_t find_unshown_boot_logins(const Change& change, Array<BootTargetWrite>& writes)
{
    std::optional<Array<MGMT_SESSION_INFO>> held;
    for (const Reregistration& again : change.planned) {
        if (!again.boot || session_registered_as(change.target, again.registration))
            continue;
        if (!held && !(held = list_sessions(iscsi_address(change.target), change.target_name)))
            return named(change, KOVA_STATUS_FAILURE, cannot_get_session);
        const MGMT_SESSION_INFO* const found = held_as(*held, again.registration);
        if (!found || !is_boot_session(*found))
            return named(change, KOVA_STATUS_FAILURE, cannot_get_session);
        if (!writes.push_back({.session = nullptr, .unshown = *found, .place = again.release.place}))
            return fail(out_of_memory);
    }
    return KOVA_STATUS_SUCCESS;
}

// The flash holds one boot target of a port: when it held one of the change's boot sessions, that one alone goes back,
// where it stood. When it held another session's, that one stays and none is written: a change of settings does not
// choose what the host boots from. When it held none, each is written at the first place, as a new boot target is. A
// run that fails part way writes the regions back as the run found them, so that the way back finds them as the
// release left them.
KOVA_status_t write_boot_targets(const Address& to, std::span<const BootTargetWrite> writes, bool another_in_flash)
{
    const bool placed =
        std::ranges::any_of(writes, [](const BootTargetWrite& write) { return write.place.has_value(); });
    if (!placed && another_in_flash) {
        if (!writes.empty())
            LOG_INFO("The flash holds the boot target of another session, which stays there.");
        return KOVA_STATUS_SUCCESS;
    }
    BootRegionsBefore before;
    for (const BootTargetWrite& write : writes) {
        if (placed && !write.place)
            continue;
        const BootPlace place = write.place.value_or(BootPlace{BootPriority::primary, first_boot_target});
        const KOVA_status_t status =
            write.session ? KOVA_add_boottarget_tlv(write.session, place.priority, place.target_number, &before)
                          : KOVA_add_boottarget_tlv(to, *write.unshown, place.priority, place.target_number, &before);
        if (status != KOVA_STATUS_SUCCESS) {
            before.put_back();
            return fail(cannot_add_boot_tlv);
        }
    }
    return KOVA_STATUS_SUCCESS;
}

// A session whose state cannot be read may be a boot session, whose boot target would then be missing from the flash.
// Every session is read before the flash is written: the way back gives a boot target back only where the flash lacks
// it, so one that went back with the new settings before a later read failed would keep them.
KOVA_status_t restore_boot_targets(const Change& change)
{
    node* const first = first_session(__func__, change.target);
    if (!first)
        return fail(cannot_add_boot_tlv);
    LOG_AS("KOVA_update_session_authentication", log_info, "NODE_INSTANCE(session_node) = %d", instance_number(first));

    Array<BootTargetWrite> writes;
    for (node* session : instances(change.target, "Session")) {
        const std::optional<bool> closed = is_closed(session);
        const std::optional<bool> boot = closed && *closed ? read_boot_mark(session) : false;
        if (!closed || !boot)
            return named(change, KOVA_STATUS_FAILURE, cannot_get_session);
        if (*boot && !writes.push_back(
                         {.session = session, .place = place_before_change(registration_of(session), change.planned)}))
            return fail(out_of_memory);
    }
    if (const KOVA_status_t status = find_unshown_boot_logins(change, writes))
        return status;
    const bool another_in_flash =
        std::ranges::any_of(change.planned, [](const Reregistration& again) { return again.release.another_in_flash; });
    return write_boot_targets(iscsi_address(change.target), {writes.begin(), writes.end()}, another_in_flash);
}

// Whether the firmware lacks a login that no record named before the change, so that only its new record names it.
bool is_unregistered(const Reregistration& again)
{
    return again.unrecorded && again.deleted && !again.registered;
}

// The records as the change found them, every line in its place, and behind them the new record of each login that no
// record named and that the firmware lacks for now: a start registers it again from that record, should the way back
// be stopped before it does.
KOVA_status_t record_as_before(const Change& change)
{
    RecordUpdate update(target_file);
    for (const RecordLine& record : change.before.all())
        update.write(record);
    for (const Reregistration& again : change.planned)
        if (is_unregistered(again))
            update.write(again.record);
    return update.commit();
}

// Before its registration goes, a login that no record names is recorded as the change registers it anew, so that a
// start after a kill at any later point registers it again, and gives it back the boot mark that the change noted.
KOVA_status_t record_unrecorded(Change& change)
{
    if (std::ranges::none_of(change.planned, [](const Reregistration& again) { return again.unrecorded.has_value(); }))
        return KOVA_STATUS_SUCCESS;
    RecordUpdate update(target_file);
    for (const RecordLine& record : change.before.all())
        update.write(record);
    for (const Reregistration& again : change.planned)
        if (again.unrecorded)
            update.write(again.record);
    const KOVA_status_t status = update.commit();
    change.recorded = change.recorded || status == KOVA_STATUS_SUCCESS;
    return named(change, status, options_not_recorded);
}

// Once the way back has registered again each login that no record named, the records name none of them again.
void forget_recorded_again(const Change& change)
{
    const auto registered_again = [&](const RecordLine& record) {
        return std::ranges::any_of(change.planned, [&](const Reregistration& again) {
            return again.unrecorded && again.registered && record.matches(again.record.key(login_key_fields));
        });
    };
    if (rewrite_records(target_file, [&](const RecordLine& record) { return !registered_again(record); }) !=
        KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to take back the records of the logins that no record named before the change.");
}

// Takes the new registrations out of the firmware, before the old records are written back: whatever stops the way back
// after this leaves logins that the records name and the firmware lacks, which a start registers again from the records
// as they stand. A registration that the firmware keeps holds the new options, as the records then must too: false.
// A login that the old records do not name is replaced in place instead, since no start could register it again.
bool release_new_registrations(Change& change)
{
    for (Reregistration& again : change.planned) {
        if (!again.registered || again.unrecorded)
            continue;
        if (delete_persistent(change.target, change.target_name, again.registration.key(), SessionRecord::keep) !=
            KOVA_STATUS_SUCCESS) {
            LOG_ERROR("Failed to take the new registration of ISID qualifier %d back.", again.registration.qualifier);
            return false;
        }
        again.registered = false;
        again.deleted = true;
    }
    return true;
}

// A login that no record names, and that the way back could not register again, would be gone for good: it is
// recorded, with the options that it had, for the next start to register it again. A start registers only a login
// that the firmware lacks, so a new registration that the firmware holds goes first.
void record_unregistered(const Change& change, const Reregistration& again)
{
    const KeepLastStatus not_the_reason;
    const LoginKey key = again.registration.key();
    const int qualifier = key.qualifier;
    if (again.registered &&
        delete_persistent(change.target, change.target_name, key, SessionRecord::keep) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("ISID qualifier %d keeps its new registration, which no record names.", qualifier);
        return;
    }
    if (record_lost_login(change.target, key, *again.unrecorded) == KOVA_STATUS_SUCCESS)
        LOG_ERROR("ISID qualifier %d is recorded now, so that the next start registers it again as it was.", qualifier);
    else
        LOG_ERROR("The login with ISID qualifier %d to %s is lost: the firmware lacks it, and no record names it.",
                  qualifier, change.target_name);
}

// Gives the firmware back the logins that the change has touched: those that the old records name as they name them,
// and the others as the firmware had them, which the records name from then on where the firmware refuses. A boot
// session's comes back with its mark.
bool register_as_before(const Change& change)
{
    bool whole = true;
    for (Reregistration& again : change.planned) {
        if (!again.deleted && !again.registered)
            continue;
        // The model must not show the session, whose qualifier would then be in use.
        if (node* const shown = session_registered_as(change.target, again.registration))
            _delete_node(shown);
        const LoginKey key = again.registration.key();
        KOVA_status_t status = KOVA_STATUS_FAILURE;
        if (again.unrecorded) {
            ADD_PERSISTENT_LOGIN_PARAMS request = again.request;
            request.request.tgt_login_options = *again.unrecorded;
            status = send_persistent_login(change.target, key, request, Recording::written);
        } else if (const std::optional<RecordLine> old =
                       record_of_login(change.before, change.target, change.target_name, key)) {
            status = register_from_record(change.target, *old, again.boot, change.eto, &key);
        }
        if (status != KOVA_STATUS_SUCCESS) {
            LOG_ERROR("Failed to give ISID qualifier %d back the registration that it had.",
                      again.registration.qualifier);
            if (again.unrecorded)
                record_unregistered(change, again);
        }
        again.registered = status == KOVA_STATUS_SUCCESS;
        whole = whole && status == KOVA_STATUS_SUCCESS;
    }
    return whole;
}

// Through the Session group of the login, or, for one that the model has no room to show, the firmware's record of it.
KOVA_status_t give_boot_back_as_registered(const Change& change, const Reregistration& again)
{
    if (node* const session = session_registered_as(change.target, again.registration))
        return give_boot_back(session, again.release);
    const KeepLastStatus reason;
    const Address to = iscsi_address(change.target);
    const std::optional<Array<MGMT_SESSION_INFO>> held = list_sessions(to, change.target_name);
    const MGMT_SESSION_INFO* const found = held ? held_as(*held, again.registration) : nullptr;
    return found ? give_boot_back(to, *found, again.release) : KOVA_STATUS_FAILURE;
}

// The one way back of a change, whichever of its steps failed: the new registrations go, then the old records come
// back, the old registrations, the Session groups, and each boot session's mark and boot target in flash where it
// stood. The failure's own status stays the last. Where the way back fails too, the firmware lacks some of the logins
// that the records name, old or new: the next start registers them again from the records, and from the note, which
// stays, gives each boot session back what the change took.
void go_back(Change& change)
{
    const KeepLastStatus reason;
    const bool unregistered = std::ranges::any_of(change.planned, is_unregistered);
    const bool as_before = release_new_registrations(change) &&
                           ((!change.recorded && !unregistered) || record_as_before(change) == KOVA_STATUS_SUCCESS);
    bool whole = as_before && register_as_before(change);
    if (as_before && unregistered)
        forget_recorded_again(change);
    whole = get_all_sessions(logical_hba_of(change.target), change.target) == KOVA_STATUS_SUCCESS && whole;
    for (const Reregistration& again : change.planned) {
        if (!again.release.released)
            continue;
        if (give_boot_back_as_registered(change, again) != KOVA_STATUS_SUCCESS) {
            LOG_ERROR("Failed to give ISID qualifier %d back its boot mark; the next start gives it back.",
                      again.registration.qualifier);
            whole = false;
        }
    }
    if (!as_before)
        LOG_ERROR(
            "The change of %s could not be undone: the records keep its new options, and the next start registers "
            "again from them each login that the firmware lacks.",
            change.target_name);
    else if (!whole)
        LOG_ERROR("The change of %s could not be undone whole: the records hold its old options again, and the next "
                  "start registers again from them each login that the firmware lacks.",
                  change.target_name);
    if (!whole)
        change.note.keep();
}

// Clears the marks of the boot sessions, once all is read. Each is noted first, so that a start after a kill gives it
// back its mark and its boot target in flash, registered again from whichever record the kill left.
KOVA_status_t release_boot_sessions(Change& change)
{
    for (Reregistration& again : change.planned) {
        if (!again.boot_session)
            continue;
        const LoginKey key = again.registration.key();
        const RecordLine record_key =
            session_key(change.target, change.target_name, key.address, key.port, key.qualifier);
        const KOVA_status_t status = release_boot(*again.boot_session, "KOVA_update_session_authentication",
                                                  change.note, record_key, again.release);
        if (named(change, status, cannot_mark) != KOVA_STATUS_SUCCESS)
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

// The steps of a change, each once the one before has succeeded. The change stands only when the records hold it and
// the firmware every new registration with its mark, and on Orvale the flash every boot target; the first step that
// fails takes the one way back.
KOVA_status_t change_sessions(Change& change, OptionValues values, std::span<const RecordLine> records)
{
    KOVA_status_t status = record_unrecorded(change);
    if (status == KOVA_STATUS_SUCCESS)
        status = release_boot_sessions(change);
    if (status == KOVA_STATUS_SUCCESS) {
        // The records change between the deletions and the additions, all in one rewrite. A process killed before it
        // leaves the old records, and after it the new ones; either way a login that the firmware lacks is registered
        // again from its record at the next start.
        delete_old_registrations(change);
        status = store_target_login_options(change.target, values, records);
        change.recorded = status == KOVA_STATUS_SUCCESS;
    }
    if (status == KOVA_STATUS_SUCCESS)
        status = register_anew(change);
    if (status == KOVA_STATUS_SUCCESS)
        status = named(change, get_all_sessions(logical_hba_of(change.target), change.target), cannot_get_session) ==
                         KOVA_STATUS_SUCCESS
                     ? KOVA_STATUS_SUCCESS
                     : KOVA_STATUS_FAILURE;
    if (status == KOVA_STATUS_SUCCESS && change.chip == chip_orvale)
        status = restore_boot_targets(change);
    if (status != KOVA_STATUS_SUCCESS)
        go_back(change);
    return status;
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
    const TargetChange held(target);
    if (const KOVA_status_t status = held.status())
        return status;
    // The logins to change are those that the firmware holds, which may be more than the records or the model name.
    if (find_every_target_session(target) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!first_session(__func__, target))
        return store_alone();

    const auto timeout = static_cast<uint32_t>(leading_number(eto));
    // The way back writes these whole, so a read that failed must stop the change before it begins.
    const std::optional<Records> before = Records::read(target_file);
    if (!before)
        return KOVA_STATUS_FAILURE;
    Array<Reregistration> planned;
    Array<RecordLine> records;
    // Dropped once the change has ended whole or been undone whole, and only then. Its dropping is no reason of the
    // change's.
    std::optional<BootReleaseNote> note;
    note.emplace();
    Change change{.target = target,
                  .target_name = name.c_str(),
                  .eto = timeout,
                  .chip = chip,
                  .before = *before,
                  .planned = {},
                  .note = *note};
    KOVA_status_t status = named(
        change, plan_reregistrations(__func__, target, values, timeout, *before, planned, records), cannot_get_session);
    if (status != KOVA_STATUS_SUCCESS) {
        go_back(change);
    } else if (planned.empty()) {
        status = store_alone();
    } else {
        change.planned = {planned.begin(), planned.end()};
        status = change_sessions(change, values, {records.begin(), records.end()});
        stored = status == KOVA_STATUS_SUCCESS;
    }
    const KeepLastStatus own_status;
    note.reset();
    return status;
}
