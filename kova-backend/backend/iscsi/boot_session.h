// Boot sessions: the firmware's mark on a session, and the boot target that Orvale keeps in flash for it.
#pragma once

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/boot_region.h"
#include "kova/model.h"

#include <optional>

inline constexpr Reason boot_priority_taken{KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS,
                                            "Given Boot target type already exists."};
inline constexpr Reason cannot_mark{
    KOVA_STATUS_SET_BOOT_TARGET,
    "Failed to set this session as boot target. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_add_boot_tlv{
    KOVA_STATUS_ADD_BOOT_TLV_FAILED,
    "Target Login succeeded, but failed to add the iSCSI Boot Target TLV in the iSCSI Region in firmware."};

// Any text but "Primary" and "Secondary" is no priority.
BootPriority boot_priority_of(std::string_view text);

// Sets or clears the firmware's mark, for "True" or "False". `session_flags` are those of the session's record.
KOVA_status_t KOVA_configure_boot_target(node* session, uint32_t session_flags, std::string_view value);

// What releasing a boot session takes from it, so that a change that fails later can give it back: once `released`,
// the mark may be off and, on Orvale, the boot target out of the flash, from where `place` says it stood.
struct BootRelease {
    bool released = false;
    std::optional<BootPlace> place;
    // Whether the flash held another session's boot target, which the release left there: the port boots from that
    // one, and the session's settings have no place in flash.
    bool another_in_flash = false;
};

class BootReleaseNote;

// Whether a release takes the session's boot target out of the flash, or leaves it to another login of its target,
// address and qualifier, under another initiator name, by which the flash names it too.
enum class BootFlash { taken, left };

// Clears the mark and, on Orvale, takes the boot target out of the flash, which tells `release` where it stood. It logs
// in the name of its caller. With a note, the session is noted under `key` already, and the note learns the place
// before the flash changes. When the flash cannot follow, the mark is given back and it fails.
KOVA_status_t release_boot(node* session, const char* caller, BootRelease& release, BootReleaseNote* note = nullptr,
                           const RecordLine* key = nullptr, BootFlash flash = BootFlash::taken);

// Gives a session, or the one registered again in its place, back what a release took: the mark and, on Orvale, its
// boot target in flash with the priority and number that it had, unless the flash holds it still. The last status
// stays as it was.
KOVA_status_t give_boot_back(node* session, const BootRelease& release);

// Notes, under the target record file's lock, each boot session of one target whose mark a change takes off, until the
// change ends. A change killed in between leaves the note, from which the next start gives the mark back to each
// session whose record is still there.
class BootReleaseNote {
public:
    BootReleaseNote() = default;
    BootReleaseNote(const BootReleaseNote&) = delete;
    ~BootReleaseNote();

    // Before the mark is cleared. Fails when the note cannot be written. The login is the one of the session key under
    // that initiator name. Noted again, its line tells what the release has taken by now.
    KOVA_status_t note(const RecordLine& session_key, std::string_view initiator, const BootRelease& release);

    // The note stays when the change ends, for a start to finish: a mark or a boot target could not be given back.
    void keep() { kept_ = true; }

private:
    // The sessions that this change noted. Their lines alone go when it ends: another session's line is what an
    // earlier change left for a start to finish.
    Array<RecordLine> noted_;
    bool kept_ = false;
};

// Reads a line of the note.
BootRelease noted_boot_place(const RecordLine& note);

// The initiator name that a line of the note carries for a login of that session key: none for the logical HBA's own
// name, as the model last read it, which is what a line without one names.
std::string_view noted_initiator(const RecordLine& session_key, std::string_view initiator);

// The same for a login that the model has no room to show, by the firmware's record of it now.
KOVA_status_t give_boot_back(const Address& to, const MGMT_SESSION_INFO& record, const BootRelease& release);

// Gives a session back what a release took, as give_boot_back does; when that fails, or the session is not to be
// found, the note stays.
void give_boot_back(node* session, const BootRelease& release, BootReleaseNote& note);

// Takes the lines of the note with this key out of it, and the note away once it holds no other. Every change that
// removes a session's record, or sets or clears its mark itself, takes its lines out, under the target records' lock.
// With an initiator name, only the line of that login of the key goes.
void drop_boot_release_notes(const RecordLine& key, std::optional<std::string_view> initiator = std::nullopt);

// The key of the session record of a Session group, as the model shows it.
RecordLine boot_note_key(node* session);

// A boot session that the firmware holds, with the priority of its boot target: the one in flash, or else the one that
// this process's model last showed of it, since the flash holds only the latest boot target.
struct MarkedSession {
    MGMT_SESSION_INFO record;
    BootPriority priority;
    bool in_flash; // whether the flash holds its boot target
};
using BootMarks = Array<MarkedSession>;

// Every boot session that the firmware holds on the logical HBA's function now, marked by this process or any other,
// read under the records' lock, which the caller holds until its change is made. Their priorities are read only when
// asked for, from the boot region; unread, each is none. None when the firmware's sessions or, with a boot session
// among them, the boot region cannot be read.
enum class Priorities { unread, read };
std::optional<BootMarks> read_boot_marks(node* logical_hba, Priorities priorities);

// The model's Session group of the firmware's session with this handle, or null.
node* shown_with_handle(node* logical_hba, uint32_t session_handle);

// The boot session with this handle among them, or null.
const MarkedSession* find_marked(const BootMarks& marks, uint32_t session_handle);

// Gives KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS, and no last status, when a boot session other than `own` has the priority.
KOVA_status_t KOVA_check_boot_target_priority(const BootMarks& marks, BootPriority priority,
                                              const MGMT_SESSION_INFO* own = nullptr);

// The number of targets that have a boot session, counting that of `own`, which is to be one.
uint8_t KOVA_check_boot_target_num(const BootMarks& marks, const MGMT_SESSION_INFO* own = nullptr);

// Whether a Session's iSCSIBoot, read from the firmware, is "True". There is no answer when the read fails.
std::optional<bool> read_boot_mark(node* session);

// A boot session as a change that registers it again knows it once its Session group is gone: enough to release it.
struct BootSession {
    Address to{};
    uint32_t session_handle = 0;
    ChipType chip = chip_undetermined;
    MGMT_SESSION_INFO record{}; // from before the mark was cleared
};

// What releasing a boot session takes, read from the firmware; nothing is changed. It logs in the name of its caller.
std::optional<BootSession> read_boot_session(node* session, const char* caller);

// Clears the mark and, on Orvale, takes the boot target out of the flash, as the release of a Session group does.
// `note` names the session under `key` before the mark is touched and, with its place, before the flash is.
KOVA_status_t release_boot(const BootSession& boot, const char* caller, BootReleaseNote& note, const RecordLine& key,
                           BootRelease& release);
