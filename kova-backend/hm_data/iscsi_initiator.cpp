// The class of an iSCSI function's initiator port, and that of its SendTargets portals.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"
#include "kova-backend/hm_data/handlers/iscsi_sessions.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/hm_data/login_options.h"

namespace schema {
namespace {

constexpr Child initiator_name_rows[] = {
    string("InitiatoriSCSIName", settable, {1, 223}, "iqn.pm", handle_name_params,
           "The initiator's iSCSI qualified name, by which targets know it."),
    string("InitiatorAlias", settable, {0, 31}, "pm", handle_name_params, "A user-friendly alias of the initiator."),
};

constexpr Child qos_rows[] = {
    integer("MinBitsPerSecond", read_only, {0, 1000}, "0", handle_iscsi_bandwidth_softcap,
            "The minimum iSCSI throughput of the domain, in multiples of 100 Mbit/s. 0 means that no limit was set."),
    integer("MaxBitsPerSecond", read_only, {0, 1000}, "0", handle_iscsi_bandwidth_softcap,
            "The maximum iSCSI throughput of the domain, in multiples of 100 Mbit/s. 0 means no limit."),
    integer("MaxBytesPerSecond", settable, {0, 1280}, "0", handle_MaxBytesPerSecond,
            "The maximum iSCSI throughput, in multiples of 1 MB/s. 0 means no limit."),
    integer("MaxIosPerSecond", settable, {0, 250}, "0", handle_MaxIosPerSecond,
            "The maximum number of iSCSI I/O operations per second, in multiples of 1024. 0 means no limit."),
};

// The attributes and counters of the iSCSI MIB. Clients see the odd bounds and defaults, so they stay as they are.
constexpr Child statistics_rows[] = {
    string("NodeRoles", read_only, {1, 255}, "1", handle_NodeAttr_properties,
           "The role of this iSCSI node, which is an initiator."),
    integer("PortalCount", read_only, {1, 5}, "1", handle_NodeAttr_properties,
            "The number of portal rows associated with this iSCSI instance."),
    integer("NodeCount", read_only, {1, 5}, "1", handle_NodeAttr_properties,
            "The number of node rows associated with this iSCSI instance."),
    integer("SessionCount", read_only, {1, 5}, "1", handle_intrInstStat_properties,
            "The number of session rows associated with this iSCSI instance."),
    integer("SessionFailureCount", read_only, {1, 255}, "1", handle_intrInstStat_properties,
            "How often a session of this instance has failed."),
    string("LastSessionFailureType", read_only, {1, 255}, "1", handle_intrInstStat_properties,
           "The type of the last session failure."),
    string("LastSessionRmtNodeName", read_only, {1, 224}, "iqn.pm", handle_intrInstStat_properties,
           "The iSCSI name of the remote node of the last failed session."),
    string("SessionDigestErrors", read_only, {4, 0}, "4", handle_intrInstStat_properties,
           "The number of sessions that failed on a header or data digest error."),
    string("SessionConnectionTimeout", read_only, {4, 0}, "4", handle_intrInstStat_properties,
           "The number of sessions that failed because a sequence exceeded a time limit."),
    string("SessionFormatErrors", read_only, {4, 0}, "4", handle_intrInstStat_properties,
           "The number of sessions that failed on a PDU with a format error."),
    string("LoginFailures", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of failed logins from this initiator."),
    string("LastFailureTime", read_only, {0, 32}, "0", handle_intrLoginStat_properties,
           "The time stamp of the most recent failed login. 0 means that none has failed."),
    string("LastFailureType", read_only, {0, 0}, "0", handle_intrLoginStat_properties,
           "The failure type of the most recent failed login."),
    string("LastTgtFailureName", read_only, {1, 224}, "iqn.pm", handle_intrLoginStat_properties,
           "The name of the target that most recently failed a login."),
    string("LastTgtFailureAddr", read_only, {0, 0}, "0", handle_intrLoginStat_properties,
           "The address of the target that most recently failed a login."),
    string("LoginAcceptRsps", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of login responses that accepted the login."),
    string("LoginOtherFailRsps", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of login responses with a status that is not counted elsewhere."),
    string("LoginRedirectRsps", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of login responses of the status class Redirection."),
    string("LoginAuthFailRsps", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of login responses with status 0x201, authentication failed."),
    string("LoginAuthFails", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of logins that the initiator aborted because it failed to authenticate the target."),
    string("LoginNegoFails", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of logins that the initiator aborted because parameter negotiation failed."),
    string("LogoutNormals", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of logout commands sent with the reason code normal."),
    string("LogoutOthers", read_only, {4, 0}, "4", handle_intrLoginStat_properties,
           "The number of logout commands sent with any other reason."),
    string("PortRowStatus", read_only, {0, 3}, "2", handle_NodeAttr_properties, "The row status of the portal entry."),
    string("PortalRole", read_only, {1, 2}, "1", handle_NodeAttr_properties,
           "The role of the portal: target portal, initiator portal or both."),
    string("PortalProtocol", read_only, {1, 2}, "1", handle_NodeAttr_properties,
           "The transport protocol of the portal."),
    string("PortalTag", read_only, {1, 65535}, "1", handle_NodeAttr_properties,
           "The aggregation tag of the portal when it is used as an initiator."),
};

constexpr Parameter add_portal_params[] = {
    ip_address_param("IPAddress", required, {0, 0}, "The address of the SendTargets portal."),
    integer_param("PortNumber", required, {1024, 65535}, "The TCP port of the SendTargets portal."),
};

constexpr Parameter delete_portal_params[] = {
    integer_param("InstanceNumber", required, {0, 127},
                  "The instance number of the SendTargetPortal to delete. The text is converted to a number."),
};

constexpr Child discovery_rows[] = {
    list("DiscoverBootTargetThruDHCP", settable, {7, 8}, "Disabled", "Enabled,Disabled",
         handle_DiscoverBootTargetThruDHCP,
         "Whether boot targets that are configured at the DHCP server are discovered. Choosing Disabled removes a "
         "discovered boot target."),
    command("AddSendTargetPortal", do_AddSendTargetPortal, add_portal_params,
            "This command creates a SendTargets discovery portal for an address and port. Discovery is then started "
            "with that portal's OEMPMDiscoverTargets."),
    command("DeleteSendTargetPortal", do_DeleteSendTargetPortal, delete_portal_params,
            "This command deletes the SendTargets portal with the given instance number."),
    command("RefreshAvailableTargets", do_RefreshAvailableTargets,
            "This command scans for targets again and adds those that are newly discovered."),
};

constexpr Parameter add_target_params[] = {
    string_param(
        "TargetName", required, {6, 223},
        "The target's full iSCSI name. Adding a target does not log in: run OEMPMLogin on the target for that."),
    ip_address_param("IPAddress", required, {0, 0}, "The address of the target."),
    integer_param("PortNumber", optional, {1024, 65535}, "The TCP port of the target."),
    list_param("BootTarget", optional, {4, 5}, "True,False", "Whether the target is configured as a boot target."),
    list_param("BootTargetPriority", optional, {4, 9}, "Primary,Secondary,None", "The boot priority of the target."),
};

constexpr Parameter delete_target_params[] = {
    integer_param("InstanceNumber", required, {0, 256},
                  "The instance number of the Target to delete. The text is converted to a number."),
};

constexpr Child initiator_rows[] = {
    list("Enabled", settable, {4, 5}, "False", "False,True", handle_iSCSIPhysicalHBA_LogicalHBA_Enabled,
         "Whether iSCSI is enabled on the port. It cannot be disabled."),
    string("IfName", read_only, {1, 32}, "vmhba", handle_internal_property,
           "The interface (vmhba) name of the iSCSI port."),
    fixed_group("InitiatoriSCSIName", initiator_name_rows,
                "This group contains iSCSI name configuration details for the initiator node."),
    fixed_group("InitiatorDefaultLoginOptions", default_login_options_rows,
                "This group contains the default login options for the iSCSI initiator node."),
    fixed_group("InitiatorLoginOptions", login_option_rows<initiator_variant>,
                "This group contains the configured login options for the iSCSI initiator node."),
    fixed_group("iSCSIQoS", qos_rows, "This group contains the properties of QoS."),
    fixed_group("iSCSIStatistics", statistics_rows, "This group contains all the SNMP properties."),
    fixed_group("Discovery", discovery_rows,
                "This group stores the discovery parameters configured for the Initiator node.", group_Discovery),
    command("AddTarget", do_AddTarget, add_target_params,
            "This command adds a target to the initiator's list of targets, without logging in. Without a port number, "
            "port 3260 is used."),
    command("DeleteTarget", do_DeleteTarget, delete_target_params,
            "This command deletes a target that was added by hand."),
};

constexpr Parameter discover_targets_params[] = {
    string_param("TargetName", optional, {0, 255},
                 "The iSCSI name of the one target to ask the portal for. Without it, all targets are asked for."),
};

constexpr Child send_target_portal_rows[] = {
    fixed_group(
        "SendTargetPortalLoginOptions", login_option_rows<portal_variant>,
        "This group consists of the login options used to create a discovery session with the SendTarget Portal."),
    ip_address("IPAddress", read_only, {}, "0.0.0.0", handle_internal_property,
               "The IPv4 or IPv6 address of the portal."),
    integer("PortNumber", read_only, {1024, 65535}, "3260", handle_internal_property, "The TCP port of the portal."),
    string("PortMacAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "The MAC address of the iSCSI function on which the portal was added."),
    command("DiscoverTargets", do_DiscoverTargets, discover_targets_params,
            "Use this command to initiate discovery sessions. The discovery login goes to the address and port that "
            "were given to OEMPMAddSendTargetPortal. Each target found becomes a Target group of the LogicalHBA, and "
            "is logged in to with OEMPMLogin like a target added by hand."),
};

constexpr Class initiator_class{
    "LogicalHBA", 1, initiator_rows,
    "This group instance corresponds to a single port of a Veltrix controller functioning as an iSCSI initiator."};

constexpr Class send_target_portal_class{
    "SendTargetPortal", 128, send_target_portal_rows,
    "This group instance corresponds to a SendTarget Portal for discovering targets."};

} // namespace
} // namespace schema

node* initialize_LogicalHBA(node* parent, const Origin& origin)
{
    return build_instance(schema::initiator_class, parent, origin);
}

node* initialize_SendTargetPortal(node* parent, const Origin& origin)
{
    return build_instance(schema::send_target_portal_class, parent, origin);
}
