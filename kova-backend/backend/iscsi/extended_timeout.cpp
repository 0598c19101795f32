#include "kova-backend/backend/iscsi/extended_timeout.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr Reason cannot_get_configuration{KOVA_STATUS_GET_SESSION_CONFIG,
                                          "Cannot get session config params. Application internal error occurred. "
                                          "Please check kova2d.log file for more information."};
constexpr Reason cannot_set_configuration{KOVA_STATUS_SET_SESSION_CONFIG,
                                          "Cannot set session config params. Application internal error occurred. "
                                          "Please check kova2d.log file for more information."};
constexpr Reason eto_not_supported{KOVA_STATUS_CFG_ETO_NOT_SUPPORTED,
                                   "Configuring ETO is not supported by Open-iSCSI driver."};

using Configuration = Answer<GET_SESSION_CONFIGURATION_PARAMS>;

// Sets the last status of each failure. That of the probe is logged by the caller.
Configuration read_configuration(const Address& to, uint32_t session_handle)
{
    Configuration answer = probe_and_read(ioctl_get_sessionconfig_size, to, {.request = {session_handle}});
    if (answer.status == KOVA_STATUS_SUCCESS)
        return answer;

    if (answer.step == ReadStep::read) {
        LOG_PLAIN(log_error, " ioctl_get_session_conf failed\n");
        fail(cannot_get_configuration);
    } else {
        fail(answer.step == ReadStep::probe ? insufficient_buffer : out_of_memory);
    }
    return answer;
}

KOVA_status_t set_in_every_session(node* target, const char* value)
{
    for (node* session : instances(target, "Session")) {
        const node_handle* const handle = handle_of(session);
        const KOVA_status_t status = handle ? set_eto_prop(target, value, handle->session_handle) : KOVA_STATUS_FAILURE;
        if (status != KOVA_STATUS_SUCCESS) {
            LOG_PLAIN(log_error, " set_eto_prop failed\n");
            return status;
        }
    }
    return set_cached(target, "ETO", value);
}

} // namespace

KOVA_status_t get_eto_prop(node* target)
{
    const Address to = iscsi_address(target);
    if (is_managed(to))
        return set_cached(target, "ETO", not_applicable);

    const node_handle* const handle = handle_of(get_first_instance(target, "Session"));
    if (!handle)
        return KOVA_STATUS_FAILURE;
    const Configuration answer = read_configuration(to, handle->session_handle);
    if (answer.step == ReadStep::probe)
        LOG_ERROR(" ioctl_get_sessionconfig_size failed.");
    if (answer.status != KOVA_STATUS_SUCCESS)
        return answer.status;

    const uint32_t timeout = answer.payload->response.extended_timeout;
    LOG_PLAIN(log_debug, " ETO is %d\n", timeout);
    const KOVA_status_t status = set_prop_val(target, "ETO", "%d", timeout);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, " set_prop_val for eto failed\n");
    return status;
}

KOVA_status_t set_eto_prop(node* target, const char* value, uint32_t session_handle)
{
    const Address to = iscsi_address(target);
    const Configuration answer = read_configuration(to, session_handle);
    if (answer.step == ReadStep::probe)
        LOG_PLAIN(log_error, " ioctl_get_sessionconfig_size failed\n");
    if (answer.status != KOVA_STATUS_SUCCESS)
        return answer.status;

    const auto& current = answer.payload->response;
    SET_SESSION_CONFIGURATION_PARAMS change{.request = {
                                                .session_handle = current.session_handle,
                                                .param_flags = session_config_extended_timeout,
                                                .extended_timeout = static_cast<uint32_t>(leading_number(value, 0)),
                                                .tmf_method = current.tmf_method,
                                                .btl_mapping = current.btl_mapping,
                                            }};
    std::ranges::copy(current.target_name, change.request.target_name);
    if (const KOVA_status_t status = ioctl_set_session_conf(to, change); status != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, " ioctl_set_session_conf1 failed\n");
        return with_reason(status, cannot_set_configuration);
    }

    const KOVA_status_t status = get_eto_prop(target);
    if (status != KOVA_STATUS_SUCCESS)
        LOG_PLAIN(log_error, " get_eto_prop1 failed\n");
    return status;
}

KOVA_status_t handle_Target_ETO(node* property, char* value, int operation)
{
    node* const target = property->parent;
    const bool reachable = !is_managed(iscsi_address(target));
    if (operation == op_set)
        return reachable ? set_in_every_session(target, value) : fail(eto_not_supported);

    // Without a session the value stands that the next login will apply.
    if (!reachable || get_first_instance(target, "Session"))
        if (const KOVA_status_t status = get_eto_prop(target); status != KOVA_STATUS_SUCCESS)
            return status;
    return publish_cached(property, value);
}
