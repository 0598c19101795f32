#include "kova-backend/backend/iscsi/persistent_logins.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/login_record.h"
#include "kova-backend/backend/iscsi/option_groups.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

#include <algorithm>

namespace {

uint16_t port_of(const LoginKey& key)
{
    return static_cast<uint16_t>(leading_number(key.port));
}

bool shows_session(node* target, const Records& records, const RecordLine& record)
{
    return session_of_record(target, records, record) != nullptr;
}

// The same login under the logical HBA's initiator name, as the model last read it; none before the first read.
std::optional<LoginKey> under_own_name(node* target, const LoginKey& key)
{
    const char* const own = shown_initiator_name(target);
    if (!*own)
        return std::nullopt;
    LoginKey mine = key;
    mine.initiator_name = own;
    return mine;
}

// What a login to the target is registered with, as it does at a login.
uint32_t extended_timeout_of(node* target)
{
    const Value eto = read_property(target, "ETO").value_or(cached_value(target, "ETO"));
    return static_cast<uint32_t>(leading_number(eto));
}

// Whether the firmware's list of the target's logins holds the one that the record stands for, however many it holds.
// None when it cannot be read.
std::optional<bool> holds_login(node* target, const Records& records, const RecordLine& record)
{
    const std::optional<Array<MGMT_SESSION_INFO>> held =
        list_sessions(iscsi_address(target), cached_value(target, "TargetISCSIName"));
    if (!held)
        return std::nullopt;
    const LoginKey recorded = recorded_login(record);
    bool taken = false;
    for (const MGMT_SESSION_INFO& session : *held) {
        if (session.conn_count == 0)
            continue;
        const Registration registration = registration_held(session);
        if (same_login(registration.key(), recorded))
            return true;
        taken = taken || takes_record_for_its_own(records, target, record, registration.key());
    }
    return taken;
}

// A Login tries its attempts under one qualifier, each registered in turn, so the record of the last replaces the one
// before. The record names the login's own initiator name, which may be another than the logical HBA's: the start
// registers it under that name, and finds its session by it. Another initiator name's record of the portal and
// qualifier stays.
KOVA_status_t record_as_registered(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS& registered)
{
    const std::optional<RecordLine> record = build_session_record(target, key, &registered);
    if (!record)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t status = replace_record(target_file, *record, login_key_fields, Case::ignored);
    if (status != KOVA_STATUS_SUCCESS)
        KOVA_change_permissions_file(target_file.path);
    return status;
}

} // namespace

bool is_persistent_login(const RecordLine& record)
{
    return *record[target_field_isid] && is_true(record[target_field_persistent]);
}

LoginKey recorded_login(const RecordLine& record)
{
    return {record[target_field_address], record[target_field_port],
            static_cast<uint16_t>(leading_number(record[target_field_isid])), record[target_field_initiator]};
}

std::optional<RecordLine> record_of_login(const Records& records, node* target, const char* target_name,
                                          const LoginKey& key)
{
    const RecordRange of_key = records.matching(session_key(target, target_name, key.address, key.port, key.qualifier));
    for (const RecordLine& record : of_key)
        if (same_login(recorded_login(record), key))
            return record;
    const std::optional<LoginKey> mine = under_own_name(target, key);
    if (!mine || same_login(*mine, key) || find_login(target, *mine))
        return std::nullopt;
    for (const RecordLine& record : of_key)
        if (same_login(recorded_login(record), *mine))
            return record;
    return std::nullopt;
}

bool takes_record_for_its_own(const Records& records, node* target, const RecordLine& record, const LoginKey& login)
{
    const LoginKey recorded = recorded_login(record);
    const char* const own = shown_initiator_name(target);
    if (!*own || !equal_caseless(recorded.initiator_name, own) || equal_caseless(login.initiator_name, own))
        return false;
    LoginKey under_own = login;
    under_own.initiator_name = own;
    if (!same_login(under_own, recorded))
        return false;
    const RecordRange of_key =
        records.matching(session_key(target, record[target_field_name], login.address, login.port, login.qualifier));
    for (const RecordLine& other : of_key)
        if (same_login(recorded_login(other), login))
            return false;
    return true;
}

RecordLine login_records_key(node* target, const char* target_name, const LoginKey& key)
{
    const std::optional<Records> records = Records::read(target_file);
    const std::optional<RecordLine> own = records ? record_of_login(*records, target, target_name, key) : std::nullopt;
    return own ? own->key(login_key_fields)
               : session_key(target, target_name, key.address, key.port, key.qualifier).add(key.initiator_name);
}

node* session_of_record(node* target, const Records& records, const RecordLine& record)
{
    if (node* const own = find_login(target, recorded_login(record)))
        return own;
    for (node* session : instances(target, "Session")) {
        const std::optional<LoginKey> shown = key_shown(session);
        if (shown && takes_record_for_its_own(records, target, record, *shown))
            return session;
    }
    return nullptr;
}

Registration registration_of(node* session)
{
    node* const connection = get_first_instance(session, "Connection");
    return {{cached_value(connection, "DestinationIPAddress"), cached_value(connection, "DestinationPortNumber")},
            parse_qualifier(cached_value(session, "ISIDQualifier")),
            cached_value(session, "SessionInitiatorName")};
}

Registration registration_held(const MGMT_SESSION_INFO& record)
{
    return {{ip_text(record.conn_list[0].dest_ipaddr).c_str(), decimal(record.conn_list[0].dest_port)},
            isid_qualifier_of(record),
            fixed_text(record.initiator_iscsiname).view()};
}

MGMT_LOGIN_OPTIONS registered_options(const MGMT_SESSION_INFO& record)
{
    return {record.negotiated_login_options, record.conn_list[0].negotiated_login_options};
}

KOVA_status_t describe_login(MGMT_LOGIN_REQUEST& request, node* target, const LoginKey& key)
{
    const std::optional<Value> alias = read_initiator_alias(target);
    const std::optional<Value> name = alias ? read_property(target, "TargetISCSIName") : std::nullopt;
    if (!name)
        return KOVA_STATUS_FAILURE;

    set_fixed_text(request.initiator_name, key.initiator_name);
    set_fixed_text(request.initiator_alias, *alias);
    set_fixed_text(request.tgt_iscsi_name, *name);
    request.ip_address = portal_address_record(key.address);
    request.tcp_port = port_of(key);
    request.isid_qualifier = key.qualifier;
    request.session_flags = session_flag_target_login;
    request.extended_timeout = no_extended_timeout;
    request.btl_mapping.os_bus = no_os_number;
    request.btl_mapping.os_target = no_os_number;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_update_target_params(MGMT_LOGIN_REQUEST& request, node* target, const LoginKey& key, bool boot,
                                        uint32_t eto, QualifierOf qualifier)
{
    LOG_PLAIN(log_debug, "InitiatoriSCSIName = %s\n", key.initiator_name);
    if (describe_login(request, target, key) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_debug, "InitiatorAlias = %s\n", request.initiator_alias);
    LOG_PLAIN(log_debug, "TargetiSCSIName = %s\n", request.tgt_iscsi_name);

    if (qualifier == QualifierOf::new_login && check_for_isid_existence(key.qualifier))
        return fail(qualifier_in_use);
    LOG_PLAIN(log_debug, "ISID_Qualifier = %d\n", key.qualifier);

    if (boot)
        request.session_flags |= session_flag_boot;
    if (eto != 0)
        request.extended_timeout = eto;
    LOG_DEBUG("ipaddress = %s", key.address);
    LOG_PLAIN(log_debug, "TCPPort = %d\n", request.tcp_port);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t prepare_persistent_login(ADD_PERSISTENT_LOGIN_PARAMS& registration, node* target, const LoginKey& key,
                                       const MGMT_LOGIN_OPTIONS* options, bool boot, uint32_t eto,
                                       QualifierOf qualifier)
{
    node* const option_group = find_group(target, target_file.option_group);
    if (!option_group)
        return KOVA_STATUS_FAILURE;

    registration = {};
    MGMT_LOGIN_REQUEST& request = registration.request;
    const KOVA_status_t filled = KOVA_update_target_params(request, target, key, boot, eto, qualifier);
    LOG_DEBUG("status of KOVA_update_target_params = %d", filled);
    if (filled != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    request.tgt_login_options = options ? *options : get_default_login_options();
    if (!options && get_login_options(option_group, request.tgt_login_options) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t send_persistent_login(node* target, const LoginKey& key, ADD_PERSISTENT_LOGIN_PARAMS& registration,
                                    Recording recording)
{
    const KOVA_status_t status = ioctl_add_persistent_target(iscsi_address(target), registration);
    if (const Reason* const refusal = negotiation_refusal(status))
        return fail(*refusal);
    if (status != KOVA_STATUS_SUCCESS)
        return status;

    KOVA_status_t recorded = KOVA_STATUS_SUCCESS;
    if (recording == Recording::add)
        recorded = KOVA_update_tgt_entry(target, key);
    else if (recording == Recording::as_registered)
        recorded = record_as_registered(target, key, registration.request.tgt_login_options);
    LOG_DEBUG("KOVA_update_tgt_entry = %d", recorded);
    if (recorded == KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_SUCCESS;

    // Without its record the login would be repeated after a restart where no session of the model shows it.
    delete_persistent(target, cached_value(target, "TargetISCSIName"), key, SessionRecord::keep);
    fail(login_not_recorded);
    return KOVA_STATUS_ADD_PERSIST_FAILED;
}

KOVA_status_t make_session_persistent(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS* options, bool boot,
                                      uint32_t eto)
{
    ADD_PERSISTENT_LOGIN_PARAMS registration{};
    if (prepare_persistent_login(registration, target, key, options, boot, eto) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return send_persistent_login(target, key, registration, options ? Recording::as_registered : Recording::add);
}

KOVA_status_t restore_registration(node* target, const Registration& registration, bool boot,
                                   const MGMT_SESSION_INFO* held)
{
    const LoginKey key = registration.key();
    const std::optional<Records> records = Records::read(target_file);
    const std::optional<RecordLine> record =
        records ? record_of_login(*records, target, cached_value(target, "TargetISCSIName"), key) : std::nullopt;
    if (held && !record)
        return register_held_login(target, *held);
    const KOVA_status_t status =
        record ? register_from_record(target, *record, boot, extended_timeout_of(target), &key) : KOVA_STATUS_FAILURE;
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to register ISID qualifier %d again from its record.", registration.qualifier);
    return status;
}

KOVA_status_t register_held_login(node* target, const MGMT_SESSION_INFO& record)
{
    const Registration registration = registration_held(record);
    const LoginKey key = registration.key();
    ADD_PERSISTENT_LOGIN_PARAMS again{};
    MGMT_LOGIN_REQUEST& request = again.request;
    if (describe_login(request, target, key) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    request.tgt_login_options = registered_options(record);
    if (is_boot_session(record))
        request.session_flags |= session_flag_boot;
    if (const uint32_t eto = extended_timeout_of(target); eto != 0)
        request.extended_timeout = eto;
    const KOVA_status_t status = send_persistent_login(target, key, again, Recording::written);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to register ISID qualifier %d of %s again as the firmware held it.", key.qualifier,
                  key.initiator_name);
    return status;
}

KOVA_status_t record_lost_login(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS& registered)
{
    const std::optional<RecordLine> record = build_session_record(target, key, &registered);
    return record ? replace_record(target_file, *record, login_key_fields, Case::ignored) : KOVA_STATUS_FAILURE;
}

KOVA_status_t delete_persistent(node* target, const char* target_name, const LoginKey& key, SessionRecord record)
{
    const Address to = iscsi_address(target);
    LOG_DEBUG("tw_port_number = %d", to.tw_port_number);

    // Only the first logical HBA of a function has persistent logins.
    if (to.domain == 0) {
        LOG_DEBUG("ipaddr = %s", key.address);
        DELETE_PERSISTENT_LOGIN_PARAMS_IN request{
            .portal = {.ip_address = portal_address_record(key.address), .port_number = port_of(key)},
            .isid = isid_qualifier_valid | key.qualifier,
        };
        set_fixed_text(request.target_name, target_name);
        set_fixed_text(request.initiator_name, key.initiator_name);
        if (const KOVA_status_t status = ioctl_del_persistent_target(to, request); status != KOVA_STATUS_SUCCESS) {
            LOG_ERROR("ioctl_del_persistent_target is failed");
            fail(KOVA_STATUS_DEL_PERSIST_FAILED, "Failed to delete persistency of the session.");
            return status;
        }
    }

    if (record == SessionRecord::remove)
        KOVA_remove_entry_from_file(target_file, login_records_key(target, target_name, key));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t register_from_record(node* target, const RecordLine& record, bool boot, uint32_t eto,
                                   const LoginKey* login)
{
    const LoginKey key = login ? *login : recorded_login(record);
    ADD_PERSISTENT_LOGIN_PARAMS registration{};
    {
        const StagedLoginOptions staged(target, record);
        if (prepare_persistent_login(registration, target, key, nullptr, boot, eto, QualifierOf::recorded_login) !=
            KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return send_persistent_login(target, key, registration, Recording::written);
}

// The flash names a boot target by its target, address and qualifier, and not by the initiator name. Another initiator
// name's login of the noted login's key that is marked matches the noted login's entry, which its release may not have
// taken out yet: that is no later choice of the place.
bool shares_boot_entry(const MarkedSession& marked, const RecordLine& record)
{
    const Registration held = registration_held(marked.record);
    return marked.in_flash && equal_caseless(fixed_text(marked.record.target_name).view(), record[target_field_name]) &&
           equal_caseless(held.portal.address, record[target_field_address]) &&
           held.qualifier == recorded_login(record).qualifier;
}

// What became of a noted session's mark: given back, left for the next start, or not to be given back at all.
enum class NotedMark { given, waiting, superseded };

// Gives a noted session its mark back, registered again where the firmware lost it. The boot target goes back only
// where no other session holds its priority now, by the boot sessions that the firmware holds: a session that was made
// a boot target in that place since, in this process or another, is the later choice, and stands. A mark that the
// session still carries then, without its boot target in flash, goes too.
NotedMark give_noted_mark_back(node* logical_hba, node* target, const Records& records, const RecordLine& record,
                               const RecordLine& note, const LoginKey& noted)
{
    // A line without an initiator name stands for the login that its record does, which the version before may have
    // recorded under the HBA's name.
    const auto noted_session = [&] {
        node* const session = find_login(target, noted);
        return session || !same_login(noted, recorded_login(record)) ? session
                                                                     : session_of_record(target, records, record);
    };
    if (!noted_session())
        get_all_sessions(logical_hba, target);
    if (!noted_session() &&
        register_from_record(target, record, true, extended_timeout_of(target), &noted) == KOVA_STATUS_SUCCESS)
        get_all_sessions(logical_hba, target);
    node* const session = noted_session();
    if (!session || !handle_of(session))
        return NotedMark::waiting;

    const BootRelease release = noted_boot_place(note);
    if (release.place) {
        const std::optional<BootMarks> marks = read_boot_marks(logical_hba, Priorities::read);
        if (!marks)
            return NotedMark::waiting;
        const MarkedSession* const own = find_marked(*marks, handle_of(session)->session_handle);
        BootMarks others;
        for (const MarkedSession& marked : *marks)
            if (&marked != own && !shares_boot_entry(marked, record) && !others.push_back(marked))
                return NotedMark::waiting;
        if (KOVA_check_boot_target_priority(others, release.place->priority) != KOVA_STATUS_SUCCESS) {
            LOG_WARNING("The boot session with ISID qualifier %s to %s does not get its mark back: another session "
                        "was made a boot target with its priority since.",
                        record[target_field_isid], record[target_field_name]);
            if (own && !own->in_flash &&
                KOVA_configure_boot_target(session, own->record.session_flags, "False") != KOVA_STATUS_SUCCESS)
                return NotedMark::waiting;
            return NotedMark::superseded;
        }
    }
    LOG_INFO("The boot session with ISID qualifier %s to %s gets its mark back.", record[target_field_isid],
             record[target_field_name]);
    return give_boot_back(session, release) == KOVA_STATUS_SUCCESS ? NotedMark::given : NotedMark::waiting;
}

// A change that was killed after it took a boot session's mark off, and before the session's record went, left the
// session noted: the session gets its mark back. A line stands only for a persistent login that the records hold, and
// goes once the mark and the boot target are back, or once the login is gone or was another tool's; else it waits for
// the next start.
void give_back_released_marks(node* logical_hba, const Records& records, RecordedLogins recorded)
{
    // A note that cannot be read is kept for a start that can.
    const std::optional<Records> notes = Records::read(boot_release_file);
    if (!notes || notes->empty())
        return;
    for (const RecordLine& note : notes->matching(instance_key(logical_hba))) {
        const RecordLine key = note.key(session_key_fields);
        // A line without an initiator name is of the logical HBA's own, as every line of the version before is.
        node* const target = find_target(logical_hba, note[target_field_name]);
        const char* const initiator = note[boot_note_field_initiator];
        const LoginKey noted{note[target_field_address], note[target_field_port],
                             static_cast<uint16_t>(leading_number(note[target_field_isid])),
                             *initiator ? initiator : shown_initiator_name(logical_hba)};
        // Another initiator name's login of the key that no record names is not given the mark back.
        const std::optional<RecordLine> record =
            target ? record_of_login(records, target, note[target_field_name], noted) : std::nullopt;
        if (record && is_persistent_login(*record) && recorded == RecordedLogins::current &&
            give_noted_mark_back(logical_hba, target, records, *record, note, noted) == NotedMark::waiting)
            continue;
        if (!target && records.find(key) && recorded == RecordedLogins::current)
            continue;
        drop_boot_release_notes(key, std::string_view(initiator));
    }
}

KOVA_status_t show_recorded_logins(node* target, const RecordLine& key)
{
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    bool unseen = false;
    for (const RecordLine& record : records->all()) {
        if (!record.matches(key) || !is_persistent_login(record) || shows_session(target, *records, record))
            continue;
        // A session is shown below a portal of its target, which may be one that the other process added.
        const char* const address = record[target_field_address];
        const char* const port = record[target_field_port];
        if (!find_target_portal(target, address, port) && !setup_portal(target, address, port, no_group_tag))
            return KOVA_STATUS_FAILURE;
        unseen = true;
    }
    return unseen ? get_all_sessions(logical_hba_of(target), target) : KOVA_STATUS_SUCCESS;
}

void restore_lost_registrations(node* logical_hba, RecordedLogins recorded)
{
    // Only the first logical HBA of a function has persistent logins.
    if (iscsi_address(logical_hba).domain != 0 || recorded == RecordedLogins::unknown)
        return;

    const RecordLock held(target_file);
    if (!held.locked())
        return;
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return;
    give_back_released_marks(logical_hba, *records, recorded);
    Array<RecordLine> removed; // the records of the logins that another tool removed
    bool unsure = false;       // whether the firmware's logins of some target could not be read
    for (const RecordLine& record : records->matching(instance_key(logical_hba))) {
        if (!is_persistent_login(record))
            continue;
        node* const target = find_target(logical_hba, record[target_field_name]);
        if (!target || shows_session(target, *records, record))
            continue;

        // The sessions that the start found may not be all: only the firmware can tell that this one is gone.
        if (get_all_sessions(logical_hba, target) != KOVA_STATUS_SUCCESS) {
            unsure = true;
            continue;
        }
        if (shows_session(target, *records, record))
            continue;
        // A target that shows as many sessions as it has room for may hold this login among those it cannot show: its
        // list of the target's logins tells.
        if (instance_count(target, "Session") >= max_sessions_shown) {
            const std::optional<bool> listed = holds_login(target, *records, record);
            unsure = unsure || !listed;
            if (!listed || *listed)
                continue;
        }
        if (recorded == RecordedLogins::stale) {
            LOG_INFO("The persistent login with ISID qualifier %s to %s was removed by another tool, and so is its "
                     "record.",
                     record[target_field_isid], record[target_field_name]);
            if (!removed.push_back(record.key(login_key_fields)))
                unsure = true;
            continue;
        }
        LOG_INFO("The persistent login with ISID qualifier %s to %s is registered again from its record.",
                 record[target_field_isid], record[target_field_name]);
        if (register_from_record(target, record, false, extended_timeout_of(target)) == KOVA_STATUS_SUCCESS)
            get_all_sessions(logical_hba, target);
        else
            LOG_ERROR("Failed to register the persistent login with ISID qualifier %s to %s again (status %d), so its "
                      "record stays for the next start.",
                      record[target_field_isid], record[target_field_name], kova_last_status_code);
    }
    const auto lost = [&](const RecordLine& record) {
        return std::ranges::any_of(removed, [&](const RecordLine& key) { return record.matches(key); });
    };
    if (!removed.empty() && !unsure &&
        rewrite_records(target_file, [&](const RecordLine& record) { return !lost(record); }) != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to remove the records of the persistent logins that another tool removed.");
}
