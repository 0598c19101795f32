// Builds the Session and Connection groups from the firmware's records, refreshes them, and drops those that are gone.
#include "kova-backend/backend/iscsi/sessions.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/extended_timeout.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/login_record.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_sessions.h"
#include "kova-backend/hm_data/iscsi_classes.h"

#include <algorithm>

namespace {

// The first of these bits that is set names the status.
constexpr CodeName status_names[] = {
    {session_status_open, "Open"},
    {session_status_closed, "Closed"},
    {session_status_login_in_progress, "Login in Progress"},
    {session_status_login_failed, "Login failed"},
    {session_status_logout_failed, "Logout failed"},
    {session_status_in_recovery | session_status_reconnecting, "In Recovery"},
    {session_status_deleted, "Deleted"},
};

const char* status_text(const MGMT_SESSION_INFO& record)
{
    for (const auto& [bits, name] : status_names)
        if (record.status & bits)
            return name;
    return "Unknown";
}

// What tells a target's sessions apart. These are also the parameters with which Login would open the session again.
struct SessionKey {
    explicit SessionKey(const MGMT_SESSION_INFO& record)
        : address(ip_text(record.conn_list[0].dest_ipaddr)),
          port(decimal(record.conn_list[0].dest_port)),
          initiator(fixed_text(record.initiator_iscsiname).view()),
          qualifier(formatted("%04x", isid_qualifier_of(record)))
    {
    }

    bool operator==(const SessionKey& other) const
    {
        return address == other.address.view() && port == other.port.view() && qualifier == other.qualifier.view() &&
               equal_caseless(initiator, other.initiator);
    }

    IpText address;
    Value port;
    Value initiator;
    Value qualifier;
};

// The session's Connection, if it stands for the first connection of the record.
node* connection_for(node* session, const MGMT_SESSION_INFO& record)
{
    node* const connection = get_first_instance(session, "Connection");
    const node_handle* const handle = handle_of(connection);
    const bool same =
        handle && record.conn_count != 0 && handle->connection_handle == record.conn_list[0].connection_handle;
    return same ? connection : nullptr;
}

// Leaves `found` alone when the target has no Session with this key. Each is asked afresh, since its properties may
// be out of date.
KOVA_status_t KOVA_check_for_duplicate_session(node* target, const SessionKey& key, node*& found)
{
    for (node* session : instances(target, "Session")) {
        const node_handle* const handle = handle_of(session);
        if (!handle)
            return KOVA_STATUS_NO_SESSION_HANDLE;
        LOG_DEBUG("session_node_handle->session_handle = %d", handle->session_handle);
        const std::optional<MGMT_SESSION_INFO> record = session_record(session);
        if (!record) {
            LOG_ERROR("Failed to get the record of Session%d.", instance_number(session));
            return KOVA_STATUS_FAILURE;
        }
        if (connection_for(session, *record) && SessionKey(*record) == key) {
            found = session;
            break;
        }
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t build_session(node* target, const MGMT_SESSION_INFO& record, const SessionKey& key,
                            std::string_view portal_group_tag)
{
    const MGMT_CONN_INFO& first = record.conn_list[0];
    if (record.status & session_status_open)
        setup_initiator_target_loginopts(target, first.negotiated_login_options);

    const Slots login{key.address, key.port, key.initiator, key.qualifier};
    node* const session = setup_session(target, record.session_handle, &record.negotiated_login_options,
                                        {target, find_command(target, "Login"), login}, portal_group_tag);
    if (!session)
        return fail(out_of_memory);
    set_cached(session,
               {{"iSCSIBoot", true_text(is_boot_session(record))}, {"Persistent", true_text(is_persistent(record))}});
    setup_initiator_target_loginopts(session, first.negotiated_login_options);

    if (get_eto_prop(target) != KOVA_STATUS_SUCCESS ||
        !setup_connection(session, first.connection_handle, first.negotiated_login_options))
        return KOVA_STATUS_FAILURE;
    return set_cached(session, {{"ISIDQualifier", key.qualifier},
                                {"SessionInitiatorName", key.initiator},
                                {"Connection0/DestinationIPAddress", key.address},
                                {"Connection0/DestinationPortNumber", key.port},
                                {"SessionStatus", status_text(record)}});
}

// A record has room for one connection, whatever its count says.
KOVA_status_t mirror_session(node* target, const MGMT_SESSION_INFO& record)
{
    if (record.conn_count == 0)
        return KOVA_STATUS_SUCCESS;

    const SessionKey key(record);
    node* const portal = find_target_portal(target, key.address.c_str(), key.port.c_str());
    const std::optional<Value> portal_group_tag = read_property(portal, "PortalGroupTag");
    node* known = nullptr;
    if (!portal_group_tag || KOVA_check_for_duplicate_session(target, key, known) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (known) {
        const MGMT_CONN_LOGIN_OPTIONS& options = record.conn_list[0].negotiated_login_options;
        setup_initiator_target_loginopts(known, options);
        set_connection_login_options(find_group(known, "Connection0/ConnectionNegotiatedLoginOptions"), options);
        return KOVA_STATUS_SUCCESS;
    }
    // The firmware may hold more logins of a target than the model has room for. A change that acts on each of them
    // reads them from the firmware's list, so a session that is not shown is no failure.
    if (instance_count(target, "Session") >= max_sessions_shown) {
        LOG_INFO("Session %u of %s is not shown: the target shows %d sessions already.", record.session_handle,
                 fixed_text(record.target_name).c_str(), max_sessions_shown);
        return KOVA_STATUS_SUCCESS;
    }
    return build_session(target, record, key, *portal_group_tag);
}

KOVA_status_t store_connection(node* connection, const MGMT_CONN_INFO& record)
{
    const IpAddress elsewhere = IpAddress::of(record.dest_ipaddr_redirected);
    const bool redirected = (record.connection_status & connection_status_redirected) &&
                            (elsewhere.is_v4() || elsewhere.is_v6()) && !elsewhere.is_zero();
    const bool logged_in = record.connection_status & connection_status_logged_in;
    return set_cached(
        connection,
        {{"iSCSIConnectionID", decimal(record.cid)},
         {"Status", logged_in ? "Logged-in" : "Connection closed"},
         {"SourcePortNumber", decimal(record.src_port)},
         {"DestinationPortNumber", decimal(record.dest_port)},
         {"SourceIPAddress", ip_text(record.src_ipaddr)},
         {"DestinationIPAddress", ip_text(record.dest_ipaddr)},
         {"RedirectedDestinationIPAddress", redirected ? elsewhere.text() : ip_text(record.dest_ipaddr)},
         {"RedirectedDestinationPort", decimal(redirected ? record.dest_port_redirected : record.dest_port)}});
}

KOVA_status_t KOVA_update_connection_props(const MGMT_SESSION_INFO& record, node* session)
{
    LOG_DEBUG("Connection count is:%d", record.conn_count);
    if (record.conn_count == 0)
        return KOVA_STATUS_SUCCESS;
    if (!handle_of(get_first_instance(session, "Connection")))
        return KOVA_STATUS_FAILURE;

    node* const connection = connection_for(session, record);
    if (connection && store_connection(connection, record.conn_list[0]) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to set connection related properties.");
        return KOVA_STATUS_FAILURE;
    }
    // A Session has one Connection, so a second connection has no group either.
    if (!connection || record.conn_count > 1) {
        LOG_ERROR("Invalid connection node.");
        return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t store_session_attribs(node* session, const MGMT_SESSION_INFO& record)
{
    const KOVA_status_t connection_status = KOVA_update_connection_props(record, session);
    const SessionKey key(record);
    const KOVA_status_t status = set_cached(session, {{"SessionTSIH", decimal(record.tsih)},
                                                      {"ISIDQualifier", key.qualifier},
                                                      {"ISID", hex_text(record.isid)},
                                                      {"SessionStatus", status_text(record)},
                                                      {"SessionInitiatorName", key.initiator},
                                                      {"Persistent", true_text(is_persistent(record))}});
    return connection_status != KOVA_STATUS_SUCCESS ? connection_status : status;
}

// What a change reads of a session that it found: its properties and its boot mark.
void store_found(node* session, const MGMT_SESSION_INFO& record)
{
    store_session_attribs(session, record);
    set_cached(session, "iSCSIBoot", true_text(is_boot_session(record)));
}

// A group that names its session: one with a handle and a Connection, which holds the portal.
bool is_keyed(node* session)
{
    return handle_of(session) && handle_of(get_first_instance(session, "Connection"));
}

} // namespace

std::optional<LoginKey> key_shown(node* session)
{
    if (!is_keyed(session))
        return std::nullopt;
    node* const connection = get_first_instance(session, "Connection");
    return LoginKey{cached_value(connection, "DestinationIPAddress"), cached_value(connection, "DestinationPortNumber"),
                    parse_qualifier(cached_value(session, "ISIDQualifier")),
                    cached_value(session, "SessionInitiatorName")};
}

namespace {

bool shows(node* session, std::string_view target_name, const MGMT_SESSION_INFO& record)
{
    if (record.conn_count == 0 || !equal_caseless(fixed_text(record.target_name), target_name))
        return false;
    const SessionKey key(record);
    return key_shown(session) && same_login(*key_shown(session), {key.address.c_str(), key.port.c_str(),
                                                                  isid_qualifier_of(record), key.initiator.c_str()});
}

bool contains(const Array<node*>& sessions, node* session)
{
    return std::find(sessions.begin(), sessions.end(), session) != sessions.end();
}

// The group of that login that is not among `taken`, which other sessions of the firmware's list took already.
node* login_shown(node* target, const LoginKey& key, const Array<node*>& taken)
{
    for (node* session : instances(target, "Session")) {
        const std::optional<LoginKey> shown = key_shown(session);
        if (shown && same_login(*shown, key) && !contains(taken, session))
            return session;
    }
    return nullptr;
}

// The slow way, taken only where the handles of the model may be out of date: the firmware's list, and each session
// in it. Only a list that was read whole shows that a session is gone.
KOVA_status_t follow_firmware(node* target, const Value& target_name)
{
    const std::optional<Array<MGMT_SESSION_INFO>> held = list_sessions(iscsi_address(target), target_name);
    if (!held) {
        LOG_ERROR("Failed to list the sessions, so no session of %s is taken for gone.", target_name.c_str());
        return KOVA_STATUS_FAILURE;
    }

    // Each login, as another tool or another initiator name makes them, is shown by a group of its own key.
    Array<node*> found;
    Array<bool> placed;
    for (size_t i = 0; i < held->size(); ++i)
        if (!placed.push_back(false))
            return fail(out_of_memory);
    for (size_t i = 0; i < held->size(); ++i) {
        const MGMT_SESSION_INFO& record = (*held)[i];
        if (record.conn_count == 0)
            continue;
        const SessionKey key(record);
        node* const session = login_shown(
            target, {key.address.c_str(), key.port.c_str(), isid_qualifier_of(record), key.initiator.c_str()}, found);
        if (!session)
            continue;
        placed[i] = true;
        if (handle_of(session)->session_handle != record.session_handle)
            LOG_INFO("Session%d is held under session handle %u now.", instance_number(session), record.session_handle);
        handle_of(session)->session_handle = record.session_handle;
        handle_of(get_first_instance(session, "Connection"))->connection_handle = record.conn_list[0].connection_handle;
        store_found(session, record);
        if (!found.push_back(session))
            return fail(out_of_memory);
    }

    bool unshown = false;
    for (size_t i = 0; i < held->size(); ++i) {
        const MGMT_SESSION_INFO& record = (*held)[i];
        if (placed[i] || record.conn_count == 0)
            continue;
        // A session is shown below a portal of its target, which may be one that another process added.
        unshown = true;
        const SessionKey key(record);
        if (!find_target_portal(target, key.address.c_str(), key.port.c_str()) &&
            !setup_portal(target, key.address.c_str(), key.port.c_str(), no_group_tag))
            return KOVA_STATUS_FAILURE;
    }

    Array<node*> gone;
    for (node* session : instances(target, "Session"))
        if (is_keyed(session) && std::find(found.begin(), found.end(), session) == found.end() &&
            !gone.push_back(session))
            return fail(out_of_memory);
    for (node* session : gone) {
        LOG_INFO("Session%d is gone from the firmware.", instance_number(session));
        delete_node(session);
    }
    return unshown ? get_all_sessions(target->parent, target) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t refresh_and_publish(node* session, node* property, char* value)
{
    const KOVA_status_t status = get_session_attribs(session);
    return status == KOVA_STATUS_SUCCESS ? publish_cached(property, value) : status;
}

} // namespace

bool same_login(const LoginKey& one, const LoginKey& other)
{
    return equal_caseless(one.address, other.address) && equal_caseless(one.port, other.port) &&
           one.qualifier == other.qualifier && equal_caseless(one.initiator_name, other.initiator_name);
}

node* find_login(node* target, const LoginKey& key)
{
    return login_shown(target, key, {});
}

const char* session_status_text(const MGMT_SESSION_INFO& record)
{
    return status_text(record);
}

node* setup_session(node* target, uint32_t session_handle, const MGMT_SESSION_LOGIN_OPTIONS* options,
                    const Origin& origin, std::string_view portal_group_tag)
{
    PendingInstance session(initialize_Session(target, origin));
    node_handle* const handle = attach_handle(session, {.tw_port_number = get_port_number(target)});
    if (!handle)
        return nullptr;
    handle->session_handle = session_handle;
    handle->portalgrouptag = static_cast<uint32_t>(leading_number(portal_group_tag));
    if (options)
        set_session_login_options(find_group(session, "SessionNegotiatedLoginOptions"), *options);
    return session.keep();
}

node* setup_connection(node* session, uint32_t connection_handle, const MGMT_CONN_LOGIN_OPTIONS& options,
                       const Origin& origin)
{
    PendingInstance connection(session ? initialize_Connection(session, origin) : nullptr);
    if (!attach_handle(connection, {.connection_handle = connection_handle}))
        return nullptr;
    set_connection_login_options(find_group(connection, "ConnectionNegotiatedLoginOptions"), options);
    return connection.keep();
}

KOVA_status_t get_all_sessions(node* logical_hba, node* context)
{
    const Address to = iscsi_address(logical_hba);
    const ActiveSessions active = read_active_sessions(to);
    if (!active.answer)
        return active.status;
    LOG_PLAIN(log_debug, "sessioncount = %d\n", static_cast<int>(active.handles().size()));

    node* const only_target = has_name(context, "Target") ? context : nullptr;
    if (active.handles().empty() && only_target)
        purge_nodes_within(only_target, "Session");

    for (const uint32_t handle : active.handles()) {
        LOG_DEBUG("session_handle = %d", handle);
        const std::optional<MGMT_SESSION_INFO> record = KOVA_get_session_params(to, handle);
        if (!record) {
            LOG_ERROR("Failed to get the record of session %u.", handle);
            return KOVA_STATUS_FAILURE;
        }

        const auto name = fixed_text(record->target_name);
        if (only_target && !property_reads(only_target, "TargetISCSIName", name))
            continue;
        node* const target = only_target ? only_target : find_target(logical_hba, name.c_str());
        if (!target)
            return fail(target_not_found);
        if (mirror_session(target, *record) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_session_attribs(node* session)
{
    const node_handle* const handle = handle_of(session);
    if (!handle)
        return KOVA_STATUS_FAILURE;
    LOG_DEBUG("session_info->session_handle = %d", handle->session_handle);
    const std::optional<MGMT_SESSION_INFO> record = session_record(session);
    if (!record) {
        LOG_ERROR("Failed to get the record of Session%d.", instance_number(session));
        return KOVA_STATUS_FAILURE;
    }
    return store_session_attribs(session, *record);
}

node* find_session_now(node* session)
{
    node* const target = session->parent;
    if (!is_keyed(session)) {
        if (find_target_sessions(target) != KOVA_STATUS_SUCCESS)
            return nullptr;
        // Without a Connection it has no key, and its handle is all that names it.
        if (!handle_of(session))
            return session;
        const std::optional<MGMT_SESSION_INFO> record = session_record(session);
        if (!record)
            return nullptr;
        store_found(session, *record);
        return session;
    }
    node* const connection = get_first_instance(session, "Connection");
    const Value address = cached_value(connection, "DestinationIPAddress");
    const Value port = cached_value(connection, "DestinationPortNumber");
    const uint16_t qualifier = parse_qualifier(cached_value(session, "ISIDQualifier"));
    const Value initiator = cached_value(session, "SessionInitiatorName");
    if (find_target_sessions(target) != KOVA_STATUS_SUCCESS)
        return nullptr;
    node* const now = find_login(target, {address.c_str(), port.c_str(), qualifier, initiator.c_str()});
    if (!now)
        fail(cannot_get_session);
    return now;
}

KOVA_status_t find_target_sessions(node* target)
{
    const Value name = cached_value(target, "TargetISCSIName");
    bool stale = false;
    {
        // A session that this handle no longer reads is looked for in the list, so this read's failure is no
        // reason of the call's.
        const KeepLastStatus not_the_reason;
        for (node* session : instances(target, "Session")) {
            if (!is_keyed(session))
                continue;
            const std::optional<MGMT_SESSION_INFO> record = session_record(session);
            if (!record || !shows(session, name, *record)) {
                stale = true;
                break;
            }
            store_found(session, *record);
        }
    }

    // A persistent login that another process registered has its record. Without the records the firmware's list
    // tells, and a change that needs them reads them itself, so their read is no reason of the call's either.
    std::optional<Records> records;
    {
        const KeepLastStatus not_the_reason;
        records = Records::read(target_file);
    }
    if (!records) {
        LOG_ERROR("Failed to read %s, so the sessions of %s are read from the firmware's list.", target_file.path,
                  name.c_str());
        return follow_firmware(target, name);
    }
    for (const RecordLine& record : records->matching(instance_key(target).add(name)))
        stale = stale || (is_persistent_login(record) && !session_of_record(target, *records, record));
    return stale ? follow_firmware(target, name) : KOVA_STATUS_SUCCESS;
}

KOVA_status_t find_every_target_session(node* target)
{
    return follow_firmware(target, cached_value(target, "TargetISCSIName"));
}

node* find_session(node* target, const char* address, const char* port)
{
    for (node* session : instances(target, "Session")) {
        const std::optional<Destination> own = session_destination(session);
        if (!own)
            break;
        if (*own == Destination{address, port})
            return session;
    }
    return nullptr;
}

KOVA_status_t handle_session_properties(node* property, char* value, int)
{
    return refresh_and_publish(property->parent, property, value);
}

KOVA_status_t handle_connection_properties(node* property, char* value, int)
{
    return refresh_and_publish(property->parent->parent, property, value);
}

KOVA_status_t group_Session(node* session)
{
    LOG_PLAIN(log_info, "%s called\n", __func__);
    if (handle_of(session) && get_session_attribs(session) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "Leaving %s\n", __func__);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t group_Target(node* target)
{
    // The listing reads each session's record, and the checks and refreshes after it take those records.
    const SessionReadings read_once;
    // A Session group that no longer reads fails the building of the others, until it is tidied away below.
    KOVA_status_t built = KOVA_STATUS_SUCCESS;
    {
        const KeepLastStatus not_yet_the_reason;
        built = get_all_sessions(target->parent, target);
    }
    bool unread = false;
    for (node* session : instances(target, "Session")) {
        if (!handle_of(session) || get_session_attribs(session) == KOVA_STATUS_SUCCESS)
            continue;
        // A group left without its Connection names no session, and the list builds the session's group anew.
        if (!is_keyed(session))
            delete_node(session);
        else
            unread = true;
    }
    // A session that its handle does not read may be held under another handle now, or fail only this read: it is gone
    // only when a listing that succeeded lacks it.
    if (unread && find_target_sessions(target) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // Without the firmware's list, another process's sessions would be missing from what the refresh shows.
    if (built != KOVA_STATUS_SUCCESS && get_all_sessions(target->parent, target) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    // A target without a session has no units, and one whose units some session could not list still shows those of
    // the others, and says so in the last status; any other failure left units out.
    const KOVA_status_t scanned = rescan_luns(target);
    if (scanned != KOVA_STATUS_SUCCESS && scanned != KOVA_STATUS_SESSION_NOT_FOUND &&
        scanned != KOVA_STATUS_PASS_THRU_FAILED)
        return KOVA_STATUS_FAILURE;
    LOG_PLAIN(log_info, "Leaving %s\n", __func__);
    return scanned == KOVA_STATUS_PASS_THRU_FAILED ? succeed_with(some_sessions_failed) : KOVA_STATUS_SUCCESS;
}
