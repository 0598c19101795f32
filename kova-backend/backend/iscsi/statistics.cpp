// The statistics of a session and of the initiator as a whole. Each read asks the firmware for its whole family.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/hm_data/handlers/iscsi_sessions.h"
#include "kova-backend/ioctlinterface/iscsi_initiator.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

#include <cinttypes>

namespace {

constexpr Reason session_is_closed{KOVA_STATUS_SESSION_ALREADY_CLOSED,
                                   "Failed to get session related info, because session is in closed state."};
constexpr Reason no_session_attributes{KOVA_STATUS_SESSION_ATTRIB_FAILED,
                                       "Failed to obtain session attribute params. Application internal error "
                                       "occurred. Please check kova2d.log file for more information."};
constexpr Reason no_node_attributes{KOVA_STATUS_NODE_ATTRIB_FAILED,
                                    "Cannot get node attribute params. Application internal error occurred. Please "
                                    "check kova2d.log file for more information."};
constexpr Reason no_initiator_statistics{KOVA_STATUS_INTR_STATS,
                                         "Failed to obtain initiator statistics params. Application internal error "
                                         "occurred. Please check kova2d.log file for more information."};
constexpr Reason no_login_statistics{KOVA_STATUS_INTR_LOGIN_STATS,
                                     "Failed to obtain initiator login statistics params. Application internal error "
                                     "occurred. Please check kova2d.log file for more information."};

// By the firmware's number.
constexpr const char* session_failure_names[] = {"OtherErrors", "DigestErrors", "ConnectionTimeoutErrors",
                                                 "FormatErrors"};
constexpr const char* login_failure_names[] = {
    "UnknownFailure",         "LoginAcceptFailure",        "OtherFailure",
    "LoginRedirectFailure",   "LoginAuthorizationFailure", "LoginAuthenticationFailure",
    "LoginNegotiationFailure"};

constexpr size_t attributes_payload_size = 64000;
constexpr size_t sessions_per_request = attributes_payload_size / sizeof(GET_SESSION_ATTRIBUTES_PARAMS) + 1;
constexpr size_t handles_offset = offsetof(GET_SESSION_ATTRIBUTES_PARAMS, request.session_id_list);
constexpr size_t attributes_offset = offsetof(GET_SESSION_ATTRIBUTES_PARAMS, response.session_attribs);
static_assert(attributes_offset + sessions_per_request * sizeof(MIB_SESSION_ATTRIBUTES) <= attributes_payload_size);

// The model's integers are signed and 32 bits wide.
Value counter(uint32_t count)
{
    return decimal(static_cast<int32_t>(count));
}

Value octets(uint64_t count)
{
    return formatted("%" PRIu64, count);
}

Value hexadecimal(int number)
{
    return formatted("%x", number);
}

// A number without a name leaves the property as it was.
void store_name(node* group, std::string_view property, std::span<const char* const> names, uint32_t number)
{
    if (number < names.size())
        set_cached(group, property, names[number]);
}

KOVA_status_t store_session_attributes(node* statistics, const MIB_SESSION_ATTRIBUTES& session)
{
    const MIB_ISCSI_STATISTICS& counts = session.iscsi_ssn_statistics;
    return set_cached(statistics, {{"SessionTargetAlias", fixed_text(session.iscsi_target_alias)},
                                   {"SessionDirection", counter(session.iscsi_ssn_direction)},
                                   {"CmdPdus", decimal(counts.iscsi_cmd_pdus)},
                                   {"RspPdus", decimal(counts.iscsi_rsp_pdus)},
                                   {"TxDataOctetsHigh", octets(counts.iscsi_tx_data_octets)},
                                   {"RxDataOctetsHigh", octets(counts.iscsi_rx_data_octets)},
                                   {"CxnTimeoutErrors", counter(counts.iscsi_cxn_timeout_errors)},
                                   {"DigestErrors", counter(counts.iscsi_digest_errors)}});
}

// Asks for as many sessions, from `first` on, as one answer holds.
KOVA_status_t read_session_attributes(const Address& to, const CountedList<uint32_t>& handles, size_t first,
                                      Payload<GET_SESSION_ATTRIBUTES_PARAMS>& batch)
{
    const size_t count = std::min(sessions_per_request, handles.size() - first);
    std::ranges::fill(batch.bytes(), 0);
    batch->request.magic_number = session_attributes_magic;
    batch->request.session_id_count = static_cast<uint32_t>(count);
    for (size_t i = 0; i < count; ++i)
        write_at(batch.bytes(), handles_offset + i * sizeof(uint32_t), handles[first + i]);

    const KOVA_status_t status = ioctl_get_SsnAttr_params(to, batch);
    if (status != KOVA_STATUS_SUCCESS)
        fail(status == KOVA_STATUS_SESSION_ALREADY_CLOSED ? session_is_closed : no_session_attributes);
    return status;
}

KOVA_status_t get_ssnAttr_Params(const Address& to, node* statistics)
{
    const node_handle* const own = handle_of(statistics->parent);
    if (!own)
        return KOVA_STATUS_FAILURE;
    const ActiveSessions active = read_active_sessions(to);
    const CountedList<uint32_t> handles = active.handles();
    if (handles.empty())
        return active.status;

    Payload<GET_SESSION_ATTRIBUTES_PARAMS> batch(attributes_payload_size);
    if (!batch)
        return fail(out_of_memory);
    for (size_t first = 0; first < handles.size(); first += sessions_per_request) {
        if (const KOVA_status_t status = read_session_attributes(to, handles, first, batch);
            status != KOVA_STATUS_SUCCESS)
            return status;
        for (const MIB_SESSION_ATTRIBUTES& session : CountedList<MIB_SESSION_ATTRIBUTES>(
                 batch.bytes(), attributes_offset, batch->response.session_attribs_count))
            if (session.session_handle == own->session_handle)
                return store_session_attributes(statistics, session);
    }
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t get_NodeAttr_Params(const Address& to, node* statistics)
{
    GET_ISCSI_NODE_ATTRIB_PARAMS nodes{};
    if (ioctl_get_node_params(to, nodes) != KOVA_STATUS_SUCCESS)
        return fail(no_node_attributes);

    const MIB_NODE_ATTRIB& first = nodes.node_attrib[0];
    const MIB_NODE_PORTAL_ATTRIB& portal = first.node_portal[0];
    return set_cached(statistics, {{"NodeRoles", hexadecimal(first.node_roles)},
                                   {"PortalCount", hexadecimal(first.node_portal_count)},
                                   {"NodeCount", counter(nodes.node_count)},
                                   {"PortRowStatus", counter(portal.node_portal_status)},
                                   {"PortalRole", hexadecimal(portal.node_portal_role)},
                                   {"PortalProtocol", hexadecimal(portal.node_portal_protocol)},
                                   {"PortalTag", counter(portal.node_portal_tag)}});
}

KOVA_status_t get_intr_stats_Params(const Address& to, node* statistics)
{
    MIB_INITIATOR_INSTANCE_STATISTICS all{};
    if (ioctl_get_intr_inst_params(to, all) != KOVA_STATUS_SUCCESS)
        return fail(no_initiator_statistics);

    store_name(statistics, "LastSessionFailureType", session_failure_names, all.iscsi_ctl_last_ssn_failure_type);
    return set_cached(statistics, {{"SessionCount", counter(all.iscsi_ctl_session_count)},
                                   {"SessionFailureCount", counter(all.iscsi_ctl_ssn_failure_count)},
                                   {"LastSessionRmtNodeName", fixed_text(all.iscsi_ctl_last_ssn_rmt_node_name)},
                                   {"SessionDigestErrors", counter(all.iscsi_ctl_ssn_digest_errors)},
                                   {"SessionFormatErrors", counter(all.iscsi_ctl_ssn_format_errors)},
                                   {"SessionConnectionTimeout", counter(all.iscsi_ctl_ssn_cxn_timeout_errors)}});
}

KOVA_status_t get_login_stats_Params(const Address& to, node* statistics)
{
    MIB_INTR_LOGIN_STATISTICS logins{};
    if (ioctl_get_login_params(to, logins) != KOVA_STATUS_SUCCESS)
        return fail(no_login_statistics);

    store_name(statistics, "LastFailureType", login_failure_names, logins.iscsi_intr_last_failure_type);
    return set_cached(statistics, {{"LoginFailures", counter(logins.iscsi_intr_login_failures)},
                                   {"LastFailureTime", counter(logins.iscsi_intr_last_failure_time)},
                                   {"LastTgtFailureName", fixed_text(logins.iscsi_intr_last_tgt_failure_name)},
                                   {"LastTgtFailureAddr", ip_text(logins.iscsi_intr_last_tgt_failure_addr)},
                                   {"LoginAcceptRsps", counter(logins.iscsi_intr_login_accept_rsps)},
                                   {"LoginOtherFailRsps", counter(logins.iscsi_intr_login_other_fail_rsps)},
                                   {"LoginRedirectRsps", counter(logins.iscsi_intr_login_redirect_rsps)},
                                   {"LoginAuthFailRsps", counter(logins.iscsi_intr_login_auth_fail_rsps)},
                                   {"LoginAuthFails", counter(logins.iscsi_intr_login_authenticate_fails)},
                                   {"LoginNegoFails", counter(logins.iscsi_intr_login_negotiate_fails)},
                                   {"LogoutNormals", counter(logins.iscsi_intr_logout_normals)},
                                   {"LogoutOthers", counter(logins.iscsi_intr_logout_others)}});
}

KOVA_status_t publish_statistic(node* property, char* value, KOVA_status_t (*refresh)(const Address&, node*))
{
    return publish_after(refresh(iscsi_address(property), property->parent), property, value);
}

} // namespace

KOVA_status_t handle_SsnAttr_properties(node* property, char* value, int)
{
    return publish_statistic(property, value, get_ssnAttr_Params);
}

KOVA_status_t handle_NodeAttr_properties(node* property, char* value, int)
{
    return publish_statistic(property, value, get_NodeAttr_Params);
}

KOVA_status_t handle_intrInstStat_properties(node* property, char* value, int)
{
    return publish_statistic(property, value, get_intr_stats_Params);
}

KOVA_status_t handle_intrLoginStat_properties(node* property, char* value, int)
{
    return publish_statistic(property, value, get_login_stats_Params);
}

// A target names its alias only during a login.
KOVA_status_t handle_TargetAlias(node* property, char* value, int)
{
    node* const target = property->parent;
    node* session = get_first_instance(target, "Session");
    if (!session)
        return publish(property, value, "");
    std::optional<Value> alias = read_property(session, "iSCSISessionStatistics/SessionTargetAlias");
    // Unless another process deleted the target, the handle may be that of a session that another process ended, or
    // registered again under another handle: the sessions that the firmware holds of the target now tell which.
    if (!alias) {
        if (const KOVA_status_t deleted = or_deleted_elsewhere(target, KOVA_STATUS_SUCCESS))
            return deleted;
        if (find_target_sessions(target) != KOVA_STATUS_SUCCESS)
            return or_deleted_elsewhere(target, KOVA_STATUS_FAILURE);
        session = get_first_instance(target, "Session");
        if (!session)
            return publish(property, value, "");
        alias = read_property(session, "iSCSISessionStatistics/SessionTargetAlias");
    }
    return alias ? publish(property, value, *alias) : or_deleted_elsewhere(target, KOVA_STATUS_FAILURE);
}
