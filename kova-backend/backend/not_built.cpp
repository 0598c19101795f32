// Failing stand-ins for handlers that are bound but not built yet. Whoever builds one removes its line.
#include "kova-backend/backend/config/ncsi.h"
#include "kova/model.h"

// clang-format off
#define PROPERTY(name) [[gnu::weak]] KOVA_status_t name(node*, char*, int) { return KOVA_STATUS_FAILURE; }
#define COMMAND(name) [[gnu::weak]] KOVA_status_t name(node*, node*, Params) { return KOVA_STATUS_FAILURE; }
#define STEP(signature) [[gnu::weak]] KOVA_status_t signature { return KOVA_STATUS_FAILURE; }
#define GROUP(name) [[gnu::weak]] KOVA_status_t name(node*) { return KOVA_STATUS_FAILURE; }

// handlers/iscsi_function.h
PROPERTY(handle_portspeed)
PROPERTY(handle_activeport)
PROPERTY(handle_DomainNumber)
COMMAND(do_DumpiSCSIPCIConfigRegion)
PROPERTY(handle_iscsi_vnic_name_props)
PROPERTY(handle_iscsi_vnic_stats)
PROPERTY(handle_logical_link_status)
PROPERTY(handle_iSCSIPhysicalHBA_Network_NICConfiguration_PermanentMACAddress)
COMMAND(do_iSCSIPhysicalHBA_Network_NICConfiguration_ResetMACAddress)
PROPERTY(handle_DomainNumber)
PROPERTY(handle_iscsi_bandwidth_softcap)
PROPERTY(handle_MaxBytesPerSecond)
PROPERTY(handle_MaxIosPerSecond)

// handlers/attributes.h
PROPERTY(handle_IsSecureJumperEnabled)
PROPERTY(handle_Panoryx)
PROPERTY(handle_tw_controller_properties)
PROPERTY(handle_tw_controller_additional_properties)
PROPERTY(handle_tw_temperature)
PROPERTY(handle_PCIExpressLinkSpeed)
PROPERTY(handle_PCIExpressBusWidth)
PROPERTY(handle_FFVName)

// handlers/ports.h
PROPERTY(handle_PhysicalLinkStatus)
PROPERTY(handle_PHYType)
PROPERTY(handle_get_link_speed_properties)
PROPERTY(handle_FCoEWWPN)
PROPERTY(handle_FCoELinkSpeed)
PROPERTY(handle_PortState)
PROPERTY(handle_BeaconState)
PROPERTY(handle_TXThrottle)
PROPERTY(handle_flow_control_properties)
PROPERTY(handle_10GbaseT_properties)
PROPERTY(handle_over_temperature)
PROPERTY(handle_10baseT_nvpvalue)
COMMAND(do_Beacon)
COMMAND(do_SetPortSpeed)
COMMAND(do_DumpTransceiverData)
COMMAND(do_SelfTest)
COMMAND(do_RunTDR)
COMMAND(do_ClearCounters)
STEP(KOVA_update_is_clear_counter(node*))
STEP(KOVA_reset_flow_control_properties(node*, std::string_view))

// handlers/cim.h
PROPERTY(handle_PortControllerName)
PROPERTY(handle_ControllerType)
PROPERTY(handle_ProtocolSupported)
PROPERTY(handle_MaxSupportedController)
PROPERTY(handle_ProtocolIfType)
PROPERTY(handle_LinkTechnology)
PROPERTY(handle_Tidewell_NICPhysicalHBA_CIM_Capabilities)
PROPERTY(handle_EnabledCapabilities)

// handlers/diagnostics.h
COMMAND(do_HostToDDRDMATest)
COMMAND(do_EnterLoopBackMode)
COMMAND(do_ExitLoopBackMode)
COMMAND(do_NetworkLoopBackTest)
COMMAND(do_DumpNICPCIConfigRegion)
// handlers/bandwidth.h
PROPERTY(handle_nic_logical_link_status)
PROPERTY(handle_nic_bandwidth_softcap)
PROPERTY(handle_nic_vnic_name_props)
PROPERTY(handle_nic_vnic_stats)

// handlers/channels.h
PROPERTY(handle_SupportedMCTypes)
PROPERTY(handle_ChannelManagement_details)
COMMAND(do_ConfigureChannelManagement)
PROPERTY(handle_channel_vnic_name)
PROPERTY(handle_channel_outer_vlan)
PROPERTY(handle_LogicalLinkState)
PROPERTY(handle_LPVID)
PROPERTY(handle_MinBandWidth)
PROPERTY(handle_MaxBandWidth)
COMMAND(do_ConfigureQoS)
GROUP(group_Tidewell_PortDiscoveryAndConfiguration_ChannelManagement)
STEP(KOVA_get_multi_channels_info(int, node*))
[[gnu::weak]] std::optional<ChannelModes> KOVA_get_ovl_mc_type(node*) { return std::nullopt; }

// handlers/dumps.h
COMMAND(do_RetrieveVeltrixPCIDump)
COMMAND(do_RetrieveVeltrixCoreDump)
COMMAND(do_RetrieveFwCliData)

// handlers/event_log.h
COMMAND(do_RefreshEventLog)
COMMAND(do_ClearEventLog)

// handlers/firmware_update.h
COMMAND(do_UpgradeFlashROM)

// handlers/ncsi.h
PROPERTY(handle_get_ncsi_version)
PROPERTY(handle_ncsi_static_configuration)
PROPERTY(handle_ncsi_dynamic_configuration)

// handlers/nic_functions.h
// handlers/trace_logs.h
PROPERTY(handle_FATDataValid)
PROPERTY(handle_current_mode_properties)
COMMAND(do_RetrieveFATData)
COMMAND(do_ClearFATData)
COMMAND(do_RetrieveARMLog)
COMMAND(do_EnableLoggingOnAllModules)
COMMAND(do_DisableLoggingOnAllModules)
COMMAND(do_SetDefaultLoggingConfiguration)

// handlers/vpd.h
PROPERTY(handle_fru_vpd_data)

// backend/config/ncsi.h
STEP(KOVA_get_ncsi_attributes(node*, node*, NcsiInstances))

// backend/config/dcb_instances.h
[[gnu::weak]] KOVA_status_t build_dcb_instances(node*) { return KOVA_STATUS_SUCCESS; }

// backend/maintenance/attributes.h
STEP(KOVA_update_cntr_additional_attribs(node*))

// backend/maintenance/event_log.h
STEP(KOVA_get_all_eventlog(node*))

// backend/maintenance/trace_log.h
STEP(KOVA_extfat_modules(node*))

// backend/maintenance/vpd.h
STEP(KOVA_update_vpd_data(node*))
