// The DCBX application TLVs of a port, and the class of one entry.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/dcb_rows.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/hm_data/port_classes.h"

namespace schema {
namespace {

constexpr char application_tlv_help[] =
    "The application TLV lets the DCB node announce upper layer protocols (L2, L3 or L4) with their priority map over "
    "the DCB link. One Application Protocol TLV can advertise several of them.";

constexpr char oui_help[] = "The OUI used in the DCBX protocol. The value used is 0x001b21.";
constexpr char priorities_help[] = "The bit map of the priorities that match this protocol ID.";
constexpr char selector_help[] = "The protocol type: 0 for Ethernet (FCoE), 1 for TCP (iSCSI).";
constexpr char protocol_help[] = "The two-byte protocol identifier: for selector 1 (iSCSI) the iSCSI TCP port number, "
                                 "and for selector 0 the FCoE ethertype 0x8906 or 0x8914.";

constexpr Parameter add_params[] = {
    integer_param("ProtocolSelector", required, {0, 1}, selector_help),
    integer_param("ProtocolID", required, {0, 99999}, protocol_help),
    string_param("PriorityBitMap", required, {1, 4}, priorities_help),
    string_param("OUI", optional, {1, 8}, oui_help),
};

constexpr Parameter delete_params[] = {
    integer_param("InstanceNumber", required, {0, 14}, "The instance number of the entry to delete."),
};

constexpr Feature application{
    .handler = handle_app_feature_vars,
    .starts_enabled = true,
    .initial_mode = "True",
    .advertise_help = "With \"yes\" the adapter advertises its application TLV settings and processes such TLVs from a "
                      "DCBX-enabled switch. With \"no\" it neither advertises nor processes them.",
    .enabled_help = "Whether the application TLV is enabled on the adapter.",
    .peer_enabled_help = "Whether the application TLV is enabled on the peer.",
    .willing_help = "Whether the adapter accepts application TLV settings sent by a DCBX-enabled switch. Otherwise "
                    "the administrator's settings apply locally.",
    .peer_willing_help = "Whether the peer accepts the adapter's application TLV settings.",
    .mode_help = "Whether the application TLV is in operation.",
    .synced_help = "Whether the TLV features are synced between the peers.",
};

template <Side side>
constexpr Child setting_rows[] = {
    application.advertise(side),
    application.enabled(side),
    application.error(side),
    application.willing(side),
    application.operational_mode(side),
    application.synced(side),
    only_if(side == Side::administrator, command("AddApplicationTLV", do_AddApplicationTLV, add_params,
                                                 "This command adds application TLV manually.")),
    only_if(side == Side::administrator,
            command("DeleteApplicationTLV", do_DeleteApplicationTLV, delete_params,
                    "This command deletes the Application TLV node for the given instance number.")),
};

constexpr Child application_tlvs_rows[] = {
    fixed_group("AdministratorTLVSetting", setting_rows<Side::administrator>, administrator_setting_help,
                group_AdministratorTLVSetting),
    fixed_group("PeerTLVSetting", setting_rows<Side::peer>, peer_setting_help, group_PeerTLVSetting),
    fixed_group("OperationalTLVSettings", setting_rows<Side::operational>,
                "The operational state of the application TLV settings.", group_OperationalTLVSettings),
};

template <Side side>
constexpr Child entry_rows[] = {
    string("OUI", read_only, {1, 8}, "0x001b21", handle_apptlv_feature_vars, oui_help),
    string("PriorityBitMap", access_on(side), {1, 4}, "0", handle_apptlv_feature_vars, priorities_help),
    integer("ProtocolID", read_only, {0, 99999}, "0", handle_apptlv_feature_vars,
            side == Side::administrator
                ? "The two-byte protocol identifier: for selector 1 (iSCSI) the iSCSI TCP port number, and for "
                  "selector 0 the FCoE ethertype 0x8906 or 0x8914, or the RoCE ethertype 0x8915."
                : protocol_help),
    integer("ProtocolSelector", read_only, {0, 1}, "0", handle_apptlv_feature_vars,
            side == Side::administrator ? "The protocol type: 0 for Ethernet (FCoE or RoCE), 1 for TCP (iSCSI)."
                                        : selector_help),
};

template <Side side>
constexpr Class entry_class{"ApplicationTLV", 15, entry_rows<side>, application_tlv_help};

} // namespace

constexpr Child application_tlvs_group[] = {
    fixed_group("ApplicationTLVGroups", application_tlvs_rows, application_tlv_help),
};

} // namespace schema

node* initialize_AdministratorTLVSetting_ApplicationTLV(node* parent, const Origin& origin)
{
    return build_instance(schema::entry_class<schema::Side::administrator>, parent, origin);
}

node* initialize_PeerTLVSetting_ApplicationTLV(node* parent, const Origin& origin)
{
    return build_instance(schema::entry_class<schema::Side::peer>, parent, origin);
}

node* initialize_OperationalTLVSettings_ApplicationTLV(node* parent, const Origin& origin)
{
    return build_instance(schema::entry_class<schema::Side::operational>, parent, origin);
}
