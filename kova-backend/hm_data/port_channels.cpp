// A port's ChannelManagement group, and the class of the virtual ports that it holds.
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/channels.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/port_classes.h"
#include "kova-backend/hm_data/port_groups.h"

namespace schema {
namespace {

constexpr Parameter qos_params[] = {
    integer_param("MinBandwidth", required, {0, 100}, "The channel's minimum bandwidth in percent."),
    integer_param("MaxBandwidth", required, {0, 100}, "The channel's maximum bandwidth in percent."),
};

constexpr Child channel_children[] = {
    integer("FunctionNumber", read_only, {0, 8}, "0", handle_internal_property,
            "The PCI function number of the channel."),
    string("Type", read_only, {3, 5}, "NIC", handle_internal_property, "The type of the function: NIC, iSCSI or FCoE."),
    string("vNICName", read_only, {1, 32}, "1", handle_channel_vnic_name,
           "The name of this vNIC. It is valid only when VQM1 is enabled."),
    list("LogicalLinkState", settable, {7, 8}, "Disabled", "Enabled,Disabled", handle_LogicalLinkState,
         "The logical link state of the channel. It applies only in the VQM2/QMX environment."),
    string("MACAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "The MAC address of the channel."),
    integer("LPVID", settable, {0, 4094}, "2", handle_LPVID, "The LPVID of the channel."),
    integer("OuterVLANID", read_only, {0, 4094}, "0", handle_channel_outer_vlan,
            "The outer VLAN ID of the channel. It is valid only when VQM1 is enabled."),
    integer("MinBandWidth", read_only, {0, 100}, "0", handle_MinBandWidth, "The minimum bandwidth in percent."),
    integer("MaxBandWidth", read_only, {0, 100}, "0", handle_MaxBandWidth, "The maximum bandwidth in percent."),
    command("ConfigureQoS", do_ConfigureQoS, qos_params,
            "Configures the QoS of the channel. All the KOVA clients should taken care of Min and Max Bandwidths "
            "calculations."),
};

constexpr Class channel{"Channel", 16, channel_children, "This group specifies Multi-Channels properties."};

} // namespace

constexpr Child port_channels_group[] = {
    fixed_group("ChannelManagement", {},
                "This group specifies available Multi-Channels and respective Channel properties.",
                group_Tidewell_PortDiscoveryAndConfiguration_ChannelManagement),
};

} // namespace schema

node* initialize_Channel(node* parent, const Origin& origin)
{
    return build_instance(schema::channel, parent, origin);
}
