// The classes of a target, its portals and its LUNs.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"
#include "kova-backend/hm_data/handlers/iscsi_luns.h"
#include "kova-backend/hm_data/handlers/iscsi_sessions.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/hm_data/login_options.h"

namespace schema {
namespace {

constexpr Parameter login_params[] = {
    ip_address_param("IPAddress", optional, {}, "The address of the portal to log in through."),
    integer_param("PortNumber", optional, {1024, 65535}, "The TCP port of the portal."),
    string_param("SessionInitiatorName", optional, {1, 223}, "The initiator's iSCSI name for this session."),
    integer_param("ISIDQualifier", optional, {0, 65535}, "The ISID qualifier for this session."),
    list_param("BootTarget", optional, {4, 5}, "True,False", "Whether to make the session a boot session."),
    list_param("BootTargetPriority", optional, {4, 9}, "Primary,Secondary,None", "The boot target priority."),
};

constexpr Parameter delete_portal_params[] = {
    integer_param("InstanceNumber", optional, {0, 63},
                  "The instance number of the TargetPortal to delete. The text is converted to a number."),
};

constexpr Parameter add_portal_params[] = {
    ip_address_param("IPAddress", required, {}, "The address of the portal."),
    integer_param("PortNumber", optional, {1024, 65535}, "The TCP port of the portal."),
};

constexpr Parameter logout_params[] = {
    integer_param("InstanceNumber", optional, {0, 63},
                  "The instance number of the Session to log out. The text is converted to a number."),
};

constexpr Child target_rows[] = {
    fixed_group("TargetLoginOptions", login_option_rows<target_variant>,
                "This group consists of the set of login options used to log into the target."),
    string("TargetISCSIName", read_only, {6, 223}, "6", handle_internal_property, "The target's iSCSI name."),
    string("TargetAlias", read_only, {0, 0}, "", handle_TargetAlias,
           "The target's alias as its first session reports it. It is empty while the target has no session."),
    integer("ETO", settable, {0, 3600}, "30", handle_Target_ETO,
            "The extended timeout: the seconds for which the driver holds I/O back from failing after the target has "
            "stopped answering. It reads N/A where the function cannot report it."),
    list("TargetType", read_only, {6, 10}, "Static", "Static,Discovered", handle_target_type,
         "How the target became known. Static: added by hand, or listed by the firmware at start-up. Discovered: found "
         "by discovery or a refresh."),
    command("Login", do_Login, login_params,
            "This action allows the initiator to login to a target with its current set of login parameters. The first "
            "2 parameters will be defaulted to the values from the first instance of TargetPortal group. "
            "SessionInitiatorName overrides, for this session, the name inherited from InitiatoriSCSIName. "
            "ISIDQualifier overrides the qualifier that the firmware would assign."),
    command("DeleteTargetPortal", do_DeleteTargetPortal, delete_portal_params,
            "This command delete's respective TargetPortal with given instance number. A portal that has a session "
            "cannot be deleted."),
    command("AddTargetPortal", do_AddTargetPortal, add_portal_params,
            "This command Add's respective TargetPortal with given IPAddress and PortNumber."),
    command(
        "Logout", do_Logout, logout_params,
        "This command sends a logout on the session that InstanceNumber names. Boot sessions cannot be logged out."),
    command("ReScanLUNS", do_ReScanLUNS, "This command reports the LUNs on the system."),
};

constexpr Child portal_rows[] = {
    ip_address("TargetIPAddress", read_only, {}, "0.0.0.0", handle_internal_property,
               "The IPv4 or IPv6 address of the portal."),
    integer("TargetPortNumber", read_only, {1, 65535}, "1036", handle_internal_property, "The TCP port of the portal."),
    integer("PortalGroupTag", read_only, {0, 255}, "0", handle_internal_property,
            "The target portal group tag. It is 0 for a portal that comes from a stored record or from a command."),
};

constexpr Parameter scsi_write_params[] = {
    integer_param("StartBlockAddress", required, {0, 65535}, "The first block address of the transfer."),
    integer_param("Count", required, {1, 65535}, "The number of blocks to transfer."),
};

constexpr Child lun_rows[] = {
    string("LUNNumber", read_only, {0, 0}, "0", handle_LUNNumber, "The logical unit number, in hexadecimal."),
    integer("LUNSize", read_only, {0, 0}, "0", handle_lun_block_size, "The capacity of the unit, from READ CAPACITY."),
    integer("BlockSize", read_only, {0, 0}, "0", handle_lun_block_size,
            "The block size of the unit in bytes, from READ CAPACITY."),
    string("DeviceVendorName", read_only, {0, 0}, "0", handle_StdInquiry_properties,
           "The vendor identification from the standard INQUIRY data."),
    integer("DeviceModelNumber", read_only, {0, 0}, "0", handle_StdInquiry_properties,
            "The product identification from the standard INQUIRY data."),
    string(
        "LUNName", read_only, {5, 225}, "0", handle_internal_property,
        "The host's device name for the unit: vmhba followed by bus number, target ID and LUN, separated by colons."),
    string("LUNSerialNumber", read_only, {0, 255}, "0", handle_StdInquiry_properties,
           "The serial number from the unit serial number page."),
    string("LUNType", read_only, {0, 0}, "0", handle_StdInquiry_properties,
           "The device type from the standard INQUIRY data."),
    list("BootLUN", settable, {4, 5}, "False", "True,False", handle_BootLUN,
         "Selects this unit as the boot LUN of the boot target. It reads True when the firmware's boot LUN is this "
         "unit."),
    command("StdInquiry", do_StdInquiry,
            "This command issues Standard inquiry on the selected LUN instance and reports the status back to the "
            "application."),
    command(
        "SCSIWrite", do_SCSIWrite, scsi_write_params,
        "This command issues SCSI WRITE commands to the LUN (device) and reports the status back to the application."),
};

constexpr Class target_class{
    "Target", 256, target_rows,
    "This group represents the information about the targets that are available in the network.", group_Target};

constexpr Class portal_class{
    "TargetPortal", 64, portal_rows,
    "This group instance corresponds to a portal of the target identified by its IP address and port number."};

constexpr Class lun_class{"LUN", 256, lun_rows,
                          "This group instance corresponds to a LUN available behind this target.", group_LUN};

} // namespace
} // namespace schema

node* initialize_Target(node* parent, const Origin& origin)
{
    return build_instance(schema::target_class, parent, origin);
}

node* initialize_TargetPortal(node* parent, const Origin& origin)
{
    return build_instance(schema::portal_class, parent, origin);
}

node* initialize_LUN(node* parent, const Origin& origin)
{
    return build_instance(schema::lun_class, parent, origin);
}
