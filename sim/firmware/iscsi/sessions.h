// The sessions and persistent logins of each iSCSI function, and the commands that open, close and register them.
// The commands that report on sessions are in session_reports.cpp.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/iscsi/remote_targets.h"
#include "sim/firmware/per_function.h"
#include "wire/iscsi_initiator.h"
#include "wire/iscsi_sessions.h"

namespace sim {

inline constexpr Status invalid_session{FW_STATUS_INVALID_SESSION};

// What tells one session, and one persistent login, from another.
struct SessionKey {
    std::string target_name;
    Portal portal;
    uint16_t qualifier = 0;
    std::string initiator_name;

    bool operator==(const SessionKey& other) const;
};

// A persistent login is a session with a registration. It stays when it is closed; any other session goes.
struct Session {
    uint32_t handle = 0;
    uint32_t connection_handle = 0;
    SessionKey key;
    Isid isid{};
    std::string initiator_alias;
    uint32_t status = session_status_closed;
    uint32_t flags = 0; // with the boot mark; session_flag_not_persistent is added when they are reported
    LunField boot_lun{};
    uint32_t extended_timeout = 0;
    std::optional<MGMT_LOGIN_OPTIONS> registration;
    std::optional<LoginAnswer> login; // while it is logged in
    Ip source_address;
    MIB_ISCSI_STATISTICS statistics{};

    bool is_discovery() const { return flags & session_flag_discovery; }
    uint32_t reported_flags() const { return flags | (registration ? 0 : session_flag_not_persistent); }

    // As get_session answers. The options are the negotiated ones, or the registered ones while it is closed.
    MGMT_SESSION_INFO record() const;
};

class IscsiSessions : public Topic {
public:
    struct Function {
        std::map<uint32_t, Session> sessions; // by handle
        MIB_INTR_LOGIN_STATISTICS logins{};
        MIB_INITIATOR_INSTANCE_STATISTICS instance{};

        // Null when there is none.
        Session* find(uint32_t handle);
        Session* find(const SessionKey& key);
    };

    // How a function reaches a portal: the status with which its login fails, or the address that it comes from.
    struct Route {
        Status status = success;
        Ip source_address;
    };

    explicit IscsiSessions(Firmware& firmware);
    ~IscsiSessions() override;

    void reboot() override;
    void after_reboot() override; // logs every persistent login in

    Function& of(uint8_t function) { return functions_[function]; }

    // A persistent login, as if another tool had made it. Set `registration` or `flags` afterwards to vary it.
    Session& add_persistent_login(uint8_t function, const SessionKey& key);
    Status log_in(uint8_t function, Session& session, const MGMT_LOGIN_OPTIONS& options);

    // The session vanishes, with its registration.
    void drop(uint8_t function, uint32_t handle);

    // The targets on the network: at first an empty MemoryTargets. Replace it while no session is open.
    std::shared_ptr<RemoteTargets> remote;

    // Without it, every portal can be reached.
    std::function<Route(uint8_t function, const Portal& portal)> route;

    size_t most_sessions = 512; // of one function

private:
    Status login(Command& command);
    Status logout(Command& command);
    Status add_registration(Command& command);
    Status delete_registration(Command& command);

    Session& add_session(uint8_t function, const SessionKey& key);
    Session* session_for(uint8_t function, const MGMT_LOGIN_REQUEST& request);
    void close(Session& session);
    void close_all();

    const Board& board_;
    PerFunction<Function> functions_;
    uint16_t last_handle_ = 0;
};

// From now on, a read of a function's session list with just the room for the list, as one sized by a probe of its
// length has, finds another initiator's session in it, which is gone again once the read is answered: as if that
// initiator had logged in between the probe and the read, and out before the next. A list of fewer than two fits in
// the room of the probe itself, and is left alone.
void log_in_during_sized_list_reads(Firmware& firmware);

} // namespace sim
