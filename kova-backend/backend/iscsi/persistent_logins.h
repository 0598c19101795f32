// Persistent logins: those that the firmware repeats by itself after a restart. Each has a session record.
#pragma once

#include "kova-backend/backend/common/record_store.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova/model.h"
#include "wire/iscsi_login.h"
#include "wire/iscsi_sessions.h"

inline constexpr Reason login_not_recorded{
    KOVA_STATUS_ADD_PERSIST_FAILED,
    "Failed to add persistency of the session. Please check kova2d.log file for more information."};

// What names a session's persistent login. It holds copies, since it outlives the Session group.
struct Registration {
    Destination portal;
    uint16_t qualifier;
    Value initiator_name;

    LoginKey key() const { return {portal.address.c_str(), portal.port.c_str(), qualifier, initiator_name.c_str()}; }
};

// Whether a session record names a persistent login, and the login that it names.
bool is_persistent_login(const RecordLine& record);
LoginKey recorded_login(const RecordLine& record);

// The record of the target's login of that key among `records`: of its portal and qualifier, under its initiator name.
// The version before recorded every login under the logical HBA's initiator name, one made under another name too, so
// a login under another name that no record names takes the record of the HBA's name of its key, where the model shows
// no login of the HBA's name there.
std::optional<RecordLine> record_of_login(const Records& records, node* target, const char* target_name,
                                          const LoginKey& key);

// Whether a login under another initiator name than the logical HBA's takes the HBA's name's record of its portal and
// qualifier for its own, as `record_of_login` gives it: the version before recorded every login under the HBA's name.
// Only where it has no record of its own among `records` and, as the caller has found, no login of the HBA's name holds
// that key.
bool takes_record_for_its_own(const Records& records, node* target, const RecordLine& record, const LoginKey& login);

// The key of a login's records alone: of its own record, or of the one that the version before wrote for it, and of no
// other initiator name's of its portal and qualifier.
RecordLine login_records_key(node* target, const char* target_name, const LoginKey& key);

// The Session group of the login that a session record among `records` stands for, as the model shows it now: of the
// record's own key, or a login under another initiator name that takes a record of the HBA's name for its own, as
// `record_of_login` gives it. Null when it shows none.
node* session_of_record(node* target, const Records& records, const RecordLine& record);

// As of the session's last refresh, which the read of any of its properties is.
Registration registration_of(node* session);

// As the firmware's record of a session names it, whether or not a record file does.
Registration registration_held(const MGMT_SESSION_INFO& record);

// The Session group of a persistent login, as the model shows it now; null when it shows none.
inline node* session_registered_as(node* target, const Registration& registration)
{
    return find_login(target, registration.key());
}

// The options that a persistent login was registered with, as the firmware reports them while its session is closed.
MGMT_LOGIN_OPTIONS registered_options(const MGMT_SESSION_INFO& record);

// Fills in a cleared request the names, the portal and the qualifier, and what every login to a target has alike.
// Fails when the initiator's alias or the target's name cannot be read.
KOVA_status_t describe_login(MGMT_LOGIN_REQUEST& request, node* target, const LoginKey& key);

// Whose qualifier a registration carries: a new login's, which no session may have yet, or that of a login that its
// record names, which comes back under its own qualifier though another initiator name's login of the portal has it.
enum class QualifierOf { new_login, recorded_login };

// The same for a registration, which fails when a session has the qualifier of a new login. An `eto` of 0 stands for
// none.
KOVA_status_t KOVA_update_target_params(MGMT_LOGIN_REQUEST& request, node* target, const LoginKey& key, bool boot,
                                        uint32_t eto, QualifierOf qualifier = QualifierOf::new_login);

// Without `options` the target's own are registered. A registration that cannot be recorded is withdrawn, and
// answers KOVA_STATUS_ADD_PERSIST_FAILED. The two halves of it follow.
KOVA_status_t make_session_persistent(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS* options, bool boot,
                                      uint32_t eto = 0);

// Fills a registration, reading what it needs from the model and the record files.
KOVA_status_t prepare_persistent_login(ADD_PERSISTENT_LOGIN_PARAMS& registration, node* target, const LoginKey& key,
                                       const MGMT_LOGIN_OPTIONS* options, bool boot, uint32_t eto,
                                       QualifierOf qualifier = QualifierOf::new_login);

// Sends it, and records the session once the firmware has it, unless its record was written before: `add` with the
// target's options, unless a record has its key, and `as_registered` with the registration's, in place of any record
// with its key. When that record cannot be written it answers KOVA_STATUS_ADD_PERSIST_FAILED, and the login is
// withdrawn.
enum class Recording { add, as_registered, written };
KOVA_status_t send_persistent_login(node* target, const LoginKey& key, ADD_PERSISTENT_LOGIN_PARAMS& registration,
                                    Recording recording);

// Registers a persistent login that was just deleted once more from its session record, which still names it: the
// undoing of a change whose records could not be written. The model must no longer show its session. With `held`, the
// firmware's record of it from before, a login that no session record names, or that the record names under another
// initiator name, is registered again as the firmware held it.
KOVA_status_t restore_registration(node* target, const Registration& registration, bool boot,
                                   const MGMT_SESSION_INFO* held = nullptr);

// Registers again a persistent login that a change released, as the firmware held it then: its portal, qualifier,
// initiator name, options and boot mark, which serves a login that no record names as well. No record is written: the
// records still name what they named.
KOVA_status_t register_held_login(node* target, const MGMT_SESSION_INFO& record);

// Records a persistent login that the firmware has lost and that no record names, with the options that it was
// registered with as far as the target's options in the records show them, so that the next start registers it again.
KOVA_status_t record_lost_login(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS& registered);

enum class SessionRecord { remove, keep };

KOVA_status_t delete_persistent(node* target, const char* target_name, const LoginKey& key,
                                SessionRecord record = SessionRecord::remove);

// Registers a session again as its record, a session record, holds it: the login that it names, or `login`, which it
// stands for.
KOVA_status_t register_from_record(node* target, const RecordLine& record, bool boot, uint32_t eto,
                                   const LoginKey* login = nullptr);

// Brings into the model the sessions of the persistent logins that the target's records of `key` name, as another
// process may have registered some. The firmware is asked only when a record names one that the model does not show.
KOVA_status_t show_recorded_logins(node* target, const RecordLine& key);

// Registers again, from its record, each persistent login of the logical HBA that has a session record but that the
// firmware has lost. A change of a target's login options leaves its logins so when it is killed between deleting the
// old registrations and adding the new ones. The records and the firmware's logins are read under the record file's
// lock, so that no change in another process is then between the deletion of a login and the removal of its record.
//
// When another tool configured the adapter since, the records are stale: a login that the firmware lacks was removed
// there, and its record goes instead. When it cannot be told who did, neither is done, and the records and the notes
// stay for a start that can tell.
enum class RecordedLogins { current, stale, unknown };
void restore_lost_registrations(node* logical_hba, RecordedLogins recorded = RecordedLogins::current);
