// What login and logout offer to discovery and to the commands that delete targets and portals.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova/model.h"
#include "wire/iscsi_login.h"

#include <array>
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
    uint16_t& accepted_qualifier; // receives that of the attempt that succeeds
};

// Tries the CHAP and digest combinations that an option group allows, until one is accepted. `login` is filled except
// for its options, and holds the firmware's answer after a success. Without `target` it opens a discovery session, for
// which it also sets the flags and the qualifier.
KOVA_status_t KOVA_esx_login(node* option_group, LOGIN_TARGET_PARAMS& login, const TargetLogin* target = nullptr);

// Before a target, or the given portal of it, is deleted: whether a session there is logged in. There is no result when
// one cannot be read.
std::optional<bool> KOVA_check_session_status(node* target, const char* target_name, node* portal = nullptr);

// Then takes the boot mark and the persistent login, but not the record, from each closed session there. Unless the
// deletion is kept, the destructor registers each again, with its mark: the firmware then holds what the records still
// name.
class ReleasedSessions {
public:
    ReleasedSessions() = default;
    ReleasedSessions(const ReleasedSessions&) = delete;
    ~ReleasedSessions();

    KOVA_status_t release(node* target, const char* target_name, node* portal = nullptr);
    void keep() { count_ = 0; }

private:
    struct Released {
        node* session;
        bool boot;
    };

    node* target_ = nullptr;
    std::array<Released, 64> released_{}; // a target's sessions
    size_t count_ = 0;
};
