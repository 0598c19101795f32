// The commands that set and clear the CHAP credentials of the initiator, a SendTargets portal or a target.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/option_groups.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"

namespace {

enum { slot_method, slot_initiator_name, slot_initiator_secret, slot_target_name, slot_target_secret, slot_level };

constexpr size_t min_secret_bytes = 12;
constexpr size_t max_secret_bytes = 16;
constexpr std::string_view hex_prefix = "0x";

constexpr Reason initiator_values_required{
    KOVA_STATUS_MUTUAL_CHAP,
    "InitiatorCHAPName and InitiatorSecret are required in case of Mutual CHAP authentication method. Either "
    "InitiatorCHAPName and InitiatorSecret are not provided or invalid values are given to them. Please provide valid "
    "values for InitiatorCHAPName and InitiatorSecret."};
constexpr Reason initiator_values_ignored{KOVA_STATUS_ONE_WAY_CHAP,
                                          "InitiatorCHAPName and InitiatorSecret are not required in case of One way "
                                          "CHAP authentication method. Ignoring the values."};
constexpr Reason same_secrets{KOVA_STATUS_SAME_CHAP_SECRET,
                              "Initiator CHAP secret is same as target CHAP secret. Please set a different initiator "
                              "CHAP secret from the target CHAP secret."};

KOVA_status_t check_secret(const char* parameter, std::string_view secret)
{
    const bool hexadecimal = starts_with_caseless(secret, hex_prefix);
    const std::string_view body = slice(secret, hexadecimal ? hex_prefix.size() : 0);
    const size_t per_byte = hexadecimal ? 2 : 1;

    const size_t least = min_secret_bytes * per_byte;
    const size_t most = max_secret_bytes * per_byte;
    if (body.size() < least || body.size() > most)
        return fail(KOVA_STATUS_INVALID_SIZE, "%s: Number of characters should be from %zu to %zu.", parameter, least,
                    most);
    if (hexadecimal && !std::ranges::all_of(body, is_hex_digit))
        return fail(KOVA_STATUS_INVALID_VALUE, "Invalid value. The valid values are 0-9, a-f and A-F.");
    if (body.size() % per_byte != 0)
        return fail(KOVA_STATUS_INVALID_VALUE, "Invalid value. Odd number of characters are not allowed.");
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t check_credentials(const Arguments& arguments, bool mutual)
{
    const bool has_name = arguments.given(slot_initiator_name);
    const bool has_secret = arguments.given(slot_initiator_secret);
    const std::string_view initiator_secret = arguments.text(slot_initiator_secret);
    const std::string_view target_secret = arguments.text(slot_target_secret);

    if (mutual && !(has_name && has_secret))
        return fail(initiator_values_required);
    if (check_secret("TargetSecret", target_secret) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (!mutual && (has_name || has_secret))
        succeed_with(initiator_values_ignored);
    if (mutual && check_secret("InitiatorSecret", initiator_secret) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return initiator_secret == target_secret ? fail(same_secrets) : KOVA_STATUS_SUCCESS;
}

// The values go in one rewrite, so that a failure cannot leave one set's name with another's secret.
KOVA_status_t change_values(node* authentication, OptionValues values)
{
    for (const NamedValue& value : values)
        if (check_record_field(value.text, FieldKind::text) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;

    const KOVA_status_t cached = set_cached(authentication, values);
    bool stored = false;
    const KOVA_status_t changed = change_login_options(authentication->parent, values, stored);
    return changed != KOVA_STATUS_SUCCESS ? changed : cached;
}

} // namespace

KOVA_status_t do_ConfigureCHAP(node* authentication, node* command, Params params)
{
    const Arguments arguments(command, params);
    const bool mutual = arguments.is(slot_method, "Mutual CHAP");
    if (check_credentials(arguments, mutual) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    return change_values(authentication, {{"CHAPParam", arguments.text(slot_level, "Prohibited")},
                                          {"AuthenticationMethod", arguments.text(slot_method)},
                                          {"TargetCHAPName", arguments.text(slot_target_name)},
                                          {"TargetSecret", arguments.text(slot_target_secret)},
                                          {"InitiatorCHAPName", mutual ? arguments.text(slot_initiator_name) : ""},
                                          {"InitiatorSecret", mutual ? arguments.text(slot_initiator_secret) : ""}});
}

KOVA_status_t do_DeleteCHAP(node* authentication, node*, Params)
{
    return change_values(authentication, {{"AuthenticationMethod", "None"},
                                          {"InitiatorCHAPName", ""},
                                          {"InitiatorSecret", ""},
                                          {"TargetCHAPName", ""},
                                          {"TargetSecret", ""},
                                          {"CHAPParam", "Prohibited"}});
}
