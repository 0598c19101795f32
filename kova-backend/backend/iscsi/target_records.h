// The target record file, and what the three iSCSI record files share: the duplicate check, the removal of records and
// the check at start-up.
//
// A portal of a target has one target record, and one session record for each of its persistent logins.
#pragma once

#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/sessions.h"

// Why an add fails when the record of a new portal cannot be written.
inline constexpr Reason target_not_recorded{
    KOVA_STATUS_ADD_PERSIST_FAILED,
    "Failed to add persistency of the target. Please check kova2d.log file for more information."};

inline constexpr Reason target_not_found{
    KOVA_STATUS_TARGET_NOT_FOUND,
    "Target not found. Application internal error occurred. Please check kova2d.log file for more information."};

// Every change of a target goes through this: it holds the target records' lock for the change's whole scope, and
// looks for the target in the records under it. Another process may have deleted the target since this process built
// its model; the change must then not bring it back, and answers that the target is not found.
//
// A target without a line is not always one that another process deleted. Only one that this process saw recorded,
// and whose last line it did not remove itself since, is taken for deleted. One that it never saw recorded is looked
// for in the firmware's list of targets. A missing file proves nothing, since a deletion rewrites it and never removes
// it.
//     const TargetChange change(target);
//     if (const KOVA_status_t status = change.status())
//         return status;
class TargetChange {
public:
    explicit TargetChange(node* target);

    // Fails with the last status set when the lock could not be had, the records or the firmware's list of targets
    // could not be read, or the target was deleted.
    KOVA_status_t status() const { return status_; }

    // Why the records' lock could not be had: another process holds it, or `otherwise`.
    KOVA_status_t refuse(const Reason& otherwise) const;

    bool locked() const { return lock_.locked(); }

private:
    RecordLock lock_;
    KOVA_status_t status_ = KOVA_STATUS_FAILURE;
};

// Remembers the targets of the logical HBA that the records hold a line of, as a start or a refresh read them.
void saw_recorded_targets(const Records& records, node* logical_hba);

// Forgets what this process saw of the records, as its model goes.
void forget_recorded_targets();

// The keys of a portal's records, and of one session record among them. `n` lies at or below the logical HBA.
RecordLine target_portal_key(node* n, const char* target_name, const char* address, const char* port);
RecordLine session_key(node* n, const char* target_name, const char* address, const char* port, uint16_t qualifier);

// Whether a record has this key, with letters compared in case. None when the file cannot be read.
std::optional<bool> KOVA_check_for_duplicate_tgt(const RecordFile& file, const RecordLine& key);

// Removes every record with this key, in any case. Fails when the file is missing.
KOVA_status_t KOVA_remove_entry_from_file(const RecordFile& file, const RecordLine& key);

// The same for the target file, ahead of deleting what the records stand for: one that stayed would bring that back at
// the next start. A missing file is no failure.
KOVA_status_t remove_target_records(const RecordLine& key);

// Records a portal that has no record yet, and gives the target the login options of that record: those of the
// SendTargets portal that found it, or the initiator's. A record that cannot be written fails, though the target still
// gets those options.
KOVA_status_t KOVA_add_target_into_file(node* target, const char* target_name, const char* address, const char* port,
                                        node* send_target_portal, const char* persistent);

// Records a persistent login with the target's login options, unless a record names that login already.
KOVA_status_t KOVA_update_tgt_entry(node* target, const LoginKey& key);

// The session record of a persistent login, from the login's own key, its initiator name included: with the options
// that it is registered with, or without them the target's. Every path that writes a session record builds it here, so
// that a record names the login that the firmware holds and a start registers no other. None when a model value cannot
// be read.
std::optional<RecordLine> build_session_record(node* target, const LoginKey& key,
                                               const MGMT_LOGIN_OPTIONS* registered = nullptr);

// The first deletes the targets and portals that have no record. The second builds those that the model lacks.
KOVA_status_t KOVA_sync_targets_with_file(node* logical_hba);
KOVA_status_t add_target_from_file(node* logical_hba);

// Refreshes the cached TargetType. Fails with `target_not_found` when another process has deleted the target.
KOVA_status_t get_target_type(node* target);

// For a read of the target that failed with `status`: fails with `target_not_found` in its place when the records
// show that another process has deleted the target since, so that the reason is told.
KOVA_status_t or_deleted_elsewhere(node* target, KOVA_status_t status);

// Leaves each iSCSI record file its sound lines only. The damaged ones are added to "<file>.damaged" beside it, for the
// owner alone; what cannot be a record file at all (no regular file, or one too large to read) is moved there whole, or
// to "<file>.damaged.1" and on when that name is taken. Always succeeds.
KOVA_status_t KOVA_check_for_corrupted_database();
