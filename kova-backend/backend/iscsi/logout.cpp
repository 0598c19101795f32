// Ending sessions: the Logout command, and the clearing away of closed sessions before a target or portal is deleted.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"
#include "kova-backend/linux/driver_queries.h"

#include <algorithm>

namespace {

constexpr int logout_tries = 3;

constexpr Reason session_record_kept{
    KOVA_STATUS_DEL_PERSIST_FAILED,
    "Failed to delete persistency of the session. Please check kova2d.log file for more information."};
constexpr Reason target_records_kept{
    KOVA_STATUS_DEL_PERSIST_FAILED,
    "Failed to delete persistency of the target. Please check kova2d.log file for more information."};
constexpr Reason no_sessions{KOVA_STATUS_NO_ACTIVE_SESSIONS, "No active sessions are present to logout the target."};
constexpr Reason active_boot_session{
    KOVA_STATUS_CANNOT_LOGOUT, "Cannot logout the session as it is an active boot session. Please use the iSCSIBrixel "
                               "configuration utility to logout the session."};
constexpr Reason luns_incomplete{KOVA_STATUS_PASS_THRU_FAILED,
                                 "Logout succeeded but could not get LUN info for some sessions."};

bool chip_is_known(const char* caller, node* target)
{
    if (get_tw_type(target) != chip_undetermined)
        return true;
    LOG_AS(caller, log_error, " Failed to get tw_type");
    return false;
}

// What a logout found of its session before it began.
struct Found {
    bool boot;
    bool open;
};

// The host may be running from a boot session that is open. Any other loses its mark, once everything is read. The
// session's status is as the firmware's sessions were just found.
KOVA_status_t check_boot(const char* caller, node* session, Found& found)
{
    const std::optional<bool> boot = read_boot_mark(session);
    if (!boot)
        return KOVA_STATUS_FAILURE;
    found = {*boot, equal_caseless(cached_value(session, "SessionStatus"), "Open")};
    if (!*boot || !found.open)
        return KOVA_STATUS_SUCCESS;
    LOG_AS(caller, log_info, "Boot Target is configured.");
    return fail(active_boot_session);
}

// Clears the mark of a boot session. One that has a record is first named in the note, from which a start after a
// kill gives the mark back. Nothing is changed when it fails.
KOVA_status_t release_from_boot(const char* caller, node* session, const RecordLine* key, BootReleaseNote& note,
                                BootRelease& release, const Reason& unnoted, BootFlash flash = BootFlash::taken)
{
    release = {};
    if (key && note.note(*key, cached_value(session, "SessionInitiatorName"), release) != KOVA_STATUS_SUCCESS)
        return fail(unnoted);
    return release_boot(session, caller, release, &note, key, flash);
}

// After the firmware refused to delete a persistent login whose session the model no longer shows: the session comes
// back into the model, with what was taken from its boot mark.
void keep_registration(node* target, const Registration& registration, const BootRelease& release,
                       BootReleaseNote& note)
{
    const KeepLastStatus reason;
    get_all_sessions(logical_hba_of(target), target);
    give_boot_back(session_registered_as(target, registration), release, note);
}

void prepare_luns_for_removal(const char* caller, node* target)
{
    for (node* lun : instances(target, "LUN")) {
        const std::optional<Value> vendor = read_property(lun, "DeviceVendorName");
        const std::optional<Value> model = vendor ? read_property(lun, "DeviceModelNumber") : std::nullopt;
        if (model && os_prepare_device_for_removal(vendor->c_str(), model->c_str()) != KOVA_STATUS_SUCCESS)
            LOG_AS(caller, log_error, " could not safely remove device for vendor:%s model:%s", vendor->c_str(),
                   model->c_str());
    }
}

// The firmware refuses while I/O is pending, which may be over by the next try.
KOVA_status_t send_logout(const char* caller, const Address& to, uint32_t session_handle)
{
    KOVA_status_t status = KOVA_STATUS_FAILURE;
    for (int retry_count = 0; retry_count < logout_tries; ++retry_count) {
        LOGOUT_TARGET_PARAMS logout{.request = {session_handle}};
        status = ioctl_logout_target(to, logout);
        if (status == KOVA_STATUS_SUCCESS)
            break;
        LOG_AS(caller, log_debug, "retry_count = %d", retry_count);
    }
    return status;
}

// A session that the firmware would not log out is given back what was taken from its boot mark.
KOVA_status_t end_session(const char* caller, node* session, const BootRelease& release, BootReleaseNote& note)
{
    node* const target = session->parent;
    prepare_luns_for_removal(caller, target);
    KOVA_status_t status = send_logout(caller, iscsi_address(session), handle_of(session)->session_handle);
    if (status != KOVA_STATUS_SUCCESS) {
        give_boot_back(session, release, note);
        return status;
    }

    status = delete_node(session);
    if (rescan_luns(target) == KOVA_STATUS_PASS_THRU_FAILED)
        succeed_with(luns_incomplete);
    return status;
}

// Puts back what a logout took from the firmware, when the session's record could not be removed and still names it:
// the persistent login with its boot mark and, for a session that was logged in, the login.
void undo_logout(node* target, const Registration& registration, const Found& found, const BootRelease& release,
                 BootReleaseNote& note)
{
    const KeepLastStatus reason;
    if (restore_registration(target, registration, found.boot) != KOVA_STATUS_SUCCESS) {
        note.keep();
        return;
    }
    get_all_sessions(logical_hba_of(target), target);
    give_boot_back(session_registered_as(target, registration), release, note);
    if (found.open)
        run_command(target, "Login",
                    {registration.portal.address.c_str(), registration.portal.port.c_str(),
                     registration.initiator_name.c_str(), decimal(registration.qualifier).c_str()});
}

// The sessions of a target, or of one portal of it, that a deletion may release: those with a connection. The groups
// show the firmware's sessions as they are now.
template <typename Use>
bool for_each_session_there(node* target, node* portal, Use use)
{
    const std::optional<Destination> only_on = portal_destination(portal);
    if (portal && !only_on)
        return false;
    for (node* session : instances(target, "Session")) {
        if (!handle_of(session)) {
            LOG_INFO("Failed: Invalid session handle.");
            return false;
        }
        if (!get_first_instance(session, "Connection"))
            continue;
        const std::optional<Value> status = read_property(session, "SessionStatus");
        if (!status)
            return false;
        if (only_on && registration_of(session).portal != *only_on)
            continue;
        if (!use(session, *status))
            return false;
    }
    return true;
}

// Another initiator name's login of a persistent login's portal and qualifier that no record names would take the
// login's record for its own at a start after a kill between the deletion of the login and the removal of its record,
// as it takes a record that the version before wrote under the logical HBA's name. Such logins, as the model shows
// them, are recorded with the options that the firmware holds from before the deletion until the record is gone.
class RecordedBeside {
public:
    RecordedBeside() = default;
    RecordedBeside(const RecordedBeside&) = delete;
    ~RecordedBeside();

    // False when one of them cannot be recorded.
    bool record(node* target, const char* target_name, const LoginKey& login);

private:
    Array<RecordLine> keys_;
};

bool RecordedBeside::record(node* target, const char* target_name, const LoginKey& login)
{
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return false;
    const std::optional<RecordLine> own = record_of_login(*records, target, target_name, login);
    if (!own)
        return true;
    for (node* session : instances(target, "Session")) {
        const std::optional<LoginKey> shown = key_shown(session);
        if (!shown || !takes_record_for_its_own(*records, target, *own, *shown))
            continue;
        const std::optional<MGMT_SESSION_INFO> held = session_record(session);
        if (!held)
            return false;
        if (!keys_.push_back(session_key(target, target_name, shown->address, shown->port, shown->qualifier)
                                 .add(shown->initiator_name))) {
            fail(out_of_memory);
            return false;
        }
        if (record_lost_login(target, *shown, registered_options(*held)) != KOVA_STATUS_SUCCESS)
            return false;
    }
    return true;
}

RecordedBeside::~RecordedBeside()
{
    const KeepLastStatus not_the_reason;
    for (const RecordLine& key : keys_)
        if (remove_target_records(key) != KOVA_STATUS_SUCCESS)
            LOG_ERROR("Failed to remove the record of %s with ISID qualifier %s, which a logout of another initiator "
                      "name's login of its portal and qualifier wrote.",
                      key[target_field_initiator], key[target_field_isid]);
}

// Logs the session out and, for a persistent login, deletes its registration and then its record, or puts back what it
// took when it cannot.
KOVA_status_t end_login(const char* caller, node* session, const char* target_name, bool persistent, const Found& found)
{
    node* const target = session->parent;
    const Registration registration = registration_of(session);

    const LoginKey key = registration.key();
    const RecordLine record_key = session_key(target, target_name, key.address, key.port, key.qualifier);
    RecordedBeside beside;
    if (persistent && !beside.record(target, target_name, key))
        return fail(session_record_kept);
    BootReleaseNote note;
    BootRelease release;
    if (found.boot && release_from_boot(caller, session, persistent ? &record_key : nullptr, note, release,
                                        session_record_kept) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = end_session(caller, session, release, note);
    if (status != KOVA_STATUS_SUCCESS || !persistent)
        return status;
    if (delete_persistent(target, target_name, key, SessionRecord::keep) != KOVA_STATUS_SUCCESS) {
        LOG_AS(caller, log_error, "delete_persistent failed");
        keep_registration(target, registration, release, note);
        return KOVA_STATUS_FAILURE;
    }

    // A record left behind would have the session logged in again at the next start, so the logout is undone. Another
    // initiator name's login of its key keeps its record.
    if (remove_target_records(login_records_key(target, target_name, key)) != KOVA_STATUS_SUCCESS) {
        fail(session_record_kept);
        undo_logout(target, registration, found, release, note);
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t do_Logout(node* target, node* command, Params params)
{
    enum { slot_instance };
    const Arguments arguments(command, params);
    const bool named = arguments.given(slot_instance);
    node* session = named ? get_selected_group_node(target, "Session", arguments.text(slot_instance))
                          : get_first_instance(target, "Session");
    if (!session)
        return fail(named ? invalid_instance_number : no_sessions);

    // Only the logout of a persistent login changes the records. Their lock is taken before the session is read from
    // the firmware, whose login another process may have deleted with the target. From the deletion of a persistent
    // login to the removal of its record, a start in another process would find the record without the login and
    // register it again.
    std::optional<TargetChange> held;
    const auto hold_records = [&] {
        held.emplace(target);
        return held->locked() ? held->status() : held->refuse(session_record_kept);
    };
    if (is_true(cached_value(session, "Persistent")))
        if (const KOVA_status_t status = hold_records())
            return status;

    const char* const caller = __func__;
    Found found{};
    std::optional<Value> name;
    std::optional<Value> persistent;
    const auto read_session = [&] {
        if (!chip_is_known(caller, target) || !(session = find_session_now(session)))
            return false;
        if (!handle_of(session) || check_boot(caller, session, found) != KOVA_STATUS_SUCCESS)
            return false;
        name = read_property(target, "TargetISCSIName");
        persistent = read_property(session, "Persistent");
        return name && persistent && handle_of(get_first_instance(session, "Connection"));
    };
    if (!read_session())
        return KOVA_STATUS_FAILURE;
    // Registered since the model last showed it: it is read again under the lock.
    if (is_true(*persistent) && !held) {
        if (const KOVA_status_t status = hold_records())
            return status;
        if (!read_session())
            return KOVA_STATUS_FAILURE;
    }
    return end_login(caller, session, name->c_str(), is_true(*persistent), found);
}

std::optional<bool> KOVA_check_session_status(node* target, const char* target_name, ReleasedSessions& closed,
                                              node* portal)
{
    if (!chip_is_known(__func__, target))
        return std::nullopt;

    bool active = false;
    const bool read = for_each_session_there(target, portal, [&](node* session, std::string_view status) {
        if (!is_closed_or_failed(status))
            active = true;
        else if (!closed.note(session))
            return false;
        return true;
    });
    if (!read)
        return std::nullopt;
    if (active)
        return true;

    const std::optional<Destination> only_on = portal_destination(portal);
    const std::optional<Array<MGMT_SESSION_INFO>> held = list_sessions(iscsi_address(target), target_name);
    if ((portal && !only_on) || !held)
        return std::nullopt;
    for (const MGMT_SESSION_INFO& record : *held) {
        if (record.conn_count == 0 || (only_on && registration_held(record).portal != *only_on))
            continue;
        if (!is_closed_or_failed(session_status_text(record)))
            active = true;
        else if (is_persistent(record) && !closed.note(record))
            return std::nullopt;
    }
    return active;
}

bool ReleasedSessions::note(node* session)
{
    if (!closed_.push_back({session, registration_of(session), false, {}, {}})) {
        fail(out_of_memory);
        return false;
    }
    return true;
}

bool ReleasedSessions::note(const MGMT_SESSION_INFO& record)
{
    const Registration registration = registration_held(record);
    for (Closed& closed : closed_)
        if (same_login(closed.registration.key(), registration.key())) {
            closed.held = record;
            return true;
        }
    if (!held_.push_back({record, {}})) {
        fail(out_of_memory);
        return false;
    }
    return true;
}

KOVA_status_t ReleasedSessions::release(const char* target_name)
{
    // A recorded login lost beside another initiator name's login of its key that no record names would be taken for
    // that login at the next start, as a record of the version before is: such logins go first, and the recorded ones
    // last, so that a kill in between leaves the recorded ones as they were.
    if (released_ == 0 && shares_a_key()) {
        const std::optional<Records> records = Records::read(target_file);
        if (!records)
            return KOVA_STATUS_FAILURE;
        for (Closed& closed : closed_)
            closed.recorded = record_of_login(*records, target_, target_name, closed.registration.key()).has_value();
        std::partition(closed_.begin(), closed_.end(), [](const Closed& closed) { return !closed.recorded; });
    }
    for (; released_ < closed_.size(); ++released_) {
        Closed& closed = closed_[released_];
        const std::optional<bool> boot = read_boot_mark(closed.session);
        const std::optional<BootFlash> flash = boot && *boot ? flash_of(closed) : BootFlash::taken;
        const LoginKey key = closed.registration.key();
        const RecordLine record_key = session_key(target_, target_name, key.address, key.port, key.qualifier);
        if (!boot || !flash ||
            (*boot && release_from_boot("KOVA_check_session_status", closed.session, &record_key, note_, closed.release,
                                        target_records_kept, *flash) != KOVA_STATUS_SUCCESS))
            return KOVA_STATUS_FAILURE;
        closed.boot = *boot;
        if (delete_persistent(target_, target_name, key, SessionRecord::keep) != KOVA_STATUS_SUCCESS) {
            give_boot_back(closed.session, closed.release, note_);
            return KOVA_STATUS_FAILURE;
        }
    }
    for (; held_released_ < held_.size(); ++held_released_)
        if (release_held(target_name, held_[held_released_]) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}

// The flash names a boot target without the initiator name, so a login that no record names, released first, would take
// the boot target of a recorded login of its key out with it, and note it as its own: it leaves the flash to a marked
// recorded login of its key, which is released after it. None when a mark cannot be read.
std::optional<BootFlash> ReleasedSessions::flash_of(const Closed& unrecorded) const
{
    if (unrecorded.recorded)
        return BootFlash::taken;
    for (const Closed& closed : closed_) {
        if (!closed.recorded || closed.registration.portal != unrecorded.registration.portal ||
            closed.registration.qualifier != unrecorded.registration.qualifier)
            continue;
        const std::optional<bool> boot = read_boot_mark(closed.session);
        if (!boot)
            return std::nullopt;
        if (*boot)
            return BootFlash::left;
    }
    return BootFlash::taken;
}

bool ReleasedSessions::shares_a_key() const
{
    const auto same_key = [](const Registration& one, const Registration& other) {
        return one.portal == other.portal && one.qualifier == other.qualifier;
    };
    for (size_t i = 0; i < closed_.size(); ++i) {
        for (size_t j = i + 1; j < closed_.size(); ++j)
            if (same_key(closed_[i].registration, closed_[j].registration))
                return true;
        for (const Held& held : held_)
            if (same_key(closed_[i].registration, registration_held(held.record)))
                return true;
    }
    return false;
}

// A login that the model does not show is released by its handle in the firmware's list. It is noted under its session
// key before its mark goes, as a session of the model is.
KOVA_status_t ReleasedSessions::release_held(const char* target_name, Held& held)
{
    const Registration registration = registration_held(held.record);
    const LoginKey key = registration.key();
    const RecordLine record_key = session_key(target_, target_name, key.address, key.port, key.qualifier);
    if (is_boot_session(held.record)) {
        if (note_.note(record_key, key.initiator_name, held.release) != KOVA_STATUS_SUCCESS)
            return fail(target_records_kept);
        const BootSession boot{.to = iscsi_address(target_),
                               .session_handle = held.record.session_handle,
                               .chip = get_tw_type(target_),
                               .record = held.record};
        if (release_boot(boot, "KOVA_check_session_status", note_, record_key, held.release) != KOVA_STATUS_SUCCESS) {
            give_boot_back_held(held);
            return KOVA_STATUS_FAILURE;
        }
    }
    if (delete_persistent(target_, target_name, key, SessionRecord::keep) != KOVA_STATUS_SUCCESS) {
        give_boot_back_held(held);
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

// Through the Session group that the firmware's session has now, which the model may first have to build, or, for a
// login that the model has no room to show, through the firmware's record of it now.
void ReleasedSessions::give_boot_back_held(const Held& held)
{
    if (!held.release.released)
        return;
    const KeepLastStatus reason;
    const Registration registration = registration_held(held.record);
    node* session = session_registered_as(target_, registration);
    if (!session) {
        get_all_sessions(logical_hba_of(target_), target_);
        session = session_registered_as(target_, registration);
    }
    if (session) {
        give_boot_back(session, held.release, note_);
        return;
    }
    const Address to = iscsi_address(target_);
    const std::optional<Array<MGMT_SESSION_INFO>> now = list_sessions(to, cached_value(target_, "TargetISCSIName"));
    const MGMT_SESSION_INFO* const found =
        now ? std::ranges::find_if(*now,
                                   [&](const MGMT_SESSION_INFO& record) {
                                       return record.conn_count > 0 &&
                                              same_login(registration_held(record).key(), registration.key());
                                   })
            : nullptr;
    if (!found || found == now->end() || give_boot_back(to, *found, held.release) != KOVA_STATUS_SUCCESS)
        note_.keep();
}

ReleasedSessions::~ReleasedSessions()
{
    if (released_ == 0 && held_released_ == 0)
        return;
    // The sessions come back under new handles.
    const KeepLastStatus reason;
    for (size_t i = 0; i < released_; ++i) {
        const Closed& closed = closed_[i];
        delete_node(closed.session);
        const MGMT_SESSION_INFO* const held = closed.held ? &*closed.held : nullptr;
        if (restore_registration(target_, closed.registration, closed.boot, held) != KOVA_STATUS_SUCCESS) {
            if (closed.boot)
                note_.keep();
            continue;
        }
        if (!closed.release.place)
            continue;
        get_all_sessions(logical_hba_of(target_), target_);
        give_boot_back(session_registered_as(target_, closed.registration), closed.release, note_);
    }
    // No record may name these: they are registered again as the firmware held them.
    for (size_t i = 0; i < held_released_; ++i) {
        const Held& held = held_[i];
        if (register_held_login(target_, held.record) != KOVA_STATUS_SUCCESS) {
            if (held.release.released)
                note_.keep();
            continue;
        }
        if (held.release.place)
            give_boot_back_held(held);
    }
    get_all_sessions(logical_hba_of(target_), target_);
}
