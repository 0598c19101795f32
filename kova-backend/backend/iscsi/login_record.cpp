#include "kova-backend/backend/iscsi/login_record.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/iscsi_records.h"

namespace {

constexpr char one_way_chap[] = "One-Way CHAP";
constexpr char mutual_chap[] = "Mutual CHAP";
constexpr char crc32c[] = "CRC32C";
constexpr std::string_view hex_prefix = "0x";

using Secret = decltype(MGMT_CHAP_FORMAT::intr_secret);

// The length of the secret in bytes. There is none when it does not fit, which a hand-edited record can bring about.
std::optional<uint16_t> pack_secret(const Value& text, Secret& field)
{
    const bool is_hexadecimal = starts_with_caseless(text, hex_prefix);
    const size_t length = is_hexadecimal ? (text.size() - hex_prefix.size()) / 2 : text.size();
    if (length > sizeof field)
        return std::nullopt;

    set_fixed_text(field, is_hexadecimal ? "" : text.view(), sizeof field);
    if (is_hexadecimal)
        convert_hex_to_bin(text.c_str() + hex_prefix.size(), 2 * length, reinterpret_cast<uint8_t*>(field));
    return static_cast<uint16_t>(length);
}

// The names and secrets are taken whatever the method says. A setting that cannot be read is none that a login may go
// without: taken for empty, it would log in without CHAP where CHAP is required.
KOVA_status_t take_chap(node* authentication, MGMT_AUTH_METHOD_FORMAT& auth)
{
    const std::optional<Value> method = read_property(authentication, "AuthenticationMethod");
    const std::optional<Value> initiator_name = read_property(authentication, "InitiatorCHAPName");
    const std::optional<Value> initiator_secret = read_property(authentication, "InitiatorSecret");
    const std::optional<Value> target_name = read_property(authentication, "TargetCHAPName");
    const std::optional<Value> target_secret = read_property(authentication, "TargetSecret");
    if (!method || !initiator_name || !initiator_secret || !target_name || !target_secret) {
        LOG_ERROR("Failed to read the CHAP settings of %s, so no login is tried with them.",
                  display_name(authentication->parent->parent).c_str());
        return KOVA_STATUS_FAILURE;
    }

    MGMT_CHAP_FORMAT& chap = auth.chap_srp_format.chap;
    if (equal_caseless(*method, one_way_chap) || equal_caseless(*method, mutual_chap))
        auth.auth_method_type = auth_method_chap;
    if (equal_caseless(*method, mutual_chap))
        chap.flags = chap_mutual;

    const std::optional<uint16_t> initiator_length = pack_secret(*initiator_secret, chap.intr_secret);
    const std::optional<uint16_t> target_length = pack_secret(*target_secret, chap.target_secret);
    if (!initiator_length || !target_length) {
        LOG_ERROR("A CHAP secret is longer than %zu bytes.", sizeof(Secret));
        return KOVA_STATUS_FAILURE;
    }

    set_fixed_text(chap.intr_chap_name, *initiator_name);
    set_fixed_text(chap.target_chap_name, *target_name);
    chap.intr_chap_name_length = static_cast<uint16_t>(initiator_name->size());
    chap.target_chap_name_length = static_cast<uint16_t>(target_name->size());
    chap.intr_secret_length = *initiator_length;
    chap.target_secret_length = *target_length;
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t take_flag(node* option_group, const char* name, uint8_t& flags, uint8_t bit)
{
    Value text;
    const KOVA_status_t status = internal_get_property(option_group, name, text.data());
    if (status == KOVA_STATUS_SUCCESS)
        flags = is_yes(text) ? flags | bit : flags & ~bit;
    return status;
}

KOVA_status_t take_session_flags(node* option_group, MGMT_SESSION_LOGIN_OPTIONS& session)
{
    const KOVA_status_t status = take_flag(option_group, "InitialR2T", session.flags, option_initial_r2t);
    if (status != KOVA_STATUS_SUCCESS)
        return status;
    LOG_PLAIN(log_debug, "ir2t = %d\n", session.flags & option_initial_r2t);
    return take_flag(option_group, "ImmediateData", session.flags, option_immediate_data);
}

KOVA_status_t take_digest(node* option_group, const char* name, bool use_digest, uint8_t& digest)
{
    if (!find_group(option_group, authentication_group))
        return KOVA_STATUS_FAILURE;

    Value text;
    const KOVA_status_t status =
        use_digest ? internal_get_property(option_group, name, text.data()) : KOVA_STATUS_SUCCESS;
    if (status == KOVA_STATUS_SUCCESS)
        digest = equal_caseless(text, crc32c) ? digest_crc32c : digest_none;
    return status;
}

const char* digest_text(uint8_t digest)
{
    return digest == digest_crc32c ? crc32c : "None";
}

// A method that has no name here leaves the property as it is.
KOVA_status_t show_method(node* group, const MGMT_AUTH_METHOD_FORMAT& auth)
{
    const uint32_t chap_kind = auth.chap_srp_format.chap.flags;
    if (auth.auth_method_type == auth_method_none)
        return set_cached(group, "AuthenticationMethod", "None");
    if (auth.auth_method_type == auth_method_chap && (chap_kind == chap_one_way || chap_kind == chap_mutual))
        return set_cached(group, "AuthenticationMethod", chap_kind == chap_mutual ? mutual_chap : one_way_chap);
    return KOVA_STATUS_SUCCESS;
}

} // namespace

MGMT_LOGIN_OPTIONS get_default_login_options()
{
    return {
        .sess_login_opts = {.flags = option_initial_r2t | option_immediate_data | option_data_pdu_in_order |
                                     option_data_sequence_in_order,
                            .first_burst_length = 8192,
                            .max_burst_length = 262144,
                            .max_connections = 1,
                            .max_outstanding_r2t = 1,
                            .default_time2wait = 2,
                            .default_time2retain = 20},
        .conn_login_opts = {.max_recv_datasegment_len_ini = 65536,
                            .max_recv_datasegment_len_tgt = 65536,
                            .tcp_window_size = 16000,
                            .auth_data = {.chap_srp_format = {{.intr_secret = {' '}, .target_secret = {' '}}}}},
    };
}

KOVA_status_t update_chap_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_chap)
{
    node* const authentication = find_group(option_group, authentication_group);
    if (!authentication ||
        (use_chap && take_chap(authentication, options.conn_login_opts.auth_data) != KOVA_STATUS_SUCCESS))
        return KOVA_STATUS_FAILURE;
    return take_session_flags(option_group, options.sess_login_opts);
}

KOVA_status_t update_header_digest_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_digest)
{
    return take_digest(option_group, "HeaderDigest", use_digest, options.conn_login_opts.header_digest);
}

KOVA_status_t update_data_digest_details(node* option_group, MGMT_LOGIN_OPTIONS& options, bool use_digest)
{
    return take_digest(option_group, "DataDigest", use_digest, options.conn_login_opts.data_digest);
}

KOVA_status_t get_login_options(node* option_group, MGMT_LOGIN_OPTIONS& options)
{
    node* const authentication = find_group(option_group, authentication_group);
    if (!authentication || take_chap(authentication, options.conn_login_opts.auth_data) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    KOVA_status_t status = update_data_digest_details(option_group, options, true);
    if (status == KOVA_STATUS_SUCCESS)
        status = update_header_digest_details(option_group, options, true);
    return status == KOVA_STATUS_SUCCESS ? take_session_flags(option_group, options.sess_login_opts) : status;
}

KOVA_status_t set_session_login_options(node* group, const MGMT_SESSION_LOGIN_OPTIONS& options)
{
    const bool initial_r2t = options.flags & option_initial_r2t;
    const bool immediate_data = options.flags & option_immediate_data;

    // The first burst is unsolicited data, of which there is none with these two settings.
    const Value first_burst = initial_r2t && !immediate_data ? "Irrelevant" : decimal(options.first_burst_length);
    return set_cached(group, {{"InitialR2T", yes_text(initial_r2t)},
                              {"ImmediateData", yes_text(immediate_data)},
                              {"DataPDUInOrder", yes_text(options.flags & option_data_pdu_in_order)},
                              {"DataSequenceInOrder", yes_text(options.flags & option_data_sequence_in_order)},
                              {"FirstBurstLength", first_burst},
                              {"MaxConnections", decimal(options.max_connections)},
                              {"MaxBurstLength", decimal(options.max_burst_length)},
                              {"MaxOutStandingR2T", decimal(options.max_outstanding_r2t)},
                              {"DefaultTime2Wait", decimal(options.default_time2wait)},
                              {"DefaultTime2Retain", decimal(options.default_time2retain)},
                              {"ErrorRecoveryLevel", decimal(options.error_recovery_level)}});
}

KOVA_status_t set_connection_login_options(node* group, const MGMT_CONN_LOGIN_OPTIONS& options)
{
    const KOVA_status_t status =
        set_cached(group, {{"HeaderDigest", digest_text(options.header_digest)},
                           {"DataDigest", digest_text(options.data_digest)},
                           {"MaxRecvDataSegmentLength", decimal(options.max_recv_datasegment_len_ini)},
                           {"TCPWindowSize", decimal(options.tcp_window_size)},
                           {"TCPMSS", decimal(options.tcp_mss)}});
    return show_method(group, options.auth_data) == KOVA_STATUS_SUCCESS ? status : KOVA_STATUS_FAILURE;
}

KOVA_status_t setup_initiator_target_loginopts(node* owner, const MGMT_CONN_LOGIN_OPTIONS& options)
{
    node* const group = find_group(owner, has_name(owner, "Target") ? "TargetLoginOptions" : "SessionLoginOptions");
    node* const authentication = find_group(group, authentication_group);
    const MGMT_CHAP_FORMAT& chap = options.auth_data.chap_srp_format.chap;
    if (show_method(authentication, options.auth_data) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return set_cached(group, {{"HeaderDigest", digest_text(options.header_digest)},
                              {"DataDigest", digest_text(options.data_digest)},
                              {"Authentication/InitiatorCHAPName", fixed_text(chap.intr_chap_name)},
                              {"Authentication/InitiatorSecret", fixed_text(chap.intr_secret)},
                              {"Authentication/TargetCHAPName", fixed_text(chap.target_chap_name)},
                              {"Authentication/TargetSecret", fixed_text(chap.target_secret)}});
}

void take_registered_options(RecordLine& record, const MGMT_LOGIN_OPTIONS& registered)
{
    const auto field = [](const char* name) { return target_file.field_of(*find_login_option(name)); };
    const MGMT_CONN_LOGIN_OPTIONS& connection = registered.conn_login_opts;
    const std::pair<const char*, uint8_t> digests[] = {{"HeaderDigest", connection.header_digest},
                                                       {"DataDigest", connection.data_digest}};
    for (const auto& [name, digest] : digests)
        if (digest == digest_none && !equal_caseless(record[field(name)], "None"))
            record.set(field(name), "None");

    // An attempt without CHAP leaves the credentials as they start, which taking any, even empty ones, changes.
    const MGMT_AUTH_METHOD_FORMAT untouched = get_default_login_options().conn_login_opts.auth_data;
    if (memcmp(&connection.auth_data, &untouched, sizeof untouched) != 0)
        return;
    record.set(field("AuthenticationMethod"), "None");
    for (const char* name : {"InitiatorCHAPName", "InitiatorSecret", "TargetCHAPName", "TargetSecret"})
        record.set(field(name), "");
}
