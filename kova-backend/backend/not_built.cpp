// Failing stand-ins for handlers that are bound but not built yet. Whoever builds one removes its line.
#include "kova-backend/backend/config/channels.h"
#include "kova/model.h"

// clang-format off
#define PROPERTY(name) [[gnu::weak]] KOVA_status_t name(node*, char*, int) { return KOVA_STATUS_FAILURE; }
#define COMMAND(name) [[gnu::weak]] KOVA_status_t name(node*, node*, Params) { return KOVA_STATUS_FAILURE; }
#define STEP(signature) [[gnu::weak]] KOVA_status_t signature { return KOVA_STATUS_FAILURE; }
#define GROUP(name) [[gnu::weak]] KOVA_status_t name(node*) { return KOVA_STATUS_FAILURE; }

// handlers/dumps.h
COMMAND(do_RetrieveVeltrixPCIDump)
COMMAND(do_RetrieveVeltrixCoreDump)
COMMAND(do_RetrieveFwCliData)
// handlers/iscsi_function.h
PROPERTY(handle_DomainNumber)

// handlers/attributes.h
PROPERTY(handle_IsSecureJumperEnabled)
PROPERTY(handle_Panoryx)
PROPERTY(handle_tw_controller_properties)
PROPERTY(handle_tw_controller_additional_properties)
PROPERTY(handle_tw_temperature)
PROPERTY(handle_PCIExpressLinkSpeed)
PROPERTY(handle_PCIExpressBusWidth)
PROPERTY(handle_FFVName)

// handlers/diagnostics.h
COMMAND(do_HostToDDRDMATest)
COMMAND(do_EnterLoopBackMode)
COMMAND(do_ExitLoopBackMode)
COMMAND(do_NetworkLoopBackTest)
COMMAND(do_DumpNICPCIConfigRegion)

// handlers/trace_logs.h
PROPERTY(handle_FATDataValid)
PROPERTY(handle_current_mode_properties)
COMMAND(do_RetrieveFATData)
COMMAND(do_ClearFATData)
COMMAND(do_RetrieveARMLog)
COMMAND(do_EnableLoggingOnAllModules)
COMMAND(do_DisableLoggingOnAllModules)
COMMAND(do_SetDefaultLoggingConfiguration)
// handlers/event_log.h
COMMAND(do_RefreshEventLog)
COMMAND(do_ClearEventLog)

// handlers/firmware_update.h
COMMAND(do_UpgradeFlashROM)

// handlers/nic_functions.h
// handlers/personality.h
PROPERTY(handle_AdvancedMode)
PROPERTY(handle_ConfiguredPersonality)
COMMAND(do_SetPersonality)

// handlers/profile_actions.h
PROPERTY(handle_ConfiguredLinkConfigID)
PROPERTY(handle_RebootRequired)
PROPERTY(handle_IPLMaxFunctionNumber)
PROPERTY(handle_SettableMaxFunctionNumber)
PROPERTY(handle_MaxFunctionNumber)
COMMAND(do_ResetFactoryDefaults)
COMMAND(do_EraseAllConfiguration)
COMMAND(do_SetLinkConfigFactoryDefaults)
COMMAND(do_SetLinkConfigID)
COMMAND(do_SetProfileId)
COMMAND(do_SaveProfile)
COMMAND(do_SetFactoryDefaults)
COMMAND(do_SetMaxFunctionNumber)
COMMAND(do_EraseNICConfiguration)

// handlers/profiles.h
PROPERTY(handle_MaxFunctionsPerPort)
PROPERTY(handle_ConfiguredProfile_ProfileId)
PROPERTY(handle_ConfiguredProfile_Port_MCType)
PROPERTY(handle_ConfiguredProfile_Port_Function_Protocol)
PROPERTY(handle_ProfileManagement_ConfiguredProfile_Port_Function_MACAddress)
PROPERTY(handle_CProf_SRIOVState)
PROPERTY(handle_AvailableProtocols)
PROPERTY(handle_IsRoCEEnabled)

// handlers/vpd.h
PROPERTY(handle_fru_vpd_data)

// backend/config/mac_addresses.h
STEP(KOVA_update_fd_mac(node*))

// backend/maintenance/attributes.h
STEP(KOVA_update_cntr_additional_attribs(node*))

// backend/maintenance/event_log.h
STEP(KOVA_get_all_eventlog(node*))

// backend/maintenance/loopback.h
STEP(KOVA_update_diagnostics_prop(node*))

// backend/maintenance/vpd.h
STEP(KOVA_update_vpd_data(node*))
// backend/maintenance/trace_log.h
STEP(KOVA_extfat_modules(node*))
