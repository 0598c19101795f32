// What login and logout offer to discovery and to the commands that delete targets and portals.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova/memory.h"
#include "kova/model.h"
#include "wire/iscsi_login.h"
#include "wire/iscsi_sessions.h"

#include <optional>

// For the result of a login or a registration: why the target would not have its CHAP data or its digests. Null for
// any other result, which other options would not change.
const Reason* negotiation_refusal(KOVA_status_t result);

// What a login to a target needs beyond its request, because each of its attempts is registered as persistent.
struct TargetLogin {
    const char* address;
    const char* port;
    const char* initiator_name;
    bool boot;
    node* reused_session;         // a closed one, which has its registration already; or null
    uint16_t& accepted_qualifier; // receives that of the attempt that succeeds, or that finds its login open already
};

// Tries the CHAP and digest combinations that an option group allows, until one is accepted. `login` is filled except
// for its options, and holds the firmware's answer after a success. Without `target` it opens a discovery session, for
// which it also sets the flags and the qualifier. For a target it answers KOVA_STATUS_SESSION_ALREADY_EXISTS when the
// firmware holds that very login open already, and then keeps its registration.
KOVA_status_t KOVA_esx_login(node* option_group, LOGIN_TARGET_PARAMS& login, const TargetLogin* target = nullptr);

// The closed sessions of a target, or of one portal of it, that its deletion takes the boot mark and the persistent
// login from, but not the record: those that the model shows, and those that only the firmware's own list of its
// sessions shows, as another tool or another initiator name made them. Unless the deletion is kept, the destructor
// registers each again, with its mark and, on Orvale, its boot target in flash: the firmware then holds what it held.
class ReleasedSessions {
public:
    explicit ReleasedSessions(node* target) : target_(target) {}
    ReleasedSessions(const ReleasedSessions&) = delete;
    ~ReleasedSessions();

    // False when there is no memory for it.
    bool note(node* session);
    // A persistent login that the firmware holds; one that a noted Session group shows is left to it.
    bool note(const MGMT_SESSION_INFO& record);
    KOVA_status_t release(const char* target_name);
    void keep()
    {
        released_ = 0;
        held_released_ = 0;
    }

private:
    struct Closed {
        node* session;
        Registration registration;
        bool boot;
        BootRelease release;
        std::optional<MGMT_SESSION_INFO> held; // as the firmware's list showed it
        bool recorded = false;                 // beside another login of its key: whether a record names it
    };
    struct Held {
        MGMT_SESSION_INFO record; // as the firmware held it before the release
        BootRelease release;
    };

    KOVA_status_t release_held(const char* target_name, Held& held);
    // Whether two of the logins share a session record's key, under two initiator names.
    bool shares_a_key() const;
    std::optional<BootFlash> flash_of(const Closed& unrecorded) const;
    void give_boot_back_held(const Held& held);

    node* target_;
    Array<Closed> closed_;
    Array<Held> held_;
    BootReleaseNote note_;
    size_t released_ = 0;
    size_t held_released_ = 0;
};

// Before a target, or the given portal of it, is deleted: whether a session there is logged in, noting each closed one.
// The firmware's list of the target's sessions is read whole as well, however many: a session that the model does not
// show is there all the same. There is no result when one cannot be read.
std::optional<bool> KOVA_check_session_status(node* target, const char* target_name, ReleasedSessions& closed,
                                              node* portal = nullptr);
