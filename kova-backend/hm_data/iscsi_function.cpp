// The class of an iSCSI PCI function, with its driver, NIC, VPD and PCI groups.
#include "kova-backend/hm_data/handlers/iscsi_function.h"

#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_boot.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/hm_data/handlers/iscsi_network.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/hm_data/iscsi_network.h"
#include "kova-backend/hm_data/pci_function.h"

namespace schema {
namespace {

constexpr Child driver_rows[] = {
    string("DriverName", read_only, {2, 10}, "TW2ISCSI", handle_internal_property,
           "The module name of the host's iSCSI driver."),
    string("DriverVersion", read_only, {2, 6}, "2", handle_internal_property,
           "The version of the active iSCSI driver."),
};

constexpr Child vnic_rows[] = {
    list("vNICEnabled", read_only, {4, 5}, "False", "True,False", handle_iscsi_vnic_name_props,
         "Whether this function runs as a virtual NIC channel."),
    string("vNICName", read_only, {1, 32}, "1", handle_iscsi_vnic_name_props,
           "The name of the vNIC. It is empty while the vNIC is not enabled."),
    integer("OuterVLANID", read_only, {0, 4094}, "0", handle_iscsi_vnic_stats,
            "The outer VLAN ID of the vNIC. It is empty while the vNIC is not enabled."),
    integer("MinBandwidth", read_only, {0, 1000}, "0", handle_iscsi_vnic_stats,
            "The minimum bandwidth of the vNIC, in units of 10 Mb/s: 100 means 1,000 Mb/s."),
    integer("MaxBandwidth", read_only, {10, 1000}, "0", handle_iscsi_vnic_stats,
            "The maximum bandwidth of the vNIC, in units of 10 Mb/s: 100 means 1,000 Mb/s."),
};

constexpr Child nic_configuration_rows[] = {
    fixed_group("vNIC", vnic_rows, "This group contains the properties of this vNIC."),
    list("PortSpeed", read_only, {3, 13}, "0 (Link Down)",
         "0 (Link Down),less than 1Mb,less than 1Gb,1Gb,10Gb,20Gb,25Gb,40Gb,100Gb", handle_portspeed,
         "The current speed of the port."),
    list("PortMaxSpeed", read_only, {3, 13}, "Unknown", "Unknown,less than 1Mb,less than 1Gb,1Gb,10Gb", handle_NICprop,
         "The highest speed of the port."),
    integer("MaxMTUSize", read_only, {64, 9200}, "8342", handle_NICprop,
            "The largest MTU for iSCSI traffic on this controller."),
    list("LogicalLinkStatus", read_only, {2, 7}, "Unknown", "Up,Down,Unknown", handle_logical_link_status,
         "The logical link state of the function."),
    list("ActivePort", read_only, {0, 26}, "Port 0", "Port 0,Port 1,None", handle_activeport,
         "The controller's active port."),
    string("MACAddress", read_only, {17, 17}, "00:00:00:00:00:00",
           handle_iSCSIPhysicalHBA_Network_NICConfiguration_MACAddress, "The current MAC address of the iSCSI port."),
    string("PermanentMACAddress", settable, {17, 17}, "00:00:00:00:00:00",
           handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress,
           "The permanent override MAC address of the function. A change takes effect after a reboot."),
    string("FactoryDefaultMACAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "The MAC address that the port was given at the factory."),
    command("ResetMACAddress", do_iSCSIPhysicalHBA_Network_NICConfiguration_ResetMACAddress,
            "This command sets the MAC address back to the controller's default for this function."),
    command("RefreshNICConfig", do_RefreshNICConfig, "This command reads the NIC configuration properties again."),
};

constexpr Child network_rows[] = {
    fixed_group("TCPIPConfiguration", tcpip_configuration_rows,
                "This group consists of the TCP configuration of the Network port."),
    fixed_group("NICConfiguration", nic_configuration_rows,
                "This group consists of the NIC configuration of the Network port."),
};

constexpr Child pci_rows[] = {
    including(pci_identity_rows<handle_DomainNumber>),
    integer("FunctionNumber", read_only, {0, 8}, "0", handle_internal_property, "The PCI function number."),
    dump_pci_config_command("DumpiSCSIPCIConfigRegion", do_DumpiSCSIPCIConfigRegion),
};

constexpr Parameter erase_configuration_params[] = {
    integer_param("LogicalHBAInstanceNumber", optional, {0, 0},
                  "The domain (instance number) of the LogicalHBA whose configuration is erased."),
};

constexpr Child function_rows[] = {
    list("iSCSIBIOSEnable", settable, {2, 3}, "Yes", "Yes,No", handle_iSCSIBIOSEnable,
         "Whether the iSCSI boot BIOS is enabled for this function."),
    integer("PortNumber", read_only, {0, 3}, "0", handle_internal_property, "The physical port of the function."),
    string("iSCSIVersionMin", read_only, {1, 3}, "1", handle_internal_property,
           "The lowest iSCSI version supported. 1 means RFC 3720."),
    string("iSCSIVersionMax", read_only, {1, 3}, "1", handle_internal_property,
           "The highest iSCSI version supported. 1 means RFC 3720."),
    integer("MaxCDBLength", read_only, {6, 16}, "16", handle_internal_property,
            "The length in bytes of the longest SCSI command descriptor block that the controller accepts."),
    list("MPIOEnabled", settable, {4, 5}, "False", "True,False", handle_MPIOEnabled,
         "The multipath I/O state of the function. It is not supported on Tidewell generations 2 and 3."),
    integer("LDTO", read_only, {0, 3600}, "20", handle_internal_property,
            "The link-down time-out: the seconds that the iSCSI driver waits before it reports an error to the "
            "operating system."),
    integer("DefaultETO", read_only, {0, 3600}, "30", handle_internal_property,
            "The controller's default extended time-out, in seconds."),
    fixed_group("Driver", driver_rows,
                "This group contains information about the host operating system's Veltrix iSCSI initiator driver."),
    fixed_group("Network", network_rows, "This group consists of the TCP/NIC configuration of the Network port."),
    fixed_group("VPD", vpd_rows,
                "This group contains the vital product data of the function as read from the controller: model number, "
                "serial number, release level, installed features and other standard or vendor fields. Because of KOVA "
                "size limitations, this data is separated into segments designated by VPDdata0 - VPDdata8 properties."),
    fixed_group("PCI", pci_rows, "This group contains the PCI properties for the Veltrix controller."),
    fixed_group("iSNS", isns_rows, "This group stores the iSNS discovery parameters.", group_iSNS),
    command("EraseConfiguration", do_EraseConfiguration, erase_configuration_params,
            "This command resets the iSCSI configuration to the factory defaults. All user iSCSI settings on both "
            "ports of the controller are lost. No reboot is needed."),
};

constexpr Class function_class{
    "iSCSIPhysicalHBA", 8, function_rows,
    "This group represents properties of the Veltrix controller instance under this domain."};

} // namespace
} // namespace schema

node* initialize_iSCSIPhysicalHBA(node* parent, const Origin& origin)
{
    return build_instance(schema::function_class, parent, origin);
}
