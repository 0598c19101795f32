#include "sim/firmware/iscsi/sessions.h"

#include "sim/firmware/flash.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/iscsi/memory_targets.h"
#include "wire/flash.h"

namespace sim {
namespace {

const TopicRegistration<IscsiSessions> registration;

// Handles of the two kinds never coincide, so that a caller that mixes them up is found out.
constexpr uint32_t connection_handle_base = 0x10000;
constexpr uint16_t first_source_port = 0xC000;
constexpr uint8_t isid_random_format = 0x80;

enum LoginFailure : uint32_t { other_failure = 2, authentication_failure = 5, negotiation_failure = 6 };

SessionKey key_of(const MGMT_LOGIN_REQUEST& request)
{
    return {text_of(request.tgt_iscsi_name),
            {Ip(request.ip_address), request.tcp_port},
            request.isid_qualifier,
            text_of(request.initiator_name)};
}

void count_failure(MIB_INTR_LOGIN_STATISTICS& logins, const SessionKey& key, Status status)
{
    logins.iscsi_intr_login_failures++;
    set_text(logins.iscsi_intr_last_tgt_failure_name, key.target_name);
    logins.iscsi_intr_last_tgt_failure_addr = key.portal.address.record();
    if (status.detail == FW_DETAIL_AUTHENTICATION_FAILED) {
        logins.iscsi_intr_last_failure_type = authentication_failure;
        logins.iscsi_intr_login_authenticate_fails++;
    } else if (status.detail == FW_DETAIL_DIGEST_REJECTED) {
        logins.iscsi_intr_last_failure_type = negotiation_failure;
        logins.iscsi_intr_login_negotiate_fails++;
    } else {
        logins.iscsi_intr_last_failure_type = other_failure;
        logins.iscsi_intr_login_other_fail_rsps++;
    }
}

} // namespace

bool SessionKey::operator==(const SessionKey& other) const
{
    return same_name(target_name, other.target_name) && portal == other.portal && qualifier == other.qualifier &&
           same_name(initiator_name, other.initiator_name);
}

MGMT_SESSION_INFO Session::record() const
{
    const MGMT_LOGIN_OPTIONS options = login ? login->negotiated : registration.value_or(MGMT_LOGIN_OPTIONS{});
    MGMT_SESSION_INFO info{
        .session_handle = handle,
        .status = status,
        .session_flags = reported_flags(),
        .conn_count = 1,
        .negotiated_login_options = options.sess_login_opts,
        .conn_list = {{.connection_handle = connection_handle,
                       .dest_port = key.portal.port,
                       .cid = 1,
                       .src_ipaddr = source_address.record(),
                       .dest_ipaddr = key.portal.address.record(),
                       .negotiated_login_options = options.conn_login_opts}},
    };
    std::ranges::copy(isid, info.isid);
    set_text(info.target_name, key.target_name);
    set_text(info.initiator_iscsiname, key.initiator_name);
    if (!login)
        return info;

    MGMT_CONN_INFO& connection = info.conn_list[0];
    info.tsih = login->tsih;
    connection.connection_status = connection_status_logged_in;
    connection.src_port = static_cast<uint16_t>(first_source_port | handle);
    if (login->redirected_to) {
        connection.connection_status |= connection_status_redirected;
        connection.dest_ipaddr_redirected = login->redirected_to->address.record();
        connection.dest_port_redirected = login->redirected_to->port;
    }
    return info;
}

Session* IscsiSessions::Function::find(uint32_t handle)
{
    const auto found = sessions.find(handle);
    return found == sessions.end() ? nullptr : &found->second;
}

Session* IscsiSessions::Function::find(const SessionKey& key)
{
    const auto found = std::ranges::find_if(sessions, [&](const auto& entry) { return entry.second.key == key; });
    return found == sessions.end() ? nullptr : &found->second;
}

IscsiSessions::IscsiSessions(Firmware& firmware) : remote(std::make_shared<MemoryTargets>()), board_(firmware.board())
{
    firmware.handle(op::iscsi_initiator::login, this, &IscsiSessions::login);
    firmware.handle(op::iscsi_initiator::logout, this, &IscsiSessions::logout);
    firmware.handle(op::iscsi_initiator::add_persistent_login, this, &IscsiSessions::add_registration);
    firmware.handle(op::iscsi_initiator::delete_persistent_login, this, &IscsiSessions::delete_registration);
    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] {
        close_all();
        functions_.clear();
    });
}

IscsiSessions::~IscsiSessions()
{
    close_all();
}

void IscsiSessions::reboot()
{
    close_all();
    for (auto& [number, function] : functions_) {
        std::erase_if(function.sessions, [](const auto& entry) { return !entry.second.registration; });
        function = {.sessions = std::move(function.sessions)};
    }
}

void IscsiSessions::after_reboot()
{
    for (auto& [number, function] : functions_)
        for (auto& [handle, session] : function.sessions)
            log_in(number, session, *session.registration);
}

// A handle is not used again before all 16 bits have been, so that a stale one fails.
Session& IscsiSessions::add_session(uint8_t function, const SessionKey& key)
{
    do
        ++last_handle_;
    while (last_handle_ == 0 || of(function).find(last_handle_));

    return of(function).sessions[last_handle_] = {
               .handle = last_handle_,
               .connection_handle = connection_handle_base + last_handle_,
               .key = key,
               .isid = {isid_random_format, 0, board_.bus, function, static_cast<uint8_t>(key.qualifier >> 8),
                        static_cast<uint8_t>(key.qualifier)},
               .extended_timeout = Identity::default_extended_timeout_s,
           };
}

// The session that a request names, which is made if need be. Null when the function has no room for it.
Session* IscsiSessions::session_for(uint8_t function, const MGMT_LOGIN_REQUEST& request)
{
    Session* session = of(function).find(key_of(request));
    if (!session && of(function).sessions.size() >= most_sessions)
        return nullptr;
    if (!session)
        session = &add_session(function, key_of(request));

    session->initiator_alias = text_of(request.initiator_alias);
    session->flags |= request.session_flags & ~session_flag_not_persistent;
    if (request.extended_timeout != no_extended_timeout)
        session->extended_timeout = request.extended_timeout;
    return session;
}

Session& IscsiSessions::add_persistent_login(uint8_t function, const SessionKey& key)
{
    Session& session = add_session(function, key);
    session.registration.emplace();
    return session;
}

Status IscsiSessions::log_in(uint8_t function, Session& session, const MGMT_LOGIN_OPTIONS& options)
{
    const SessionKey& key = session.key;
    MIB_INTR_LOGIN_STATISTICS& logins = of(function).logins;
    const auto refuse = [&](Status status) {
        session.status = session_status_login_failed;
        count_failure(logins, key, status);
        return status;
    };

    const Route way = route ? route(function, key.portal) : Route{};
    if (way.status != success)
        return refuse(way.status);
    const LoginAnswer answer = remote->log_in(
        {key.portal, session.is_discovery() ? "" : key.target_name, key.initiator_name, session.isid, options});
    if (answer.refusal != FW_DETAIL_NONE)
        return refuse(failed(answer.refusal));

    session.status = session_status_open;
    session.login = answer;
    session.source_address = way.source_address;
    session.statistics = {};
    logins.iscsi_intr_login_accept_rsps++;
    logins.iscsi_intr_login_redirect_rsps += answer.redirected_to.has_value();
    return success;
}

void IscsiSessions::close(Session& session)
{
    if (session.login)
        remote->log_out(session.login->link);
    session.login.reset();
    session.status = session_status_closed;
}

void IscsiSessions::close_all()
{
    for (auto& [number, function] : functions_)
        for (auto& [handle, session] : function.sessions)
            close(session);
}

void IscsiSessions::drop(uint8_t function, uint32_t handle)
{
    Function& state = of(function);
    Session& session = state.sessions.at(handle);
    state.instance.iscsi_ctl_ssn_failure_count++;
    set_text(state.instance.iscsi_ctl_last_ssn_rmt_node_name, session.key.target_name);
    close(session);
    state.sessions.erase(handle);
}

Status IscsiSessions::login(Command& command)
{
    const uint8_t function = command.function.number;
    const auto request = command.read<MGMT_LOGIN_REQUEST>();
    Session* const session = session_for(function, request);
    if (!session)
        return {FW_STATUS_TOO_MANY_TARGETS};
    if (session->login)
        return failed(FW_DETAIL_SESSION_ALREADY_OPEN);

    if (const Status status = log_in(function, *session, request.tgt_login_options); status != success) {
        if (!session->registration)
            of(function).sessions.erase(uint32_t{session->handle});
        return status;
    }
    return command.reply(LOGIN_TARGET_PARAMS_OUT{
        .session_handle = session->handle,
        .session_status = session->status,
        .connection_handle = session->connection_handle,
        .session_flags = session->reported_flags(),
        .negotiated_login_options = session->login->negotiated,
    });
}

Status IscsiSessions::logout(Command& command)
{
    Function& function = of(command.function.number);
    const uint32_t handle = command.read<LOGOUT_TARGET_PARAMS>().request.session_handle;
    Session* const session = function.find(handle);
    if (!session)
        return invalid_session;

    function.logins.iscsi_intr_logout_normals += session->login.has_value();
    close(*session);
    if (!session->registration)
        function.sessions.erase(handle);
    return command.reply(LOGOUT_TARGET_PARAMS{.response = {session_status_closed}});
}

Status IscsiSessions::add_registration(Command& command)
{
    const auto request = command.read<MGMT_LOGIN_REQUEST>();
    Session* const session = session_for(command.function.number, request);
    if (!session)
        return out_of_resources;

    session->registration = request.tgt_login_options;
    session->flags = request.session_flags & ~session_flag_not_persistent;
    return command.reply(decltype(ADD_PERSISTENT_LOGIN_PARAMS::response){.target_id = session->handle});
}

// A session that is logged in outlives its registration.
Status IscsiSessions::delete_registration(Command& command)
{
    Function& function = of(command.function.number);
    const auto request = command.read<DELETE_PERSISTENT_LOGIN_PARAMS_IN>();
    if (!(request.isid & isid_qualifier_valid))
        return illegal_field;

    Session* const session = function.find({text_of(request.target_name), Portal::of(request.portal),
                                            static_cast<uint16_t>(request.isid), text_of(request.initiator_name)});
    if (!session || !session->registration)
        return invalid_session;

    session->registration.reset();
    if (!session->login)
        function.sessions.erase(uint32_t{session->handle});
    return success;
}

} // namespace sim
