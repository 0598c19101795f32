// The login options and their Authentication group: one table, of which the initiator, a SendTargets portal, a target
// and a session each have a variant. The initiator's fixed defaults follow at the end.
#pragma once

#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"
#include "kova-backend/hm_data/schema.h"

namespace schema {

struct LoginVariant {
    bool configurable; // false for a session, which only shows what it was opened with
    property_function* option_handler;
    property_function* authentication_handler;
    property_function* secret_and_name_handler; // of InitiatorSecret and TargetCHAPName
    const char* authentication_help;
};

inline constexpr LoginVariant initiator_variant{
    true, handle_initiator_loginoptions, handle_authentication_initiator_loginoptions,
    handle_authentication_initiator_loginoptions,
    "This group contains the configured connection authentication related login options for the iSCSI initiator node."};

inline constexpr LoginVariant portal_variant{
    true, handle_stploginoptions, handle_authentication_stploginoptions, handle_authentication_stploginoptions,
    "This group consists of the authentication options used to create a discovery session with the SendTarget Portal."};

inline constexpr LoginVariant target_variant{true, handle_target_loginoptions, handle_authentication_target_loginopts,
                                             handle_internal_property,
                                             "This group consists of the set of connection authentication related "
                                             "login options used to create an iSCSI session with the target."};

inline constexpr LoginVariant session_variant{false, handle_internal_property, handle_internal_property,
                                              handle_internal_property, target_variant.authentication_help};

inline constexpr char yes_no_help[] = "The valid values for this property are Yes or No. The default is Yes.";
inline constexpr char digest_help[] = "The valid values for this property are None or CRC32C. The default is None.";
inline constexpr char initial_r2t_help[] =
    "If set to Yes, the initiator has to wait for the target to solicit SCSI data before sending it. If set to No, it "
    "may send FirstBurstLength bytes unsolicited. The valid values for this property are Yes or No. The default is "
    "Yes.";
inline constexpr char immediate_data_help[] = "If set to Yes, the initiator may append unsolicited data to a command. "
                                              "The valid values for this property are Yes or No. The default is Yes.";
inline constexpr char header_digest_help[] = "If set to CRC32C, a digest protects the header of each PDU. The valid "
                                             "values for this property are None or CRC32C. The default is None.";
inline constexpr char data_digest_help[] = "If set to CRC32C, a digest protects the data segment of each PDU. The "
                                           "valid values for this property are None or CRC32C. The default is None.";

constexpr Child yes_no_option(const char* name, Access access, property_function* handler, const char* help)
{
    return list(name, access, {0, 3}, "Yes", "Yes,No", handler, help);
}

constexpr Child digest_option(const char* name, Access access, property_function* handler, const char* help)
{
    return list(name, access, {4, 6}, "None", "None,CRC32C", handler, help);
}

constexpr Child digest_level(const char* name, const LoginVariant& variant, const char* help)
{
    return only_if(variant.configurable,
                   list(name, settable, {9, 10}, "Prohibited", "Prohibited,Preferred", variant.option_handler, help));
}

inline constexpr Parameter configure_chap_params[] = {
    list_param("AuthenticationMethod", required, {4, 12}, "Mutual CHAP,One-Way CHAP",
               "The CHAP mode to configure. OEMPMDeleteCHAP returns to None."),
    string_param("InitiatorCHAPName", optional, {0, 256}, "The CHAP name for the mutual direction."),
    string_param("InitiatorSecret", optional, {0, 256},
                 "The CHAP secret for the mutual direction: 12 to 16 characters, or 0x followed by 24 to 32 "
                 "hexadecimal digits."),
    string_param("TargetCHAPName", required, {1, 256}, "The CHAP name that is sent to the target."),
    string_param("TargetSecret", required, {12, 34},
                 "The CHAP secret for the target direction: 12 to 16 characters, or 0x followed by 24 to 32 "
                 "hexadecimal digits."),
    list_param("CHAPParam", optional, {4, 11}, "Discouraged,Preferred,Required", "The CHAP level at login."),
};

template <const LoginVariant& variant>
inline constexpr Child authentication_rows[] = {
    list("AuthenticationMethod", read_only, {4, 12}, "None", "None,Mutual CHAP,One-Way CHAP",
         variant.authentication_handler,
         "With One-Way CHAP the target authenticates the initiator; with Mutual CHAP each authenticates the other. The "
         "valid values for this property are None, Mutual CHAP or One-Way CHAP. The default is None."),
    string("InitiatorCHAPName", read_only, {1, 256}, "", variant.authentication_handler,
           "This is the optional CHAP name for the mutual direction. It may be any name or sequence of digits."),
    string("InitiatorSecret", read_only, {12, 34}, "", variant.secret_and_name_handler,
           "This is the optional CHAP secret for the mutual direction. It has 12 to 16 characters, or is 0x followed "
           "by 24 to 32 hexadecimal digits."),
    string("TargetCHAPName", read_only, {1, 256}, "", variant.secret_and_name_handler,
           "This is the CHAP name that is sent to the target. It is required for One-Way and Mutual CHAP."),
    string("TargetSecret", read_only, {12, 34}, "", variant.authentication_handler,
           "This is the CHAP secret for the target direction. It is required for One-Way and Mutual CHAP. It has 12 to "
           "16 characters, or is 0x followed by 24 to 32 hexadecimal digits."),
    only_if(variant.configurable,
            list("CHAPParam", read_only, {4, 11}, "Prohibited", "Prohibited,Discouraged,Preferred,Required",
                 variant.authentication_handler,
                 "If set to Prohibited, a login never uses CHAP. Discouraged tries without CHAP first and then with "
                 "it, Preferred the other way round, and Required logs in only with CHAP. The valid values for this "
                 "property are Prohibited, Discouraged, Preferred or Required. The default is Prohibited.")),
    only_if(variant.configurable, command("ConfigureCHAP", do_ConfigureCHAP, configure_chap_params,
                                          "This command enables CHAP for iSCSI initiator.")),
    only_if(variant.configurable,
            command("DeleteCHAP", do_DeleteCHAP, "This command deletes CHAP for iSCSI initiator.")),
};

template <const LoginVariant& variant, Access access = variant.configurable ? settable : read_only>
inline constexpr Child login_option_rows[] = {
    yes_no_option("InitialR2T", read_only, variant.option_handler,
                  variant.configurable ? initial_r2t_help : yes_no_help),
    yes_no_option("ImmediateData", access, variant.option_handler,
                  variant.configurable ? immediate_data_help : yes_no_help),
    digest_option("HeaderDigest", access, variant.option_handler,
                  variant.configurable ? header_digest_help : digest_help),
    digest_option("DataDigest", access, variant.option_handler, variant.configurable ? data_digest_help : digest_help),
    digest_level(
        "HeaderParam", variant,
        "If set to Prohibited, every login goes without a header digest, whatever HeaderDigest says. If set to "
        "Preferred, which needs a HeaderDigest other than None, a login tries with the digest first and then without. "
        "The valid values for this property are Prohibited or Preferred. The default is Prohibited."),
    digest_level("DataParam", variant,
                 "If set to Prohibited, every login goes without a data digest, whatever DataDigest says. If set to "
                 "Preferred, which needs a DataDigest other than None, a login tries with the digest first and then "
                 "without. The valid values for this property are Prohibited or Preferred. The default is Prohibited."),
    fixed_group("Authentication", authentication_rows<variant>, variant.authentication_help),
};

constexpr Child default_number(const char* name, Bounds range, const char* value, const char* help)
{
    return integer(name, read_only, range, value, handle_internal_property, help);
}

inline constexpr Child default_login_options_rows[] = {
    yes_no_option("InitialR2T", read_only, handle_internal_property, initial_r2t_help),
    yes_no_option("ImmediateData", read_only, handle_internal_property, immediate_data_help),
    default_number(
        "MaxConnections", {1, 1}, "1",
        "This iSCSI login parameter indicates the number of connections allowed in one session. The default is 1."),
    default_number("MaxOutstandingR2T", {1, 255}, "1",
                   "This iSCSI login parameter indicates the number of outstanding R2Ts per task, each for up to "
                   "MaxBurstLength bytes. The default is 1."),
    default_number(
        "FirstBurstLength", {0, 8192}, "8192",
        "This iSCSI login parameter indicates the bytes of unsolicited data per command. The default is 8192."),
    default_number("MaxBurstLength", {0, 262144}, "262144",
                   "This iSCSI login parameter indicates the bytes of data in one burst. Larger amounts must be "
                   "solicited. The default is 262144."),
    default_number("DefaultTime2Wait", {0, 2}, "2",
                   "This iSCSI login parameter indicates the seconds to wait before reconnecting after a connection "
                   "drop. The default is 2."),
    default_number("DefaultTime2Retain", {0, 20}, "20",
                   "This iSCSI login parameter indicates the seconds after DefaultTime2Wait within which a connection "
                   "may be reassigned. The default is 20."),
    default_number("ErrorRecoveryLevel", {0, 255}, "0",
                   "This iSCSI login parameter indicates how errors are recovered from: 0 by restarting the session "
                   "only, 1 by reissuing commands, data or status, 2 by connection recovery. The default is 0."),
    default_number("DataPDUInOrder", {0, 1}, "1",
                   "This iSCSI login parameter indicates whether the data PDUs within a sequence arrive in order. The "
                   "default is 1."),
    default_number("DataSequenceInOrder", {0, 1}, "1",
                   "This iSCSI login parameter indicates whether sequences arrive in order. The default is 1."),
    digest_option("HeaderDigest", read_only, handle_internal_property, header_digest_help),
    digest_option("DataDigest", read_only, handle_internal_property, data_digest_help),
    default_number("MaxRecvDataSegmentLength", {0, 65536}, "65536",
                   "This iSCSI login parameter indicates the bytes that the initiator can receive in the data segment "
                   "of one PDU. The default is 65536."),
};

} // namespace schema
