// A controller's NC-SI group, and the classes of its two configurations.
#include "kova-backend/hm_data/handlers/ncsi.h"

#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/controller_groups.h"

namespace schema {
namespace {

constexpr Child ncsi_rows[] = {
    string("NCSIVersion", read_only, {5, 32}, "5", handle_get_ncsi_version,
           "This property specifies the NCSI version that is currently operational on the Veltrix controller."),
    list("NCSISupport", read_only, {9, 13}, "Not Supported", "Supported,Not Supported",
         handle_ncsi_static_configuration,
         "This property indicates whether the Veltrix controller supports the DMTF Network Controller Sideband "
         "Interface (NC-SI)."),
    list("NCSITWHandShake", read_only, {6, 9}, "Error", "Success,Error,N/A", handle_ncsi_static_configuration,
         "This property indicates whether NC-SI works on this controller: Error when its initialization failed, "
         "otherwise Success. It applies only to controllers that support NC-SI."),
};

template <Access access, property_function* handler>
constexpr Child configuration_rows[] = {
    list("EnableWOLPort0", access, {2, 3}, "No", "Yes,No", handler,
         "This property indicates if wake on LAN is enabled for Port 0 of the Veltrix controller."),
    string("Port0MAC", access, {17, 17}, "00:00:00:00:00:00", handler,
           "This property displays the MAC address used as magic packet by Veltrix port 0 for wake on LAN."),
    list("EnableWOLPort1", access, {2, 3}, "No", "Yes,No", handler,
         "This property indicates if wake on LAN is enabled for Port 1 of the Veltrix controller."),
    string("Port1MAC", access, {17, 17}, "00:00:00:00:00:00", handler,
           "This property displays the MAC address used as magic packet by Veltrix port 1 for wake on LAN."),
    integer("MgmtVLANId", access, {0, 4095}, "0", handler,
            "This property displays the VLAN ID used by the NC-SI protocol."),
};

constexpr Child static_configuration_rows[] = {
    list("PortSwap", read_only, {2, 3}, "No", "Yes,No", handle_ncsi_static_configuration,
         "Indicates the state of the PortSwap feature of the Veltrix controller. This value is displayed for "
         "diagnostic purposes."),
    including(configuration_rows<read_only, handle_ncsi_static_configuration>),
};

constexpr Class static_configuration_class{"NCSIStaticConfiguration", 1, static_configuration_rows,
                                           "The data shown here is read-only and updated once, during manufacturing "
                                           "and applicable for an out-of-box configuration."};

constexpr Class dynamic_configuration_class{"NCSIDynamicConfiguration", 1,
                                            configuration_rows<settable, handle_ncsi_dynamic_configuration>,
                                            "The data shown here can be set by the user, and overrides the out-of-box "
                                            "configuration of NCSIStaticConfiguration."};

} // namespace

constexpr Child ncsi_group[] = {
    fixed_group("NCSI", ncsi_rows, "NCSI Group."),
};

} // namespace schema

node* initialize_NCSIStaticConfiguration(node* parent, const Origin& origin)
{
    return build_instance(schema::static_configuration_class, parent, origin);
}

node* initialize_NCSIDynamicConfiguration(node* parent, const Origin& origin)
{
    return build_instance(schema::dynamic_configuration_class, parent, origin);
}
