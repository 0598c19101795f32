// A port's LLDP group: what the port and its peer advertise, and the frame counters.
#include "kova-backend/hm_data/dcb_rows.h"
#include "kova-backend/hm_data/handlers/dcb.h"
#include "kova-backend/hm_data/port_groups.h"

namespace schema {
namespace {

constexpr Child lldp_switch(const char* name, const char* help)
{
    return list(name, settable, {7, 8}, "Enabled", "Enabled,Disabled", handle_LLDP_properties, help);
}

constexpr Child advertised_text(const char* name, const char* help)
{
    return string(name, read_only, {0, 255}, "Unknown", handle_LLDP_properties, help);
}

constexpr Child advertised_kind(const char* name, Bounds length, const char* values, const char* help)
{
    return list(name, read_only, length, "Unknown", values, handle_LLDP_properties, help);
}

template <bool local>
constexpr Child advertised_rows[] = {
    advertised_text("ChassisId", local ? "The local LLDP chassis ID." : "The peer's LLDP chassis ID."),
    advertised_kind("ChassisType", {7, 17},
                    "Chasis Component,Interface Alias,Port Component,MAC Address,Network Address,Interface Name,"
                    "Locally Assigned,Unknown",
                    local ? "The subtype of the local LLDP chassis ID." : "The subtype of the peer's LLDP chassis ID."),
    advertised_text("PortId", local ? "The local LLDP port ID." : "The peer's LLDP port ID."),
    advertised_kind("PortType", {7, 16},
                    "Interface Alias,Port Component,MAC Address,Network Address,Interface Name,Agent Circuit Id,"
                    "Locally Assigned,Unknown",
                    local ? "The subtype of the local LLDP port ID." : "The subtype of the peer's LLDP port ID."),
    advertised_text("PortDescription",
                    local ? "The local LLDP port description." : "The peer's LLDP port description."),
    advertised_text("SystemName", local ? "The local LLDP system name." : "The peer's LLDP system name."),
    advertised_text("SystemDescription",
                    local ? "The local LLDP system description." : "The peer's LLDP system description."),
    advertised_kind("SystemCapabilities", {4, 9}, "Other,Repeater,Bridge,WLAN,Router,Telephone,Docsis,Station,Unknown",
                    local ? "The local LLDP system capabilities." : "The peer's LLDP system capabilities."),
    integer("TTL", read_only, {0, 255}, "0", handle_LLDP_properties,
            local ? "The local LLDP time to live." : "The peer's LLDP time to live."),
};

constexpr Child local_rows[] = {
    lldp_switch("TxState", "Whether LLDP TLVs may be transmitted. This option may be \"enabled\" or \"disabled\"."),
    lldp_switch("RxState", "Whether LLDP TLVs may be received. This option may be \"enabled\" or \"disabled\"."),
    lldp_switch("PortDescriptionTLV", "Whether the port description TLV is transmitted while TxState is enabled. This "
                                      "option may be \"enabled\" or \"disabled\"."),
    lldp_switch("SystemDescriptionTLV", "Whether the system description TLV is transmitted while TxState is enabled. "
                                        "This option may be \"enabled\" or \"disabled\"."),
    lldp_switch("SystemNameTLV", "Whether the system name TLV is transmitted while TxState is enabled. This option "
                                 "may be \"enabled\" or \"disabled\"."),
    lldp_switch("SystemCapabilitiesTLV", "Whether the system capabilities TLV is transmitted while TxState is "
                                         "enabled. This option may be \"enabled\" or \"disabled\"."),
    including(advertised_rows<true>),
};

constexpr Child statistics_rows[] = {
    counter_row("TxPacketCount", handle_lldp_stats_props, "The number of LLDP frames sent."),
    counter_row("RxPacketCount", handle_lldp_stats_props, "The number of LLDP frames received."),
    counter_row("UnrecognizedTLVs", handle_lldp_stats_props, "The number of unrecognized LLDP TLVs."),
    counter_row("NumPacketsDropped", handle_lldp_stats_props, "The number of frames dropped."),
    counter_row("OrganizationalTLVCount", handle_lldp_stats_props, "The number of other organizational TLVs."),
};

constexpr Child lldp_rows[] = {
    fixed_group("LocalConfiguration", local_rows, "This group contains the local configuration parameters."),
    fixed_group("PeerConfiguration", advertised_rows<false>, "This group contains the peer configuration parameters."),
    fixed_group("LLDPStatistics", statistics_rows, "This group contains the LLDP statistics properties."),
};

} // namespace

constexpr Child lldp_group[] = {
    fixed_group("LLDP", lldp_rows,
                "The Link Layer Discovery Protocol lets a network device advertise its identity and capabilities on "
                "the local network. To enable LLDP for DCBX, both the Tx and the Rx state must be \"enabled\"."),
};

} // namespace schema
