// The class of a physical port: its state, link, speed, beacon and flow control.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/ports.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"
#include "kova-backend/hm_data/port_classes.h"
#include "kova-backend/hm_data/port_groups.h"

namespace schema {
namespace {

constexpr char speed_modes[] = "Force,Auto-Negotiate,Default";

constexpr Parameter beacon_params[] = {
    integer_param("BeaconDuration", optional, {0, 255},
                  "The number of seconds for which the port's LEDs blink the beacon pattern."),
    integer_param("StatusDuration", optional, {0, 255},
                  "The number of seconds for which the activity and link LEDs show the normal activity and link "
                  "status."),
    list_param("BeaconState", required, {7, 8}, "Enabled,Disabled",
               "Enables or disables beaconing. The default is Disabled."),
};

constexpr Parameter port_speed_params[] = {
    list_param("Speed", optional, {3, 15},
               "10Mb,100Mb,1Gb,10Gb,10Gb/1Gb,10Gb/1Gb/100Mb,1Gb/100Mb,1Gb/100Mb/10Mb,100Mb/10Mb,40Gb,40Gb/10Gb,"
               "40Gb/1Gb,40Gb/10Gb/1Gb,20Gb,20Gb/1Gb,20Gb/10Gb,20Gb/10Gb/1Gb",
               "The link speed, which is optional when Mode is Default. The port modules support these combinations. "
               "Force 10Gb: KX4_10GB_TYPE, SFP_PLUS_10GB_TYPE. "
               "Force 1Gb: KR_10GB_TYPE, KX4_10GB_TYPE, SFP_PLUS_10GB_TYPE. "
               "Force 100Mb or 10Mb: 1Gb port modules. "
               "Auto-Negotiate 10Gb or 10Gb/1Gb: KR_10GB_TYPE, KX4_10GB_TYPE, BASET_10GB_TYPE. "
               "Auto-Negotiate 1Gb: KR_10GB_TYPE, KX4_10GB_TYPE, BASET_10GB_TYPE, 1Gb port modules. "
               "Auto-Negotiate 100Mb or 1Gb/100Mb: BASET_10GB_TYPE, 1Gb port modules. "
               "Auto-Negotiate 10Gb/1Gb/100Mb: BASET_10GB_TYPE. "
               "Auto-Negotiate 10Mb, 1Gb/100Mb/10Mb or 100Mb/10Mb: 1Gb port modules."),
    list_param("Mode", required, {5, 15}, speed_modes,
               "The speed mode. With Default the speed is the default that is programmed in the SEEPROM."),
    integer_param("DACCableLength", optional, {0, 10},
                  "The length of a DAC cable in meters. It is valid only when InterfaceType is SFP_PLUS_10GB_TYPE and "
                  "Mode is Force."),
};

constexpr Parameter transceiver_params[] = {
    list_param("WireAddress", required, {2, 2}, "A0,A2",
               "The 2-wire address of the transceiver page to read, of 128 bytes. A0 holds the identification and "
               "connector details of every SFF-compliant transceiver, and A2 the alarm and warning thresholds and "
               "vendor-specific data. A QSFP+ module has 256 bytes at A0. See SFF-8472 for the content."),
};

constexpr char phy_type_help[] =
    "This property indicates PHY Type. And supported PHY Types are "
    "0x0 = XAUI,"
    "0x1 = AEL_2020(Aeluris/Netlogic),"
    "0x2 = HVRN_PRE1(Ferrow pre-production board - needs a workaround for Xaui internal clock),"
    "0x3 = HVRN_PRD2(Ferrow production board),"
    "0x4 = SOLARFLARE(Corvel recommended),"
    "0x5 = AMCC_QT2025(AMCC PHY),"
    "0x6 = AMCC_QT2225(AMCC PHY),"
    "0x7 = HVRN_LOM(Halvorn Phy used by QS LOM),"
    "0x8 = TW3_INTERNAL_10GB(Internal 10GbPHY in TW3),"
    "0x9 = TW3_INTERNAL_1GB(Internal 1Gb PHY in TW3),"
    "0xA = TN_2022(Teranetics dual port 65nm PHY),"
    "0xB = MARVELL_88E1340(Marvel 1G PHY),"
    "0xC = MARVELL_88E1322(Marvel 1G PHY),"
    "0xD = TN_8022(Teranetics dual port 40nm PHY),"
    "0xE = MARVELL_88E1145(Marvel 1G PHY),"
    "0x10 = HVRN_1G(Halvorn 1G PHY),"
    "0x11 = HVRN_10GT(Halvorn 10GBaseT PHY),"
    "0x12 = AQUANTIA_1103(Aquantia 10GBaseT PHY),"
    "0x13 = MARVEL_88E1514(Marvel 1G SGMII PHY),"
    "0x20 = PHY_TYPE_INTERNAL(Internal controller PHY),"
    "0xFF = PHY_TYPE_NOT_SUPPORTED(PHY not available on this board).";

constexpr Child supported_speeds(const char* name, const char* help)
{
    return list(name, read_only, {3, 10}, "0", "0,10Mb,100Mb,1Gb,10Gb", handle_internal_property, help);
}

constexpr Child flow_control(const char* name, const char* help)
{
    return list(name, settable, {7, 8}, "N/A", "Enabled,Disabled", handle_flow_control_properties, help);
}

constexpr Child port_children[] = {
    integer("PortNumber", read_only, {0, 3}, "0", handle_internal_property,
            "The number of the controller's port that this group stands for."),
    string("PortName", read_only, {1, 1}, "0", handle_internal_property, "The name of the port."),
    list("PortState", settable, {7, 8}, "Enabled", "Enabled,Disabled", handle_PortState,
         "Whether the port is enabled. A disabled port shows its link as down, whatever the real state of the link."),
    list("PhysicalLinkStatus", read_only, {2, 7}, "Unknown", "Up,Down,Unknown", handle_PhysicalLinkStatus,
         "Whether the link is up or down."),
    integer("PHYType", read_only, {0, 255}, "0x0", handle_PHYType, phy_type_help),
    string("InterfaceType", read_only, {2, 26}, "Unknown", handle_internal_property,
           "The interface type of the PHY. Valid values are CX4_10GB_TYPE, XFP_10GB_TYPE, SFP_1GB_TYPE, "
           "SFP_PLUS_10GB_TYPE, KR_10GB_TYPE, KX4_10GB_TYPE, BASET_10GB_TYPE, BASET_1000_TYPE, BASEX_1000_TYPE and "
           "SGMII_TYPE."),
    list("BeaconState", read_only, {7, 13}, "Disabled", "Enabled,Disabled,Not Supported", handle_BeaconState,
         "Whether beaconing is on. The activity and link LEDs of the port then blink in unison, so that the port can "
         "be found in the system."),
    string("TXThrottle", settable, {1, 2}, "2", handle_TXThrottle,
           "The reaction time to incoming PFC pause frames, that is, how soon FCoE traffic stops after a PFC pause: "
           "1 is slow and 2 is fast."),
    including(port_channels_group),
    including(base_t_group),
    string("FCoEWWPN", read_only, {0, 16}, "0", handle_FCoEWWPN, "The FCoE world wide port name of the port."),
    list("Mode", read_only, {5, 15}, "Default", speed_modes, handle_get_link_speed_properties,
         "The speed mode that is set. With Default the speed is the default that is programmed in the adapter's "
         "SEEPROM. It is N/A on TW2 adapters."),
    list("ConfiguredSpeed", read_only, {3, 20}, "0",
         "All Supported Speeds,10Mb,100Mb,1Gb,10Gb,10Gb/1Gb,10Gb/1Gb/100Mb,1Gb/100Mb,1Gb/100Mb/10Mb,100Mb/10Mb,40Gb",
         handle_get_link_speed_properties,
         "The speed that SetPortSpeed applied. 0 means All Supported Speeds. It is N/A on TW2 adapters."),
    string("DACCableLength", read_only, {0, 10}, "0", handle_get_link_speed_properties,
           "The length of the DAC cable in meters. It is N/A on TW2 adapters."),
    supported_speeds("ANSpeedsSupported", "The speeds at which auto-negotiation is supported, alone or combined. 0 "
                                          "means that this PHY does not support the mode."),
    supported_speeds("ForceSpeedsSupported", "The speeds that can be forced, exactly one at a time. 0 means that this "
                                             "PHY does not support the mode."),
    flow_control("TxFlowControl", "Whether the port sends flow-control messages."),
    flow_control("RxFlowControl", "Whether the port responds to flow-control messages."),
    list("FCoELinkSpeed", read_only, {3, 13}, "0 (Link Down)",
         "0 (Link Down),less than 1Mb,less than 1Gb,1Gb,10Gb,20Gb,25Gb,40Gb,100Gb", handle_FCoELinkSpeed,
         "The link speed of the FCoE function."),
    command("Beacon", do_Beacon, beacon_params,
            "Enables or disables beaconing, which identifies this port. On TW3 adapters only one port of a controller "
            "may beacon at a time: while one does, a request for another fails with the status \"action already in "
            "progress\"."),
    command("SetPortSpeed", do_SetPortSpeed, port_speed_params,
            "Sets the link speed of the port. This command is supported on TW3 only."),
    command("DumpTransceiverData", do_DumpTransceiverData, transceiver_params, "Dump Transceiver register value."),
    command("ErasePortandDiscoveryConfiguration", do_ErasePortandDiscoveryConfiguration,
            "Resets the port and discovery configuration of this port of the Veltrix controller to the factory "
            "defaults: DCBX, LLDP and the parameters that an administrator can configure. All port and discovery "
            "settings that a user made for the port are lost. A reboot is needed for the change to take effect."),
    including(lldp_group),
    including(dcbx_group),
};

constexpr Class port{"PortDiscoveryAndConfiguration", 4, port_children,
                     "This group allows per-port LLDP, DCBX, ICDSconfiguration and Beaconing."};

} // namespace
} // namespace schema

node* initialize_PortDiscoveryAndConfiguration(node* parent, const Origin& origin)
{
    return build_instance(schema::port, parent, origin);
}
