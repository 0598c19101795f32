// The attempts of one login: each combination of CHAP and digests that the levels of an option group allow.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/isid.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/login_record.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr char log_name[] = "KOVA_esx_login";

constexpr Reason authentication_failure{
    KOVA_STATUS_AUTHENTICATION_FAILURE,
    "Authentication failure. Please make sure your initiator is properly enabled for authentication at the target."};
constexpr Reason digest_mismatch{KOVA_STATUS_LOGIN_DIGEST_ERROR,
                                 "Failed to login due to mismatch in CRC Configuration."};
constexpr Reason login_failed{KOVA_STATUS_LOGIN_FAILED,
                              "Login command failed. Please check kova2d.log file for more information."};

// Whether to use a feature, in the order of trying.
using Choices = std::span<const bool>;
constexpr bool without[] = {false};
constexpr bool without_then_with[] = {false, true};
constexpr bool with_then_without[] = {true, false};
constexpr bool with[] = {true};

struct Level {
    const char* name;
    Choices choices;
};

constexpr Level chap_levels[] = {
    {"Prohibited", without},
    {"Discouraged", without_then_with},
    {"Preferred", with_then_without},
    {"Required", with},
};

struct Plan {
    node* option_group;
    Choices chap;
    Choices header_digest;
    Choices data_digest;

    size_t attempts() const { return chap.size() * header_digest.size() * data_digest.size(); }
    bool is_last(size_t attempt) const { return attempt + 1 == attempts(); }

    // The data digest changes fastest, and CHAP slowest.
    std::optional<MGMT_LOGIN_OPTIONS> options_of(size_t attempt) const
    {
        const bool use_data_digest = data_digest[attempt % data_digest.size()];
        const bool use_header_digest = header_digest[attempt / data_digest.size() % header_digest.size()];
        const bool use_chap = chap[attempt / data_digest.size() / header_digest.size()];

        MGMT_LOGIN_OPTIONS options = get_default_login_options();
        if (update_chap_details(option_group, options, use_chap) != KOVA_STATUS_SUCCESS ||
            update_header_digest_details(option_group, options, use_header_digest) != KOVA_STATUS_SUCCESS ||
            update_data_digest_details(option_group, options, use_data_digest) != KOVA_STATUS_SUCCESS)
            return std::nullopt;
        return options;
    }
};

Choices digest_choices(std::string_view level)
{
    return equal_caseless(level, "Preferred") ? Choices(with_then_without) : Choices(without);
}

std::optional<Plan> plan_attempts(node* option_group)
{
    const std::optional<Value> chap = read_property(find_group(option_group, authentication_group), "CHAPParam");
    const std::optional<Value> data = read_property(option_group, "DataParam");
    const std::optional<Value> header = read_property(option_group, "HeaderParam");
    if (!chap || !data || !header)
        return std::nullopt;
    for (const Level& level : chap_levels)
        if (equal_caseless(*chap, level.name))
            return Plan{option_group, level.choices, digest_choices(*header), digest_choices(*data)};
    return std::nullopt;
}

// A target's last refusal ends the login, and the log tells which target refused and why.
const Reason& log_refusal(const MGMT_LOGIN_REQUEST& request, const Reason& refusal)
{
    LOG_AS(log_name, log_error, "%s refused the login: %s", request.tgt_iscsi_name, refusal.message);
    return refusal;
}

// The answer takes the place of the request, so each attempt starts from a copy.
KOVA_status_t send_login(const Plan& plan, const MGMT_LOGIN_REQUEST& request, LOGIN_TARGET_PARAMS& login)
{
    login.request = request;
    const KOVA_status_t status = ioctl_login_target(iscsi_address(plan.option_group), login);
    LOG_AS(log_name, log_debug, "status of ioctl_login_target = %d", status);
    return status;
}

KOVA_status_t log_in_for_discovery(const Plan& plan, LOGIN_TARGET_PARAMS& login)
{
    static uint16_t next_qualifier = 0;

    MGMT_LOGIN_REQUEST request = login.request;
    request.session_flags |= session_flag_discovery | session_flag_not_persistent;
    for (size_t attempt = 0;; ++attempt) {
        const std::optional<MGMT_LOGIN_OPTIONS> options = plan.options_of(attempt);
        if (!options)
            return KOVA_STATUS_FAILURE;
        request.tgt_login_options = *options;
        request.isid_qualifier = next_qualifier++;

        const KOVA_status_t status = send_login(plan, request, login);
        const Reason* const refusal = negotiation_refusal(status);
        if (!refusal)
            return status;
        if (plan.is_last(attempt))
            return fail(log_refusal(request, *refusal));
    }
}

// A login to a target. Every attempt has a persistent login while it runs, and the one that succeeds keeps it.
class TargetAttempts {
public:
    TargetAttempts(const Plan& plan, const TargetLogin& login, const MGMT_LOGIN_REQUEST& request)
        : plan_(plan), login_(login), target_(plan.option_group->parent), request_(request)
    {
    }

    KOVA_status_t run(LOGIN_TARGET_PARAMS& answer)
    {
        for (size_t attempt = 0;; ++attempt) {
            if (const KOVA_status_t status = prepare(attempt); status != KOVA_STATUS_SUCCESS)
                return status;

            const KOVA_status_t status = send_login(plan_, request_, answer);
            if (status == KOVA_STATUS_SUCCESS) {
                login_.accepted_qualifier = request_.isid_qualifier;
                if (login_.reused_session && attempt > 0)
                    adopt_handles(answer);
                return status;
            }
            // Another login of the same key, such as another process's at the same time, has opened the session
            // since the qualifier was chosen: the registration is that session's.
            if (kova_last_status_code == KOVA_STATUS_SESSION_ALREADY_EXISTS) {
                login_.accepted_qualifier = request_.isid_qualifier;
                return KOVA_STATUS_SESSION_ALREADY_EXISTS;
            }

            withdraw(status);
            const Reason* const refusal = negotiation_refusal(status);
            if (!refusal)
                return fail(login_failed);
            if (plan_.is_last(attempt))
                return with_reason(status, log_refusal(request_, *refusal));
        }
    }

private:
    LoginKey key() const { return {login_.address, login_.port, request_.isid_qualifier, login_.initiator_name}; }

    KOVA_status_t register_login(const MGMT_LOGIN_OPTIONS& options, uint32_t eto = 0) const
    {
        return make_session_persistent(target_, key(), &options, login_.boot, eto);
    }

    // The session that the ETO is read from may have gone with the registration of the attempt before.
    uint32_t current_eto() const
    {
        const KeepLastStatus keep;
        const Value eto = read_property(target_, "ETO").value_or(cached_value(target_, "ETO"));
        return static_cast<uint32_t>(leading_number(eto));
    }

    KOVA_status_t prepare(size_t attempt)
    {
        const std::optional<MGMT_LOGIN_OPTIONS> options = plan_.options_of(attempt);
        if (!options)
            return KOVA_STATUS_FAILURE;

        if (attempt > 0) {
            const std::optional<uint16_t> qualifier =
                generate_isid_qualifier(target_, Destination{login_.address, login_.port});
            if (!qualifier)
                return KOVA_STATUS_FAILURE;
            request_.isid_qualifier = *qualifier;
            const uint32_t eto = current_eto();
            LOG_AS(log_name, log_debug, "isid = %d", request_.isid_qualifier);

            // For a reused session no other registration follows, so this one has the options that are tried next.
            const KOVA_status_t status =
                register_login(login_.reused_session ? *options : request_.tgt_login_options, eto);
            if (status != KOVA_STATUS_SUCCESS)
                return status;
        }
        request_.tgt_login_options = *options;
        return login_.reused_session ? KOVA_STATUS_SUCCESS : register_login(*options);
    }

    // A reused session keeps its registration when the target is not there, and when CHAP leaves no choice.
    void withdraw(KOVA_status_t result) const
    {
        const bool target_missing =
            result == KOVA_STATUS_DEST_HOST_UNREACHABLE || result == KOVA_STATUS_LOGIN_NOT_FOUND;
        if (target_missing)
            LOG_AS(log_name, log_debug, "Login failed for invalid Target..");
        if (!login_.reused_session || (!target_missing && plan_.chap.size() > 1))
            delete_persistent(target_, request_.tgt_iscsi_name, key());
    }

    // Under a new qualifier the firmware has opened another session than the one that the groups were built for.
    void adopt_handles(const LOGIN_TARGET_PARAMS& answer) const
    {
        if (node_handle* const session = handle_of(login_.reused_session))
            session->session_handle = answer.response.session_handle;
        if (node_handle* const connection = handle_of(get_first_instance(login_.reused_session, "Connection")))
            connection->connection_handle = answer.response.connection_handle;
    }

    const Plan& plan_;
    const TargetLogin& login_;
    node* target_;
    MGMT_LOGIN_REQUEST request_;
};

} // namespace

const Reason* negotiation_refusal(KOVA_status_t result)
{
    for (const Reason* reason : {&authentication_failure, &digest_mismatch})
        if (reason->code == result)
            return reason;
    return nullptr;
}

KOVA_status_t KOVA_esx_login(node* option_group, LOGIN_TARGET_PARAMS& login, const TargetLogin* target)
{
    const std::optional<Plan> plan = plan_attempts(option_group);
    if (!plan)
        return KOVA_STATUS_FAILURE;
    return target ? TargetAttempts(*plan, *target, login.request).run(login) : log_in_for_discovery(*plan, login);
}
