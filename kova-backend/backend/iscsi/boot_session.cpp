// Marks and unmarks boot sessions, and gives them their priorities and numbers.
#include "kova-backend/backend/iscsi/boot_session.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/option_groups.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"
#include "kova-backend/ioctlinterface/boot.h"

#include <algorithm>

namespace {

constexpr Reason cannot_delete_boot_tlv{KOVA_STATUS_DELETE_BOOT_TLV_FAILED,
                                        "Failed to delete the iSCSI Boot Target TLV in the iSCSI Region in firmware."};

constexpr CodeName priority_names[] = {
    {static_cast<uint32_t>(BootPriority::primary), "Primary"},
    {static_cast<uint32_t>(BootPriority::secondary), "Secondary"},
};

const char* priority_text(BootPriority priority)
{
    return name_for(priority_names, static_cast<uint32_t>(priority), "None");
}

// `record` is from before the mark was cleared: its flags say which TLV is the session's.
KOVA_status_t remove_boot_target(node* session, const MGMT_SESSION_INFO& record)
{
    return or_fail(KOVA_delete_boottarget_tlv(iscsi_address(session), record), cannot_delete_boot_tlv);
}

BootPriority best_free_priority(const BootMarks& marks, const MGMT_SESSION_INFO& own)
{
    for (const BootPriority priority : {BootPriority::primary, BootPriority::secondary})
        if (KOVA_check_boot_target_priority(marks, priority, &own) == KOVA_STATUS_SUCCESS)
            return priority;
    return BootPriority::none;
}

// Changes the firmware's mark and then, on Orvale, the flash, to which a boot target goes in the place that `choose`
// gives. The place is chosen first, under the records' lock and by the boot sessions that the firmware holds now, so
// that a choice that fails changes nothing and no other process takes the place meanwhile. When the flash cannot
// follow, the mark is taken back: a mark without its boot target, or a boot target without its mark, is what a reboot
// would act on. What a change that was killed had noted of the session is void once the change is made, and goes under
// the records' lock, so that a start does not give the session a mark that the user took away.
template <typename Choose>
KOVA_status_t change_boot_mark(node* session, ChipType chip, const MGMT_SESSION_INFO& record, std::string_view boot,
                               Priorities priorities, Choose choose)
{
    const TargetChange held(session->parent);
    if (!held.locked())
        return held.refuse(cannot_mark);
    if (const KOVA_status_t status = held.status())
        return status;
    const bool to_flash = chip == chip_orvale && is_true(boot);
    BootPlace place{};
    if (to_flash) {
        const KOVA_status_t found_status = kova_last_status_code;
        const std::optional<BootMarks> marks = read_boot_marks(logical_hba_of(session), priorities);
        if (const KOVA_status_t status = choose(marks ? &*marks : nullptr, place); status != KOVA_STATUS_SUCCESS) {
            // A read of the flash that failed left no reason of its own.
            if (kova_last_status_code == found_status)
                fail(cannot_mark);
            return status;
        }
    }
    if (KOVA_configure_boot_target(session, record.session_flags, boot) != KOVA_STATUS_SUCCESS)
        return fail(cannot_mark);
    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    if (to_flash) {
        // The priority that the session shows is read from the flash only while it shows the mark.
        set_cached(session, "iSCSIBoot", true_text(true));
        status = or_fail(KOVA_add_boottarget_tlv(session, place.priority, place.target_number), cannot_add_boot_tlv);
    } else if (chip == chip_orvale)
        status = remove_boot_target(session, record);
    if (status == KOVA_STATUS_SUCCESS) {
        drop_boot_release_notes(boot_note_key(session));
        return status;
    }

    const bool was_marked = is_boot_session(record);
    if (was_marked != is_true(boot)) {
        const KeepLastStatus reason;
        if (KOVA_configure_boot_target(session, record.session_flags, true_text(was_marked)) != KOVA_STATUS_SUCCESS)
            LOG_ERROR("Failed to take the boot mark of Session%d back after the flash could not follow.",
                      instance_number(session));
        else
            set_cached(session, "iSCSIBoot", true_text(was_marked));
    }
    return status;
}

KOVA_status_t KOVA_configure_boot_params(node* session, std::string_view boot, BootPriority priority)
{
    const ChipType chip = get_tw_type(session);
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (chip == chip_undetermined || !record)
        return KOVA_STATUS_FAILURE;
    // A priority that another session holds is refused before anything is changed.
    const Priorities checked = priority == BootPriority::none ? Priorities::unread : Priorities::read;
    return change_boot_mark(session, chip, *record, boot, checked, [&](const BootMarks* marks, BootPlace& place) {
        if (!marks) {
            LOG_ERROR("Failed to check boot target priority");
            return KOVA_STATUS_FAILURE;
        }
        if (KOVA_check_boot_target_priority(*marks, priority, &*record) != KOVA_STATUS_SUCCESS) {
            fail(boot_priority_taken);
            return KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS;
        }
        place = {priority, KOVA_check_boot_target_num(*marks, &*record)};
        return KOVA_STATUS_SUCCESS;
    });
}

} // namespace

node* shown_with_handle(node* logical_hba, uint32_t session_handle)
{
    for (node* target : instances(logical_hba, "Target"))
        for (node* session : instances(target, "Session"))
            if (const node_handle* const handle = handle_of(session);
                handle && handle->session_handle == session_handle)
                return session;
    return nullptr;
}

BootPriority boot_priority_of(std::string_view text)
{
    const std::optional<uint32_t> code = code_for(priority_names, text);
    return code ? static_cast<BootPriority>(*code) : BootPriority::none;
}

std::optional<bool> read_boot_mark(node* session)
{
    const std::optional<Value> boot = read_property(session, "iSCSIBoot");
    return boot ? std::optional(is_true(*boot)) : std::nullopt;
}

KOVA_status_t KOVA_configure_boot_target(node* session, uint32_t session_flags, std::string_view value)
{
    const std::optional<bool> marked = read_boot_mark(session);
    if (!marked)
        return KOVA_STATUS_FAILURE;
    if (*marked == is_true(value)) {
        LOG_ERROR("Given value is already configured.");
        return KOVA_STATUS_SUCCESS;
    }

    SET_BOOT_TARGET_IN request{
        .session_handle = handle_of(session)->session_handle,
        .session_flags = is_true(value) ? session_flags | session_flag_boot : session_flags & ~session_flag_boot,
    };
    const KOVA_status_t status = ioctl_set_boot_target_params(iscsi_address(session), request);
    return status == KOVA_STATUS_SUCCESS ? status : KOVA_STATUS_FAILURE;
}

KOVA_status_t release_boot(node* session, const char* caller, BootRelease& release, BootReleaseNote* note,
                           const RecordLine* key, BootFlash flash)
{
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record) {
        LOG_AS(caller, log_error, "pGetASessionParams is NULL.");
        return KOVA_STATUS_FAILURE;
    }
    const KOVA_status_t found_status = kova_last_status_code;
    bool mark_refused = false;
    const auto clear_mark = [&] {
        if (KOVA_configure_boot_target(session, record->session_flags, "False") != KOVA_STATUS_SUCCESS) {
            LOG_AS(caller, log_error, "Failed to set iSCSIBoot property to False.");
            mark_refused = true;
            return false;
        }
        release.released = true;
        return true;
    };
    // A refusal that left no reason of its own gives the one of every change of the mark.
    const auto unmarked = [&] {
        return kova_last_status_code == found_status ? fail(cannot_mark) : KOVA_STATUS_FAILURE;
    };
    if (get_tw_type(session) != chip_orvale || flash == BootFlash::left)
        return clear_mark() ? KOVA_STATUS_SUCCESS : unmarked();

    // The place is taken from the read that the removal makes, and noted before the mark is cleared, so that a start
    // after a kill at any later point knows it, and leaves it to a session that was given it since.
    bool noted = true;
    auto note_place_and_clear = [&](const std::optional<BootPlace>& place) {
        if (note && key && place) {
            BootRelease with_place = release;
            with_place.place = place;
            noted = note->note(*key, cached_value(session, "SessionInitiatorName"), with_place) == KOVA_STATUS_SUCCESS;
        }
        return noted && clear_mark();
    };
    const KOVA_status_t status = KOVA_delete_boottarget_tlv(iscsi_address(session), *record, &release.place,
                                                            note_place_and_clear, &release.another_in_flash);
    if (status == KOVA_STATUS_SUCCESS)
        return status;
    if (mark_refused)
        return unmarked();
    if (note)
        give_boot_back(session, release, *note);
    else
        give_boot_back(session, release);
    release.released = false;
    return fail(cannot_delete_boot_tlv);
}

KOVA_status_t give_boot_back(node* session, const BootRelease& release)
{
    if (!release.released)
        return KOVA_STATUS_SUCCESS;
    const KeepLastStatus reason;
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record)
        return KOVA_STATUS_FAILURE;
    // A session registered again from its record has the mark already.
    if (!is_boot_session(*record) &&
        KOVA_configure_boot_target(session, record->session_flags, "True") != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to give Session%d its boot mark back.", instance_number(session));
        return KOVA_STATUS_FAILURE;
    }
    // The write read the mark as it was meanwhile.
    set_cached(session, "iSCSIBoot", true_text(true));
    if (!release.place)
        return KOVA_STATUS_SUCCESS;

    // Written again, the entry would move behind the others in the region.
    const std::optional<Region> region = Region::read(iscsi_address(session), iscsi_boot_region);
    if (region && find_boot_target(*region, session))
        return KOVA_STATUS_SUCCESS;
    const KOVA_status_t status =
        KOVA_add_boottarget_tlv(session, release.place->priority, release.place->target_number);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to give Session%d its boot target in flash back.", instance_number(session));
    return status;
}

KOVA_status_t give_boot_back(const Address& to, const MGMT_SESSION_INFO& record, const BootRelease& release)
{
    if (!release.released)
        return KOVA_STATUS_SUCCESS;
    const KeepLastStatus reason;
    MGMT_SESSION_INFO marked = record;
    marked.session_flags |= session_flag_boot;
    SET_BOOT_TARGET_IN request{.session_handle = record.session_handle, .session_flags = marked.session_flags};
    if (!is_boot_session(record) && ioctl_set_boot_target_params(to, request) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to give ISID qualifier %d its boot mark back.", isid_qualifier_of(record));
        return KOVA_STATUS_FAILURE;
    }
    if (!release.place)
        return KOVA_STATUS_SUCCESS;

    const std::optional<Region> region = Region::read(to, iscsi_boot_region);
    if (region && find_boot_place(*region, marked))
        return KOVA_STATUS_SUCCESS;
    const KOVA_status_t status =
        KOVA_add_boottarget_tlv(to, marked, release.place->priority, release.place->target_number);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to give ISID qualifier %d its boot target in flash back.", isid_qualifier_of(record));
    return status;
}

void give_boot_back(node* session, const BootRelease& release, BootReleaseNote& note)
{
    if (!session || give_boot_back(session, release) != KOVA_STATUS_SUCCESS)
        note.keep();
}

std::string_view noted_initiator(const RecordLine& session_key, std::string_view initiator)
{
    node* const logical_hba = find_group(&ROOT, formatted("%s/%s/%s", session_key[field_adapter],
                                                          session_key[field_function], session_key[field_logical_hba])
                                                    .view());
    const char* const own = logical_hba ? shown_initiator_name(logical_hba) : "";
    return *own && equal_caseless(initiator, own) ? std::string_view{} : initiator;
}

BootRelease noted_boot_place(const RecordLine& note)
{
    BootRelease release{.released = true};
    const std::string_view priority = note[boot_note_field_priority];
    if (!priority.empty())
        release.place = BootPlace{static_cast<BootPriority>(leading_number(priority)),
                                  static_cast<uint8_t>(leading_number(note[boot_note_field_number]))};
    return release;
}

RecordLine boot_note_key(node* session)
{
    node* const target = session->parent;
    const Registration registration = registration_of(session);
    return session_key(target, cached_value(target, "TargetISCSIName"), registration.portal.address.c_str(),
                       registration.portal.port.c_str(), registration.qualifier);
}

KOVA_status_t BootReleaseNote::note(const RecordLine& session_key, std::string_view initiator,
                                    const BootRelease& release)
{
    RecordLine line = session_key;
    line.set(boot_note_field_priority,
             release.place ? decimal(static_cast<uint32_t>(release.place->priority)) : Value{});
    line.set(boot_note_field_number, release.place ? decimal(release.place->target_number) : Value{});
    // The version before wrote no initiator name, and takes a line that has one for damaged: a login of the logical
    // HBA's own name is noted as it noted every login, and only another name's carries its name.
    const std::string_view noted_as = noted_initiator(session_key, initiator);
    if (!noted_as.empty())
        line.set(boot_note_field_initiator, noted_as);
    // A login noted again replaces its line, and leaves the line of another initiator name's login of its key.
    const RecordLine own_login = line.key(session_key_fields);
    RecordUpdate update(boot_release_file);
    for (const RecordLine& other : update.records().all())
        if (!other.matches(own_login, Case::exact) || !equal_caseless(other[boot_note_field_initiator], noted_as))
            update.write(other);
    update.write(line);
    if (!line.storable() || update.commit() != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to note the boot session in %s, so its mark stays.", boot_release_file.path);
        return KOVA_STATUS_FAILURE;
    }
    const RecordLine own_key = line.key(session_key_fields);
    const bool known = std::ranges::any_of(noted_, [&](const RecordLine& key) {
        return key.size() == own_key.size() && key.matches(own_key, Case::exact);
    });
    if (!known && !noted_.push_back(own_key)) {
        LOG_ERROR("Failed to remember the boot session noted in %s.", boot_release_file.path);
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

BootReleaseNote::~BootReleaseNote()
{
    if (kept_)
        return;
    for (const RecordLine& key : noted_)
        drop_boot_release_notes(key);
}

void drop_boot_release_notes(const RecordLine& key, std::optional<std::string_view> initiator)
{
    // A note that cannot be read may hold lines that a start still has to apply, so it stays. That is no reason of
    // the change that drops it.
    const KeepLastStatus not_the_reason;
    const std::optional<Records> notes = Records::read(boot_release_file);
    if (!notes) {
        LOG_ERROR("Failed to take boot sessions out of %s.", boot_release_file.path);
        return;
    }
    const auto dropped = [&](const RecordLine& note) {
        return note.matches(key) && (!initiator || equal_caseless(note[boot_note_field_initiator], *initiator));
    };
    bool others = false;
    for (const RecordLine& note : notes->all())
        others = others || !dropped(note);
    if (!others)
        KOVA_delete_kept_file(boot_release_file.path);
    else if (rewrite_records(boot_release_file, [&](const RecordLine& note) { return !dropped(note); }) !=
             KOVA_STATUS_SUCCESS)
        LOG_ERROR("Failed to take boot sessions out of %s.", boot_release_file.path);
}

std::optional<BootMarks> read_boot_marks(node* logical_hba, Priorities priorities)
{
    const RecordLock held(target_file);
    if (!held.locked())
        return std::nullopt;
    const Address to = iscsi_address(logical_hba);
    const std::optional<Array<MGMT_SESSION_INFO>> sessions = list_sessions(to);
    if (!sessions)
        return std::nullopt;
    BootMarks marks;
    for (const MGMT_SESSION_INFO& record : *sessions) {
        // The model shows each mark as it is now, as a read of it would.
        if (node* const shown = shown_with_handle(logical_hba, record.session_handle))
            set_cached(shown, "iSCSIBoot", true_text(is_boot_session(record)));
        if (is_boot_session(record) && !marks.push_back({record, BootPriority::none, false})) {
            fail(out_of_memory);
            return std::nullopt;
        }
    }
    if (marks.empty() || priorities == Priorities::unread)
        return marks;

    const std::optional<Region> region = Region::read(to, iscsi_boot_region);
    if (!region)
        return std::nullopt;
    if (region->empty()) {
        LOG_ERROR("no TLV's present");
        return std::nullopt;
    }
    for (MarkedSession& marked : marks) {
        const std::optional<BootPlace> place = find_boot_place(*region, marked.record);
        node* const shown = shown_with_handle(logical_hba, marked.record.session_handle);
        marked.in_flash = place.has_value();
        if (place)
            marked.priority = place->priority;
        else if (shown)
            marked.priority = boot_priority_of(cached_value(shown, "BootTargetPriority"));
        // Remembered as a read of the property remembers it, for when a later boot target takes the flash.
        if (place && shown)
            set_cached(shown, "BootTargetPriority", priority_text(place->priority));
    }
    return marks;
}

const MarkedSession* find_marked(const BootMarks& marks, uint32_t session_handle)
{
    for (const MarkedSession& marked : marks)
        if (marked.record.session_handle == session_handle)
            return &marked;
    return nullptr;
}

KOVA_status_t KOVA_check_boot_target_priority(const BootMarks& marks, BootPriority priority,
                                              const MGMT_SESSION_INFO* own)
{
    if (priority == BootPriority::none)
        return KOVA_STATUS_SUCCESS;
    for (const MarkedSession& marked : marks)
        if (marked.priority == priority && (!own || marked.record.session_handle != own->session_handle))
            return KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS;
    return KOVA_STATUS_SUCCESS;
}

uint8_t KOVA_check_boot_target_num(const BootMarks& marks, const MGMT_SESSION_INFO* own)
{
    const auto same_target = [](const MGMT_SESSION_INFO& one, const MGMT_SESSION_INFO& other) {
        return equal_caseless(fixed_text(one.target_name), fixed_text(other.target_name));
    };
    uint8_t count = 0;
    bool own_counted = false;
    for (size_t i = 0; i < marks.size(); ++i) {
        const MGMT_SESSION_INFO& record = marks[i].record;
        own_counted = own_counted || (own && same_target(record, *own));
        const bool counted_before = std::any_of(marks.begin(), marks.begin() + i, [&](const MarkedSession& earlier) {
            return same_target(earlier.record, record);
        });
        count += !counted_before;
    }
    return static_cast<uint8_t>(count + (own && !own_counted));
}

KOVA_status_t handle_boot_session(node* property, char* value, int operation)
{
    node* const session = property->parent;
    const ChipType chip = get_tw_type(session);
    if (chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record)
        return KOVA_STATUS_FAILURE;
    if (operation == op_get)
        return publish(property, value, true_text(is_boot_session(*record)));

    // A write leaves the cached value behind, so that value alone does not show that there is nothing to do.
    if (is_unchanged(property, value) && is_true(value) == is_boot_session(*record))
        return KOVA_STATUS_SUCCESS;
    return change_boot_mark(
        session, chip, *record, value, Priorities::read, [&](const BootMarks* marks, BootPlace& place) {
            if (!marks) {
                LOG_AS("handle_boot_session", log_error, " Failed to get check boot target priority");
                return KOVA_STATUS_FAILURE;
            }
            place = {best_free_priority(*marks, *record), KOVA_check_boot_target_num(*marks, &*record)};
            return KOVA_STATUS_SUCCESS;
        });
}

// The flash holds only the latest boot target, so an earlier one keeps the priority that it last showed.
KOVA_status_t handle_BootTargetPriority(node* property, char* value, int)
{
    node* const session = property->parent;
    if (!is_true(cached_value(session, "iSCSIBoot")))
        return publish(property, value, not_applicable);

    const std::optional<Region> region = Region::read(iscsi_address(session), iscsi_boot_region);
    if (!region)
        return KOVA_STATUS_FAILURE;
    if (region->empty()) {
        LOG_ERROR("no TLV's present");
        publish_cached(property, value);
        return KOVA_STATUS_FAILURE;
    }
    const ISCSI_TGT_BOOT_TLV* const target = find_boot_target(*region, session);
    return target ? publish(property, value, priority_text(target->priority)) : publish_cached(property, value);
}

KOVA_status_t do_ConfigureBootTarget(node* shown, node* command, Params params)
{
    enum { slot_boot, slot_priority };
    const Arguments arguments(command, params);

    // Held from before the session is read from the firmware, whose login another process may have deleted with the
    // target, to the end of the change, so that the priority that the check finds free stays free.
    const TargetChange held(shown->parent);
    if (!held.locked())
        return held.refuse(cannot_mark);
    if (const KOVA_status_t status = held.status())
        return status;

    // The mark is read as the session is found.
    node* const session = find_session_now(shown);
    if (!session || !handle_of(session))
        return KOVA_STATUS_FAILURE;
    const Value boot = cached_value(session, "iSCSIBoot");
    const KOVA_status_t found_status = kova_last_status_code;
    const std::optional<Value> priority = read_property(session, "BootTargetPriority");
    if (!priority)
        return kova_last_status_code == found_status ? fail(cannot_mark) : KOVA_STATUS_FAILURE;
    if (arguments.is(slot_boot, boot) && arguments.is(slot_priority, *priority))
        return KOVA_STATUS_SUCCESS;

    const KOVA_status_t status =
        KOVA_configure_boot_params(session, arguments.text(slot_boot), boot_priority_of(arguments.text(slot_priority)));
    if (status != KOVA_STATUS_SUCCESS)
        LOG_ERROR("KOVA_configure_boot_params failed with status = %d", status);
    return status;
}

std::optional<BootSession> read_boot_session(node* session, const char* caller)
{
    const node_handle* const handle = handle_of(session);
    if (!handle) {
        LOG_AS(caller, log_info, "Failed: Invalid session handle.");
        return std::nullopt;
    }
    LOG_AS(caller, log_debug, "session_info->session_handle = %d", handle->session_handle);
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record) {
        LOG_AS(caller, log_error, "pGetASessionParams is NULL.");
        return std::nullopt;
    }
    return BootSession{.to = iscsi_address(session),
                       .session_handle = handle->session_handle,
                       .chip = get_tw_type(session),
                       .record = *record};
}

KOVA_status_t release_boot(const BootSession& boot, const char* caller, BootReleaseNote& note, const RecordLine& key,
                           BootRelease& release)
{
    // Unnoted, the release of a change of the login options would not be undone after a kill: the options are not
    // recorded.
    const auto initiator = fixed_text(boot.record.initiator_iscsiname);
    if (note.note(key, initiator.view(), release) != KOVA_STATUS_SUCCESS)
        return fail(options_not_recorded);
    // The mark is read again just before it is cleared, as every change of it does.
    const std::optional<MGMT_SESSION_INFO> now = KOVA_get_session_params(boot.to, boot.session_handle);
    if (!now) {
        LOG_AS(caller, log_error, "Failed to set iSCSIBoot property to False.");
        return KOVA_STATUS_FAILURE;
    }
    bool mark_refused = false;
    const auto clear_mark = [&] {
        release.released = true;
        if (!is_boot_session(*now)) {
            LOG_AS("KOVA_configure_boot_target", log_error, "Given value is already configured.");
            return true;
        }
        SET_BOOT_TARGET_IN request{.session_handle = boot.session_handle,
                                   .session_flags = boot.record.session_flags & ~session_flag_boot};
        if (ioctl_set_boot_target_params(boot.to, request) == KOVA_STATUS_SUCCESS)
            return true;
        LOG_AS(caller, log_error, "Failed to set iSCSIBoot property to False.");
        mark_refused = true;
        return false;
    };
    if (boot.chip != chip_orvale)
        return clear_mark() ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
    // The note tells where the boot target stood before the mark is cleared and it leaves the flash, so that a start
    // after a kill at any later point knows the place: it puts it back there, or leaves it to a session that was given
    // it since.
    bool place_noted = true;
    auto note_place_and_clear = [&](const std::optional<BootPlace>& place) {
        BootRelease noted = release;
        noted.place = place;
        place_noted = !place || note.note(key, initiator.view(), noted) == KOVA_STATUS_SUCCESS;
        return place_noted && clear_mark();
    };
    const KOVA_status_t status = KOVA_delete_boottarget_tlv(boot.to, boot.record, &release.place, note_place_and_clear,
                                                            &release.another_in_flash);
    if (mark_refused)
        return KOVA_STATUS_FAILURE;
    return place_noted ? or_fail(status, cannot_delete_boot_tlv) : fail(options_not_recorded);
}
