// The classes of a NIC PCI function and of its virtual functions.
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/handlers/bandwidth.h"
#include "kova-backend/hm_data/handlers/cim.h"
#include "kova-backend/hm_data/handlers/diagnostics.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/iscsi_function.h"
#include "kova-backend/hm_data/handlers/network_boot.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"
#include "kova-backend/hm_data/handlers/profiles.h"
#include "kova-backend/hm_data/pci_function.h"

namespace schema {
namespace {

constexpr Child vnic_rows[] = {
    list("vNICEnabled", read_only, {4, 5}, "False", "True,False", handle_nic_vnic_name_props,
         "This property indicates whether this vNIC is enabled (True) or disabled (False)."),
    string("vNICName", read_only, {1, 32}, "1", handle_nic_vnic_name_props,
           "This property specifies the name of this vNIC."),
    integer("OuterVLANID", read_only, {0, 4094}, "0", handle_nic_vnic_stats,
            "This property indicates the outer VLAN ID of this vNIC."),
    integer("MinBandwidth", read_only, {0, 1000}, "0", handle_nic_vnic_stats,
            "This property indicates the minimum bandwidth of this vNIC in units of 10 Mbit/s."),
    integer("MaxBandwidth", read_only, {10, 1000}, "0", handle_nic_vnic_stats,
            "This property indicates the maximum bandwidth of this vNIC in units of 10 Mbit/s."),
};

constexpr Parameter set_network_boot_params[] = {
    list_param("NetworkBootState", required, {7, 8}, "Enabled,Disabled",
               "Whether network boot is to be Enabled or Disabled."),
    list_param("NetworkBootMethod", optional, {3, 4}, "PXE,iBFT",
               "The boot method, needed only when the state is Enabled. Korrin controllers take PXE or iBFT; the "
               "others take PXE only."),
};

constexpr Parameter configure_vlan_params[] = {
    integer_param("VLANId", required, {0, 4095}, "The VLAN ID, from 0 to 4095."),
    integer_param("Priority", optional, {0, 7}, "The VLAN priority, from 0 to 7."),
};

constexpr Child network_boot_rows[] = {
    list("AvailableNetworkBootMethods", read_only, {3, 4}, "PXE", "PXE,iBFT", handle_AvailableNetworkBootMethods,
         "This property specifies the available Network boot methods. The valid values are PXE and iBFT."),
    list("NetworkBootMethod", read_only, {3, 4}, "PXE", "PXE,iBFT", handle_networkboot_config,
         "This property specifies the configured NetworkBoot method. The valid values are PXE and iBFT."),
    list("NetworkBootState", read_only, {2, 3}, "Enabled", "Enabled,Disabled", handle_networkboot_config,
         "This property specifies the configured NetworkBoot state. The valid values are Enabled and Disabled."),
    string("VolatileMACAddress", settable, {17, 17}, "00:00:00:00:00:00", handle_VolatileMACAddress,
           "This property specifies the semi-volatile MAC address. It is kept across function resets, firmware resets "
           "and PCI hot or fundamental resets, and is lost on a power cycle."),
    integer("VLANId", read_only, {0, 4095}, "0", handle_vlan_properties,
            "This property indicates the VLAN ID of the interface. Value of Zero indicates VLAN is disabled."),
    integer("VLANPriority", read_only, {0, 7}, "0", handle_vlan_properties,
            "This property indicates the VLAN priority of the interface."),
    command("SetNetworkBoot", do_SetNetworkBoot, set_network_boot_params,
            "This command is used to configure the network BIOS."),
    command("ConfigureVLAN", do_NICPhysicalHBA_NetworkBootConfiguration_ConfigureVLAN, configure_vlan_params,
            "This command is used to enable VLAN."),
};

constexpr Child cim_rows[] = {
    string("ProtocolIfType", read_only, {1, 32}, "1", handle_ProtocolIfType,
           "ProtocolIFType's enumeration is limited to Layer 2-related and reserved values for this subclass of "
           "ProtocolEndpoint."),
    string("LinkTechnology", read_only, {1, 32}, "1", handle_LinkTechnology,
           "This property represents the enumeration of the types of links."),
    string("Capabilities", read_only, {1, 64}, "1", handle_Tidewell_NICPhysicalHBA_CIM_Capabilities,
           "Capabilities of the EthernetPort."),
    string("EnabledCapabilities", read_only, {1, 64}, "1", handle_EnabledCapabilities,
           "This property specifies which capabilities are enabled from the list of all supported Capabilities"),
};

constexpr Child pci_rows[] = {
    including(pci_identity_rows<handle_internal_property>),
    integer("FunctionNumber", read_only, {0, 8}, "0", handle_internal_property,
            "This property displays the PCI Function number for the NIC function."),
    dump_pci_config_command("DumpNICPCIConfigRegion", do_DumpNICPCIConfigRegion),
};

constexpr Child driver_rows[] = {
    string("DriverName", read_only, {2, 10}, "TW2NET", handle_internal_property,
           "This property displays the name of the driver."),
    string("DriverVersion", read_only, {2, 6}, "2", handle_internal_property,
           "This property displays the current version of the driver."),
};

constexpr Child function_rows[] = {
    fixed_group("VPD", vpd_rows,
                "This group contains the vital product data of the adapter: product model number, serial number, "
                "release level, installed features and other standard or vendor-specific details. KOVA reads it for "
                "display by the Norvane management tool. Because of KOVA size limitations, this data is separated into "
                "the segments VPDData0 to VPDData8."),
    fixed_group("vNIC", vnic_rows, "This group contains the properties of this vNIC."),
    fixed_group("NetworkBootConfiguration", network_boot_rows,
                "This group contains the properties of Network Boot options."),
    list("IsRoCEEnabled", read_only, {4, 5}, "False", "True,False", handle_IsRoCEEnabled,
         "This property indicates whether RoCE is enabled on this NIC function. It applies to Orvale adapters only."),
    list("IsVF", read_only, {4, 5}, "False", "True,False", handle_internal_property,
         "This property is True when KOVA runs in a guest on a virtual function."),
    integer("PortNumber", read_only, {0, 3}, "0", handle_internal_property,
            "This property specifies the port number assigned to this PCI function."),
    integer("MTUSize", read_only, {64, 9000}, "1500", handle_nic_MTUSize,
            "This property specifies the current MTU for NIC/TOE traffic."),
    integer("MaxMTUSize", read_only, {64, 9000}, "9000", handle_internal_property,
            "This property specifies the maximum MTU for NIC/TOE traffic."),
    list("LogicalLinkStatus", read_only, {2, 7}, "Unknown", "Up,Down,Unknown", handle_nic_logical_link_status,
         "This property indicates whether the link is up or down."),
    string("IfName", read_only, {1, 32}, "1", handle_internal_property,
           "This property displays the Interface name string for this NIC interface."),
    string("MACAddress", settable, {17, 17}, "00:00:00:00:00:00", handle_NICPhysicalHBA_MACAddress,
           "This property specifies the current MAC address for this NIC interface."),
    string("PermanentMACAddress", settable, {17, 17}, "00:00:00:00:00:00", handle_NICPhysicalHBA_PermanentMACAddress,
           "This property specifies the Permanent Orverride MAC address for this NIC interface."),
    string("FactoryDefaultMACAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "This property specifies the factory-set MAC address for this NIC interface."),
    integer("MinBitsPerSecond", read_only, {0, 1000}, "0", handle_nic_bandwidth_softcap,
            "This property specifies the minimum bandwidth of this NIC function in units of 100 Mbit/s. 0 means the "
            "whole bandwidth. The valid values are 0 and 10 to 100."),
    integer(
        "MaxBitsPerSecond", read_only, {0, 1000}, "0", handle_nic_bandwidth_softcap,
        "This property specifies the maximum bandwidth of this NIC function in units of 10 Mbit/s. 0 means the whole "
        "bandwidth, and with one NIC function per port the value is always 0. The valid values are 0 and 10 to 100."),
    list("PortSpeed", read_only, {3, 13}, "0 (Link Down)",
         "0 (Link Down),less than 1Mb,less than 1Gb,1Gb,10Gb,20Gb,25Gb,40Gb,100Gb", handle_portspeed,
         "This property specifies the port speed settings. Possible values are 0 (Link Down), less than 1Mb, less than "
         "1Gb, 1Gb, 10Gb."),
    list("SRIOVState", settable, {7, 8}, "Disabled", "Enabled,Disabled", handle_NICPhysicalHBA_SRIOVState,
         "This property specifies whether SRIOV is enabled, disabled or N/A for this interface."),
    list("VEPAState", settable, {7, 8}, "Disabled", "Enabled,Disabled", handle_VEPAState,
         "This property specifies whether VEPA is enabled, disabled or N/A for this interface."),
    command("ResetMACAddress", do_NICPhysicalHBA_ResetMACAddress,
            "This command will reinitialize the MAC address of the given function to the controller default MAC "
            "address for that function."),
    command("EraseNICConfiguration", do_EraseNICConfiguration,
            "This command resets the NIC boot configuration (PXE and PXEBrixel) of this function's port to its factory "
            "defaults. All user PXE settings of that port are lost. A reboot is required."),
    fixed_group("CIM", cim_rows, "This group contains the properties of this interface."),
    fixed_group("PCI", pci_rows, "This group contains the PCI properties of the Veltrix controller."),
    fixed_group("Driver", driver_rows,
                "This group contains information about the host's driver for this NIC function."),
};

constexpr Class function_class{"NICPhysicalHBA", 32, function_rows,
                               "This group represents the Physical HBA group that contains the properties of the NIC "
                               "interface for this domain of the Veltrix controller.",
                               group_NICPhysicalHBA};

constexpr Child virtual_function_rows[] = {
    string("MACAddress", settable, {17, 17}, "00:00:00:00:00:00", handle_niclogicalhba_macaddress,
           "This property specifies the current MAC address of NICLogicalHBA."),
    integer("VLANID", settable, {0, 4094}, "0", handle_niclogicalhba_vlanid,
            "This property indicates the VLANID of NICLogicalHBA."),
    list("LinkStatus", read_only, {2, 7}, "Up", "Up,Down", handle_LinkStatus,
         "This property indicates whether NICLogicalHBA link is up or down."),
    integer("TxRate", settable, {1, 10000}, "100", handle_niclogicalhba_txrate,
            "This property specifies the NICLogicalHBA TxRate in units of Mb/s."),
};

constexpr Class virtual_function_class{"NICLogicalHBA", 64, virtual_function_rows,
                                       "This group represents a virtual function of its NICPhysicalHBA. It is "
                                       "meaningful only on hypervisors that support SR-IOV."};

} // namespace
} // namespace schema

node* initialize_NICPhysicalHBA(node* parent, const Origin& origin)
{
    return build_instance(schema::function_class, parent, origin);
}

node* initialize_NICLogicalHBA(node* parent, const Origin& origin)
{
    return build_instance(schema::virtual_function_class, parent, origin);
}
