// The Login command of a target: choosing the portal and the qualifier, and building the session that was opened.
#include "kova-backend/backend/iscsi/login.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/extended_timeout.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/login_record.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr char log_name[] = "do_Login";
constexpr int max_sessions = 64;

enum { slot_address, slot_port, slot_initiator_name, slot_qualifier, slot_boot, slot_priority };

constexpr Reason too_many_sessions{KOVA_STATUS_SESSION_COUNT_EXCEEDED, "Exceeded the max Session count."};
constexpr Reason portal_not_found{KOVA_STATUS_PORTAL_NOT_FOUND, "Portal not found."};
constexpr Reason luns_incomplete{KOVA_STATUS_PASS_THRU_FAILED,
                                 "Login succeeded but could not get LUN info for some sessions."};
constexpr Reason eto_not_applied{
    KOVA_STATUS_ETO_FAILED,
    "Target is logged in successfully but setting Extended Timeout (ETO) has failed. Error recovery to this session "
    "may not work as expected. Please check kova2d.log file for more information."};

// Null when there is none.
node* choose_portal(node* target, const Arguments& arguments)
{
    const int portal_count = instance_count(target, "TargetPortal");
    LOG_AS(log_name, log_info, "Total target portal count = %d", portal_count);
    if (portal_count == 0)
        return nullptr;
    LOG_AS(log_name, log_info, "login_portal_count = %d", 0);
    if (!arguments.given(slot_address) && !arguments.given(slot_port))
        return get_instance(target, "TargetPortal", 0);

    const char* const address = arguments.text(slot_address);
    const char* const port = arguments.text(slot_port);
    LOG_AS(log_name, log_info, "ipaddress = %s and port = %s", address, port);
    const std::optional<int> number = validate_target_portal(target, address, port);
    return number ? get_instance(target, "TargetPortal", *number) : nullptr;
}

node* first_session_on(node* target, const Destination& portal)
{
    for (node* session : instances(target, "Session"))
        if (session_destination(session) == portal)
            return session;
    return nullptr;
}

// A further session on a portal takes the initiator name of the first, unless the client names another.
std::optional<Value> choose_initiator_name(node* target, node* earlier_session, const Arguments& arguments)
{
    if (arguments.given(slot_initiator_name))
        return arguments.text(slot_initiator_name);
    return earlier_session ? read_property(earlier_session, "SessionInitiatorName") : read_initiator_name(target);
}

struct OpenedSession {
    LOGIN_TARGET_PARAMS login;
    node* reused;
    uint16_t qualifier;
    bool open_already; // by another login of the same key; the answer holds nothing of it
    bool registered;   // the qualifier's persistent login is this login's, not that of the reused session
};

// The slots hold the portal and the initiator name that were settled on.
std::optional<OpenedSession> open_session(node* target, const Destination& portal, const Arguments& arguments)
{
    const char* const initiator_name = arguments.text(slot_initiator_name);
    LOG_PLAIN(log_debug, "target_params.request.initiator_name is %s\n", initiator_name);

    OpenedSession opened{};
    MGMT_LOGIN_REQUEST& request = opened.login.request;
    const LoginKey key{
        .address = portal.address.c_str(), .port = portal.port.c_str(), .initiator_name = initiator_name};
    if (describe_login(request, target, key) != KOVA_STATUS_SUCCESS)
        return std::nullopt;

    const std::optional<IsidChoice> isid =
        KOVA_get_isid(target, arguments.text(slot_qualifier), portal, initiator_name);
    if (!isid)
        return std::nullopt;
    opened.reused = isid->reused_session;
    LOG_AS(log_name, log_debug, "session_found = %d isidqualifier = %d", opened.reused != nullptr, isid->qualifier);
    LOG_AS(log_name, log_debug, "isid_qualifier = %d", isid->qualifier);
    request.isid_qualifier = isid->qualifier;
    request.session_flags |= session_flag_not_persistent;

    const TargetLogin attempts{key.address,   key.port,        initiator_name, is_true(arguments.text(slot_boot)),
                               opened.reused, opened.qualifier};
    const KOVA_status_t status = KOVA_esx_login(find_group(target, target_file.option_group), opened.login, &attempts);
    if (status == KOVA_STATUS_SESSION_ALREADY_EXISTS) {
        opened.open_already = true;
        opened.registered = !opened.reused || opened.qualifier != isid->qualifier;
        return opened;
    }
    if (status != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    if (opened.login.response.session_status & session_status_login_failed) {
        LOG_AS(log_name, log_info, "Session status open failed.");
        return std::nullopt;
    }
    LOG_AS(log_name, log_info, "session_found = %d", opened.reused != nullptr);
    return opened;
}

// The session that another login of the same key opened is the one that was asked for: the firmware's sessions of the
// target, read now, show it under that key. Another initiator name's session of the portal is another login. Without
// it, the firmware's answer stays the reason, and a registration that this login made goes again, so that no restart
// logs in what failed. Runs under the records' lock that the login holds.
KOVA_status_t show_open_session(node* target, const LoginKey& key, bool registered_here)
{
    if (find_target_sessions(target) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    node* const own = find_login(target, key);
    if (own && property_reads(own, "SessionStatus", "Open")) {
        LOG_AS(log_name, log_info, "The session was open already.");
        reset_last_status();
        rescan_luns(target);
        return KOVA_STATUS_SUCCESS;
    }
    LOG_AS(log_name, log_error,
           "The firmware holds the login with ISID qualifier %d open, but lists no open session of it.", key.qualifier);
    if (registered_here) {
        const KeepLastStatus reason;
        if (delete_persistent(target, cached_value(target, "TargetISCSIName"), key) == KOVA_STATUS_SUCCESS && own)
            _delete_node(own);
    }
    return KOVA_STATUS_FAILURE;
}

// The ETO is read from the target's first session. One that has vanished must not fail a login that the firmware made.
std::optional<Value> read_eto(node* target, const node* reused_session)
{
    for (;;) {
        const std::optional<Value> eto = read_property(target, "ETO");
        node* const first = get_first_instance(target, "Session");
        if (eto || first == reused_session || !has_vanished(first))
            return eto;
        _delete_node(first);
    }
}

// The Session group, or null.
node* show_session(const OpenedSession& opened, node* portal, const Origin& origin)
{
    const LOGIN_TARGET_PARAMS_OUT& answer = opened.login.response;
    const MGMT_LOGIN_OPTIONS& negotiated = answer.negotiated_login_options;
    if (opened.reused) {
        node* const connection = get_first_instance(opened.reused, "Connection");
        set_session_login_options(find_group(opened.reused, "SessionNegotiatedLoginOptions"),
                                  negotiated.sess_login_opts);
        set_connection_login_options(find_group(connection, "ConnectionNegotiatedLoginOptions"),
                                     negotiated.conn_login_opts);
        return opened.reused;
    }

    PendingInstance session(setup_session(portal->parent, answer.session_handle, &negotiated.sess_login_opts, origin,
                                          cached_value(portal, "PortalGroupTag")));
    return setup_connection(session, answer.connection_handle, negotiated.conn_login_opts) ? session.keep() : nullptr;
}

// A new session that the model cannot show would stay open unseen, and have the next login refused as its duplicate.
void abandon_session(node* target, const OpenedSession& opened, const Destination& portal, const char* initiator_name)
{
    const KeepLastStatus keep;
    LOGOUT_TARGET_PARAMS logout{.request = {.session_handle = opened.login.response.session_handle}};
    if (ioctl_logout_target(iscsi_address(target), logout) == KOVA_STATUS_SUCCESS)
        delete_persistent(target, cached_value(target, "TargetISCSIName"),
                          {portal.address.c_str(), portal.port.c_str(), opened.qualifier, initiator_name});
}

KOVA_status_t apply_eto(node* target, const Value& eto, uint32_t session_handle)
{
    if (is_managed(iscsi_address(target)))
        return set_cached(target, "ETO", not_applicable);
    return set_eto_prop(target, eto.c_str(), session_handle);
}

KOVA_status_t write_boot_target(node* session, const Value& given_priority)
{
    const std::optional<Value> own_priority = read_property(session, "BootTargetPriority");
    if (!own_priority)
        return KOVA_STATUS_FAILURE;
    LOG_AS(log_name, log_debug, " params[5] = %s", given_priority.c_str());
    const BootPriority priority = boot_priority_of(given_priority.empty() ? *own_priority : given_priority);

    // The session is marked already, and counts itself.
    const std::optional<BootMarks> marks = read_boot_marks(logical_hba_of(session), Priorities::unread);
    if (!marks) {
        LOG_AS(log_name, log_debug, " Failed to check boot target number");
        return KOVA_STATUS_FAILURE;
    }
    const uint8_t number = KOVA_check_boot_target_num(*marks);
    LOG_AS(log_name, log_debug, "boot_tgt_num = %d", number);

    const KOVA_status_t status = KOVA_add_boottarget_tlv(session, priority, number);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_AS(log_name, log_error, " Login succeeded but adding tlv to iSCSI region has failed with status = %d",
               status);
    return or_fail(status, cannot_add_boot_tlv);
}

} // namespace

KOVA_status_t do_Login(node* target, node* command, Params params)
{
    if (!target || !command)
        return KOVA_STATUS_FAILURE;
    if (instance_count(target, "Session") >= max_sessions)
        return fail(too_many_sessions);

    const TargetChange change(target);
    if (const KOVA_status_t status = change.status())
        return status;

    const Arguments arguments(command, params);
    node* const portal = choose_portal(target, arguments);
    const std::optional<Destination> destination = portal_destination(portal);
    if (!destination) {
        LOG_PLAIN(log_info, "no portal\n");
        return fail(portal_not_found);
    }

    node* const earlier_session = first_session_on(target, *destination);
    const bool boot = property_reads(earlier_session, "iSCSIBoot", "True") || is_true(arguments.text(slot_boot));
    const Value priority = arguments.text(slot_priority);
    const std::optional<Value> initiator_name = choose_initiator_name(target, earlier_session, arguments);
    if (!initiator_name)
        return KOVA_STATUS_FAILURE;

    // The session's creation record names what was settled on, so that it can be made again.
    copy_value(params[slot_address], destination->address);
    copy_value(params[slot_port], destination->port);
    copy_value(params[slot_initiator_name], slice(*initiator_name, 0, iscsi_name_size - 1));

    const std::optional<OpenedSession> opened = open_session(target, *destination, arguments);
    if (!opened)
        return KOVA_STATUS_FAILURE;
    if (opened->open_already) {
        const LoginKey key{destination->address.c_str(), destination->port.c_str(), opened->qualifier,
                           initiator_name->c_str()};
        clear_slots(params);
        return show_open_session(target, key, opened->registered);
    }
    const std::optional<Value> eto = read_eto(target, opened->reused);
    node* const session = eto ? show_session(*opened, portal, {target, command, params}) : nullptr;
    if (!session) {
        if (!opened->reused)
            abandon_session(target, *opened, *destination, params[slot_initiator_name]);
        return KOVA_STATUS_FAILURE;
    }

    // Without this, a session that used CHAP would claim to have none until the target is next refreshed.
    setup_initiator_target_loginopts(session, opened->login.response.negotiated_login_options.conn_login_opts);
    get_session_attribs(session);
    clear_slots(params);
    if (rescan_luns(target) == KOVA_STATUS_PASS_THRU_FAILED)
        succeed_with(luns_incomplete);
    if (apply_eto(target, *eto, opened->login.response.session_handle) != KOVA_STATUS_SUCCESS)
        return succeed_with(eto_not_applied);
    set_cached(session, "Persistent", true_text(true));

    return boot && get_tw_type(target) == chip_orvale ? write_boot_target(session, priority) : KOVA_STATUS_SUCCESS;
}
