// The Session and Connection groups of a target, which mirror the firmware's sessions.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/ioctlinterface/payload.h"
#include "kova-backend/linux/address.h"
#include "kova/model.h"
#include "wire/iscsi_sessions.h"

#include <optional>

inline constexpr Reason cannot_get_session{KOVA_STATUS_GET_SESSION_FAILED,
                                           "Failed to get a session. Application internal error occurred. Please "
                                           "check kova2d.log file for more information."};

// With its target, this names a login: the firmware keys a session and a persistent login by all four, and a deletion
// names them all. Another initiator name's login of the same portal and qualifier is another login.
struct LoginKey {
    const char* address;
    const char* port;
    uint16_t qualifier;
    const char* initiator_name;
};

bool same_login(const LoginKey& one, const LoginKey& other);

// The Session group that shows the target's login of that key, as of its last refresh. It looks at the cached values
// only, which needs no command. Null when the model shows none: a group of the portal and qualifier under another
// initiator name is not that login's.
node* find_login(node* target, const LoginKey& key);

// The key of the login that a group shows, as of its last refresh; none for a group that names no session.
std::optional<LoginKey> key_shown(node* session);

// The firmware's record of a session. Without one the last status has been set.
std::optional<MGMT_SESSION_INFO> KOVA_get_session_params(const Address& to, uint32_t session_handle);

// While one lives, the firmware is asked for each session's record once: a later read of the same session by its
// handle takes the record that the first one read. A refresh reads each session several times over, as when it checks
// every listed session against every Session group, and would otherwise cost the square of the sessions. A record
// that did not read, or that finds no memory to be kept in, is asked for again.
class SessionReadings {
public:
    SessionReadings();
    SessionReadings(const SessionReadings&) = delete;
    ~SessionReadings();

    const MGMT_SESSION_INFO* find(const Address& to, uint32_t session_handle) const;
    void keep(const Address& to, uint32_t session_handle, const MGMT_SESSION_INFO& record);

private:
    struct Reading {
        Address to;
        uint32_t session_handle;
        MGMT_SESSION_INFO record;
    };

    SessionReadings* outer_;
    Array<Reading> readings_;
};

// The same for a Session group. One that has no handle has no record, and sets no last status.
std::optional<MGMT_SESSION_INFO> session_record(node* session);

// A function's active sessions. When the firmware gives their list a length of 0, it is a success without an answer.
struct ActiveSessions {
    KOVA_status_t status;
    Payload<GET_ALL_SESSION_ID_PARAMS> answer;

    CountedList<uint32_t> handles() const;
};
ActiveSessions read_active_sessions(const Address& to);

// Every session that the firmware holds on the function now, each read by its handle, however many there are; only
// those of one target when `target_name` is given, compared without regard to case. Nothing when the list or any
// record in it cannot be read, with the reason in the last status: only a listing read whole shows what is there. A
// record that does not read may be that of a session that ended meanwhile, so the list is read again a few times first.
std::optional<Array<MGMT_SESSION_INFO>> list_sessions(const Address& to, std::string_view target_name = {});

// Whether the firmware neither reports a Session nor lists it any more. A closed session goes with its persistent
// login, but keeps its group until the Target is refreshed. False when the list cannot be read. It leaves the last
// status alone.
bool has_vanished(node* session);

inline uint16_t isid_qualifier_of(const MGMT_SESSION_INFO& record)
{
    return static_cast<uint16_t>(record.isid[4] << 8 | record.isid[5]);
}

inline bool is_persistent(const MGMT_SESSION_INFO& record)
{
    return !(record.session_flags & session_flag_not_persistent);
}

inline bool is_boot_session(const MGMT_SESSION_INFO& record)
{
    return record.session_flags & session_flag_boot;
}

// The SessionStatus that a record of the firmware shows.
const char* session_status_text(const MGMT_SESSION_INFO& record);

// Whether a SessionStatus text says that the session carries no commands.
inline bool is_closed_or_failed(std::string_view status)
{
    return equal_caseless(status, "Closed") || equal_caseless(status, "Login failed");
}

// Each builds a group with its handle and its negotiated options. Null when there is no room for it, or no memory.
node* setup_session(node* target, uint32_t session_handle, const MGMT_SESSION_LOGIN_OPTIONS* options,
                    const Origin& origin, std::string_view portal_group_tag);
node* setup_connection(node* session, uint32_t connection_handle, const MGMT_CONN_LOGIN_OPTIONS& options,
                       const Origin& origin = {});

// Builds the groups of the active sessions that have none yet. When `context` is a Target, only that target's.
KOVA_status_t get_all_sessions(node* logical_hba, node* context = nullptr);

// Refreshes the properties of a Session and of its Connection.
KOVA_status_t get_session_attribs(node* session);

// Brings the target's Session groups to the sessions that the firmware holds of it now, each found by its key (the
// target, the portal and the ISID qualifier) and never by a handle that the model had before: another process may
// have registered the login again, under a new handle. A group takes the handle that its session has now and is
// refreshed; one that a listing that succeeded lacks goes; a session that the firmware holds, or a persistent login
// that the records name, and that no group shows, gets one. A session that cannot be read is not taken for gone: the
// call fails, with the reason in the last status, and nothing goes. Run under the records' lock, so that no other
// process changes the target's logins meanwhile.
KOVA_status_t find_target_sessions(node* target);

// The same from the firmware's list alone, whatever the model shows: every session that the firmware holds of the
// target now, recorded or not, and one that another tool registered since the model was built. A change that acts on
// each of the target's logins reads them so.
KOVA_status_t find_every_target_session(node* target);

// The same, for a change of one session: the group that shows that session now, which may be another one than
// `session`, with its properties and its boot mark as the firmware holds them now, so that they need not be asked for
// again. Null when the firmware's sessions cannot be read or the session is gone, with the reason in the last status.
node* find_session_now(node* session);

// The session whose connection goes to that address and port, or null.
node* find_session(node* target, const char* address, const char* port);

// Makes `persistent` "True" or "False" by the first active session with that target, and leaves it alone without one.
KOVA_status_t KOVA_get_tgt_persistent_val(node* n, std::string_view target_name, Value& persistent);
