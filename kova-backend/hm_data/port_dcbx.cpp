// A port's DCBX group: the protocol's state and counters, priority flow control and congestion notification.
#include "kova-backend/hm_data/dcb_rows.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/port_groups.h"

namespace schema {
namespace {

constexpr Child port_variable_rows[] = {
    integer("OperatingVersion", read_only, {0, 3}, "0", handle_dcbx_port_vars,
            "The DCBX version in operation. The system works at the highest version that both link partners support. "
            "The default is 0."),
    integer("MaxVersion", read_only, {0, 3}, "0", handle_dcbx_port_vars,
            "The highest DCBX version that the system supports, currently 0."),
    list("DCBXState", settable, {7, 8}, "Enabled", "Enabled,Disabled", handle_DCBXState,
         "Whether DCBX is enabled or disabled on this port."),
    list("DCBXMode", settable, {3, 9}, "Auto-IEEE", "CEE,CIN,Auto-CEE,Auto-IEEE", handle_DCBXMode,
         "The DCBX exchange between the Veltrix adapter and a DCBX-enabled switch: by the CIN standard, by the "
         "CEE standard, Auto-CEE or Auto-IEEE. The default is Auto-IEEE."),
    counter_row("SequenceNumber", handle_dcbx_port_vars, "The DCBX sequence number."),
    counter_row("AckNumber", handle_dcbx_port_vars, "The DCBX acknowledgement number."),
    counter_row("PeerSequenceNumber", handle_dcbx_port_vars, "The peer's sequence number."),
    counter_row("PeerAckNumber", handle_dcbx_port_vars, "The peer's acknowledgement number."),
    counter_row("PFCFeatureSequenceNumber", handle_dcbx_port_vars, "The sequence number of the PFC feature."),
    counter_row("PGFeatureSequenceNumber", handle_dcbx_port_vars, "The sequence number of the PG feature."),
    counter_row("AppFeatureSequenceNumber", handle_dcbx_port_vars, "The sequence number of the application feature."),
};

// The firmware counts TLVs only for LLDP.
constexpr Child statistics_rows[] = {
    counter_row("TxPacketCount", handle_dcbx_stats_props, "The number of DCBX frames sent."),
    counter_row("RxPacketCount", handle_dcbx_stats_props, "The number of DCBX frames received."),
    counter_row("UnrecognizedTLVs", handle_internal_property, "The number of unrecognized DCBX TLVs."),
    counter_row("NumPacketsDropped", handle_dcbx_stats_props, "The number of frames dropped."),
    counter_row("OrganizationalTLVCount", handle_internal_property, "The number of other organizational TLVs."),
};

constexpr Feature pfc{
    .handler = handle_pfc_feature_vars,
    .starts_enabled = false,
    .initial_mode = "True",
    .advertise_help = "With \"yes\" the adapter advertises its PFC value (enabled or disabled) and processes PFC "
                      "application TLVs from a DCBX-enabled switch. With \"no\" the TLV is not advertised, and such "
                      "TLVs are ignored when they are received.",
    .enabled_help = "Whether the PFC feature is to be enabled on the adapter.",
    .peer_enabled_help = "Whether PFC is enabled on the peer.",
    .willing_help = "Whether the adapter accepts PFC settings sent by a DCBX-enabled switch.",
    .peer_willing_help = "Whether the peer accepts PFC settings from the adapter.",
    .mode_help = "Whether PFC is in operation on the adapter.",
    .synced_help = "Whether the PFC settings are synced between the peers.",
};

template <Side side>
constexpr Child pfc_setting_rows[] = {
    pfc.advertise(side),
    pfc.enabled(side),
    pfc.error(side),
    pfc.operational_mode(side),
    string("PriorityBitMap", access_on(side), {1, 4}, "0", pfc.handler,
           "The bit map of the priorities that are enabled for PFC in this setting. Priorities 0 to 7 are supported. "
           "Bit 0 stands for priority 0, bit 1 for priority 1 and so on, so the map is 0xFF when all 8 priorities are "
           "enabled for PFC."),
    pfc.willing(side),
    pfc.synced(side),
};

constexpr Child pfc_rows[] = {
    fixed_group("AdministratorPFCSetting", pfc_setting_rows<Side::administrator>, administrator_setting_help),
    fixed_group("PeerPFCSetting", pfc_setting_rows<Side::peer>, peer_setting_help),
    fixed_group("OperationalPFCSettings", pfc_setting_rows<Side::operational>,
                "This group corresponds to the operational state of the PFC settings."),
};

constexpr Feature qcn{
    .handler = handle_update_qcn_props,
    .starts_enabled = false,
    .initial_mode = "N/A",
    .advertise_help = "Whether the adapter advertises its QCN value (enabled or disabled).",
    .enabled_help = "Whether the QCN feature is to be enabled on the adapter.",
    .peer_enabled_help = "Whether QCN is enabled on the peer.",
    .willing_help = "Whether the adapter accepts QCN settings sent by a DCBX-enabled switch.",
    .peer_willing_help = "Whether the peer accepts QCN settings from the adapter.",
    .mode_help = "Whether QCN is in operation on the adapter.",
    .synced_help = "Whether the QCN settings are synced between the peers.",
};

template <Side side>
constexpr Child qcn_setting_rows[] = {
    qcn.advertise(side),
    qcn.enabled(side),
    qcn.error(side),
    qcn.operational_mode(side),
    string("CNPVBitMap", read_only, {1, 4}, "0", qcn.handler,
           "The congestion notification priority values (CNPV) of this QCN setting. Bit n set enables CNPV for "
           "priority n. It should equal the RoCE priority."),
    qcn.willing(side),
    qcn.synced(side),
    only_if(side != Side::administrator,
            string("ReadyBitMap", read_only, {1, 4}, "0", qcn.handler,
                   "The congestion notification domain (CND) priorities of this QCN setting. Bit n set means that "
                   "priority n is available for QCN.")),
};

constexpr Child qcn_rows[] = {
    fixed_group("AdministratorQCNSetting", qcn_setting_rows<Side::administrator>, administrator_setting_help),
    fixed_group("PeerQCNSetting", qcn_setting_rows<Side::peer>, peer_setting_help),
    fixed_group("OperationalQCNSettings", qcn_setting_rows<Side::operational>,
                "This group corresponds to the operational state of the QCN Settings."),
};

constexpr Child dcbx_rows[] = {
    fixed_group("DCBXPortVars", port_variable_rows, "This group corresponds to the DCBX Port Variables."),
    fixed_group("DCBXStatistics", statistics_rows, "This group contains the DCBX statistics properties."),
    fixed_group("PFC", pfc_rows,
                "Priority flow control gives no-drop delivery to certain traffic classes, while the other classes on "
                "the converged link keep the existing LAN behavior."),
    including(priority_groups_group),
    including(application_tlvs_group),
    fixed_group("QCN", qcn_rows,
                "QCN is the congestion notification protocol of IEEE 802.1Qau for virtual bridged LANs: a source of "
                "congestion in a layer 2 subnet is found early and told to slow down. Unlike pause frames (IEEE "
                "802.3x) and priority pause frames (IEEE 802.1Qbb), which act link to link, QCN works end to end "
                "across the layer 2 subnet, and needs every network entity in it to be QCN aware."),
};

} // namespace

constexpr Child dcbx_group[] = {
    fixed_group("DCBX", dcbx_rows,
                "DCBX is the data center discovery and capability exchange protocol, which DCB devices use to "
                "exchange their configuration with directly connected peers."),
};

} // namespace schema
