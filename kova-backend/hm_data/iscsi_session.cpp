// The classes of a session and of its one connection.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"
#include "kova-backend/hm_data/handlers/iscsi_sessions.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/hm_data/login_options.h"

namespace schema {
namespace {

constexpr Child statistics_rows[] = {
    integer("SessionDirection", read_only, {1, 2}, "1", handle_SsnAttr_properties,
            "1 is inbound, from an outside initiator to a target of this function. 2 is outbound, from this initiator "
            "to an outside target."),
    integer("CmdPdus", read_only, {1, 65536}, "0", handle_SsnAttr_properties,
            "The number of command PDUs sent on the session."),
    integer("RspPdus", read_only, {1, 65536}, "0", handle_SsnAttr_properties,
            "The number of response PDUs received on the session."),
    integer("TxDataOctetsHigh", read_only, {1, 2147483647}, "0", handle_SsnAttr_properties,
            "The number of data octets transmitted on the session."),
    integer("RxDataOctetsHigh", read_only, {1, 2147483647}, "0", handle_SsnAttr_properties,
            "The number of data octets received on the session."),
    integer("DigestErrors", read_only, {0, 65536}, "0", handle_SsnAttr_properties,
            "The number of PDUs received with a header or data digest error."),
    integer("CxnTimeoutErrors", read_only, {0, 65536}, "0", handle_SsnAttr_properties,
            "The number of the session's connections that were ended by a timeout."),
    string("SessionTargetAlias", read_only, {0, 30}, "", handle_SsnAttr_properties,
           "The target's alias as the session reports it."),
};

constexpr Child session_negotiated_rows[] = {
    list("InitialR2T", read_only, {0, 3}, "Yes", "Yes,No", handle_internal_property,
         "The negotiated InitialR2T: Yes or No."),
    list("ImmediateData", read_only, {0, 3}, "Yes", "Yes,No", handle_internal_property,
         "The negotiated ImmediateData: Yes or No."),
    integer("MaxConnections", read_only, {1, 1}, "1", handle_internal_property,
            "The negotiated number of connections allowed in the session."),
    integer("MaxOutstandingR2T", read_only, {1, 0}, "1", handle_internal_property,
            "The negotiated number of outstanding R2Ts per task."),
    string("FirstBurstLength", read_only, {0, 10}, "8192", handle_internal_property,
           "The negotiated bytes of unsolicited data per command. It reads Irrelevant when InitialR2T is Yes and "
           "ImmediateData is No."),
    integer("MaxBurstLength", read_only, {0, 262144}, "262144", handle_internal_property,
            "The negotiated bytes of data in one burst."),
    integer("DefaultTime2Wait", read_only, {0, 2}, "2", handle_internal_property,
            "The negotiated seconds to wait before reconnecting after a connection drop."),
    integer("DefaultTime2Retain", read_only, {0, 20}, "20", handle_internal_property,
            "The negotiated seconds after DefaultTime2Wait within which a connection may be reassigned."),
    integer("ErrorRecoveryLevel", read_only, {0, 0}, "0", handle_internal_property,
            "The negotiated error recovery level."),
    integer("DataPDUInOrder", read_only, {0, 1}, "1", handle_internal_property,
            "Whether data PDUs within a sequence arrive in order, as negotiated."),
    integer("DataSequenceInOrder", read_only, {0, 1}, "1", handle_internal_property,
            "Whether sequences arrive in order, as negotiated."),
};

constexpr Parameter configure_boot_target_params[] = {
    list_param("iSCSIBoot", required, {4, 5}, "False,True",
               "True makes the session a boot session, False a non-boot session."),
    list_param("BootTargetPriority", optional, {4, 9}, "Primary,Secondary,None", "The boot target priority."),
};

constexpr Child session_rows[] = {
    fixed_group("SessionLoginOptions", login_option_rows<session_variant>,
                "This group consists of the set of login options used to log into the target."),
    fixed_group("SessionNegotiatedLoginOptions", session_negotiated_rows,
                "This group stores the negotiated login options when the session was created."),
    fixed_group("iSCSISessionStatistics", statistics_rows,
                "This group instance corresponds to the SNMP properties under this particular session."),
    string("SessionTSIH", read_only, {0, 0}, "0", handle_session_properties,
           "The target session identifying handle, in decimal. 0 means that no session is assigned."),
    integer("ISIDQualifier", read_only, {0, 0}, "0", handle_session_properties,
            "The session's ISID qualifier, as four hexadecimal digits. It is unique over all sessions."),
    integer("ISID", read_only, {0, 0}, "0", handle_internal_property,
            "The session's 6-byte ISID, as twelve hexadecimal digits."),
    string("SessionInitiatorName", read_only, {1, 223}, "iqn.pm", handle_session_properties,
           "The initiator's iSCSI name in this session."),
    string("SessionStatus", read_only, {0, 32}, "Unknown", handle_session_properties,
           "The state of the session: Open, Closed, Login in Progress, a failed login or logout, In Recovery, Deleted "
           "or Unknown."),
    list("iSCSIBoot", settable, {4, 5}, "False", "False,True", handle_boot_session,
         "Whether the session is a boot session. A boot session cannot be logged out."),
    list("BootTargetPriority", read_only, {4, 9}, "None", "Primary,Secondary,None", handle_BootTargetPriority,
         "The boot target priority of a boot session. It reads N/A for any other session."),
    list("Persistent", read_only, {4, 5}, "False", "False,True", handle_session_properties,
         "Whether the firmware restores the session after a reboot."),
    command("ConfigureBootTarget", do_ConfigureBootTarget, configure_boot_target_params,
            "This command configures Boot target parameters iSCSIBoot and BootTargetPriority."),
};

constexpr Child connection_negotiated_rows[] = {
    list("AuthenticationMethod", read_only, {4, 12}, "None", "None,Mutual CHAP,One-Way CHAP", handle_internal_property,
         "The CHAP mode with which the connection logged in."),
    list("HeaderDigest", read_only, {4, 6}, "None", "None,CRC32C", handle_internal_property,
         "The header digest in use."),
    list("DataDigest", read_only, {4, 6}, "None", "None,CRC32C", handle_internal_property, "The data digest in use."),
    integer("MaxSendDataSegmentLength", read_only, {512, 16384}, "16384", handle_internal_property,
            "The largest data segment, in bytes, that the target accepts in one PDU."),
    integer("TCPMSS", read_only, {1436, 8248}, "1460", handle_internal_property,
            "The TCP maximum segment size of the connection: 1436 to 1460 bytes without jumbo frames, 8224 to 8248 "
            "with them."),
};

constexpr Child connection_rows[] = {
    fixed_group("ConnectionNegotiatedLoginOptions", connection_negotiated_rows,
                "This group consists of the negotiated connection login options."),
    integer("iSCSIConnectionID", read_only, {1, 32}, "1", handle_connection_properties,
            "The iSCSI connection identifier (CID)."),
    string("Status", read_only, {0, 32}, "Connection Status Unknown", handle_connection_properties,
           "The state of the connection."),
    integer("SourcePortNumber", read_only, {1024, 65535}, "1024", handle_connection_properties, "The local TCP port."),
    integer("DestinationPortNumber", read_only, {1024, 65535}, "1024", handle_connection_properties,
            "The target's TCP port."),
    ip_address("SourceIPAddress", read_only, {}, "0.0.0.0", handle_connection_properties, "The local address."),
    ip_address("DestinationIPAddress", read_only, {}, "0.0.0.0", handle_connection_properties,
               "The address of the target portal."),
    string("RedirectedDestinationPort", read_only, {0, 0}, "0", handle_connection_properties,
           "The TCP port to which the target redirected the connection."),
    string("RedirectedDestinationIPAddress", read_only, {0, 0}, "0", handle_connection_properties,
           "The address to which the target redirected the connection."),
};

constexpr Class session_class{"Session", max_sessions_shown, session_rows,
                              "This group instance corresponds to an active session with the target.", group_Session};

constexpr Class connection_class{"Connection", 1, connection_rows,
                                 "This group instance corresponds to a connection for a session."};

} // namespace
} // namespace schema

node* initialize_Session(node* parent, const Origin& origin)
{
    return build_instance(schema::session_class, parent, origin);
}

node* initialize_Connection(node* parent, const Origin& origin)
{
    return build_instance(schema::connection_class, parent, origin);
}
