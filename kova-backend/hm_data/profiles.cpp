// How an adapter is divided: its link configurations, its multi-channel mode and its profiles.
#include "kova-backend/hm_data/handlers/profiles.h"

#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/hm_data/builder.h"
#include "kova-backend/hm_data/controller_groups.h"
#include "kova-backend/hm_data/handlers/channels.h"
#include "kova-backend/hm_data/handlers/internal.h"
#include "kova-backend/hm_data/handlers/nic_functions.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"

namespace schema {
namespace {

constexpr Parameter set_link_config_params[] = {
    integer_param("LinkConfigID", required, {0, 32},
                  "The link configuration that is to become active at the next power cycle or PCI fundamental reset."),
};

constexpr Child link_reconfiguration_rows[] = {
    integer("ActiveLinkConfigID", read_only, {0, 32}, "0", handle_internal_property,
            "This property specifies the link configuration ID that is currently active on the device. It is 0 on a "
            "device that cannot change its link configuration. It is supported on Orvale adapters only and is N/A on "
            "TWx and Korrin adapters."),
    integer("ConfiguredLinkConfigID", read_only, {0, 32}, "0", handle_ConfiguredLinkConfigID,
            "This property specifies the link configuration ID that becomes active at the next reset of the device. It "
            "is 0 on a device that cannot change its link configuration. It is supported on Orvale adapters only and "
            "is N/A on TWx and Korrin adapters."),
    command("SetLinkConfigFactoryDefaults", do_SetLinkConfigFactoryDefaults,
            "This command is used to reset the adapter to the factory default link configuration."),
    command("SetLinkConfigID", do_SetLinkConfigID, set_link_config_params,
            "This command is used to assign Link Config mode that is to be active on the Physical Device."),
};

constexpr Child link_config_rows[] = {
    integer("LinkConfigID", read_only, {0, 32}, "0", handle_internal_property,
            "This property specifies an Norvane-specific value that uniquely identifies the link configuration."),
    string("LinkConfigDescription", read_only, {1, 32}, "", handle_internal_property,
           "This property describes the link configuration in at most 31 characters, for example 4 x 10 Gbps SFP+."),
};

constexpr Class link_config_class{
    "LinkConfig", 32, link_config_rows,
    "This group represents number of Link Configuration which are enabled on the adapter."};

constexpr Parameter configure_channels_params[] = {
    list_param("ChannelState", required, {7, 8}, "Enabled,Disabled",
               "Whether multi-channel mode is to be Enabled or Disabled."),
    list_param("ChannelType", optional, {3, 4}, "QMX,VQM1,VQM2,ZQP,DIVR",
               "The multi-channel type: QMX, VQM1, VQM2, ZQP or DIVR."),
};

constexpr Child channel_management_rows[] = {
    list("SupportedMCTypes", read_only, {3, 7}, "N/A", "QMX,VQM1,VQM2,ZQP,DIVR,QSWeave,QSQMX,QSWeaveQBG",
         handle_SupportedMCTypes,
         "This property specifies the supported multi-channel types for respective Veltrix controller."),
    list("CurrentManagementType", read_only, {3, 4}, "N/A", "QMX,VQM1,VQM2,ZQP,DIVR", handle_ChannelManagement_details,
         "This property specifies the multi-channel type that is currently in use, or N/A when none is enabled. This "
         "property is supported only for TW3 adapter."),
    list("ConfiguredManagementType", read_only, {3, 4}, "N/A", "QMX,VQM1,VQM2,ZQP,DIVR",
         handle_ChannelManagement_details,
         "This property specifies the configured channel type. This property is supported only for TW3 adapter."),
    command("ConfigureChannelManagement", do_ConfigureChannelManagement, configure_channels_params,
            "This command is used to configure the ChannelManagement for TW3 controller. For Orvale this command is "
            "not supported."),
};

constexpr Child active_profile_rows[] = {
    integer("ProfileId", read_only, {0, 32}, "0", handle_internal_property,
            "This property specifies ProfileId of ActiveProfile."),
};

constexpr Child active_port_rows[] = {
    list("MCType", read_only, {3, 7}, "None", "QMX,VQM1,VQM2,ZQP,DIVR,QSWeave,QSQMX,QSWeaveQBG,None",
         handle_internal_property, "This property specifies to MCtype per port."),
    integer("MaxStoragePFCount", read_only, {0, 8}, "0", handle_internal_property,
            "This property specifies Max Storage PF's supported per port."),
    integer("MaxNICPFCount", read_only, {1, 64}, "1", handle_internal_property,
            "This property specifies Max NIC PF's supported per port."),
    integer("MaxRoCEPFCount", read_only, {0, 64}, "0", handle_internal_property,
            "This property specifies Max RoCE PF's supported per port."),
    integer("MaxiSCSIPFCount", read_only, {0, 64}, "0", handle_internal_property,
            "This property specifies Max iSCSI PF's supported per port."),
    integer("MaxFCoEPFCount", read_only, {0, 64}, "0", handle_internal_property,
            "This property specifies Max FCoE PF's supported per port."),
};

constexpr Class active_port_class{"Port", 4, active_port_rows,
                                  "This group represents available ports for ActiveProfile."};

constexpr Child active_function_rows[] = {
    string("Protocol", read_only, {0, 8}, "NIC", handle_internal_property,
           "This property specifies Protocol of ActiveProfile."),
    integer("FunctionNumber", read_only, {0, 64}, "0", handle_internal_property,
            "This property specifies function number of Protocol."),
    string("MACAddress", read_only, {17, 17}, "00:00:00:00:00:00", handle_internal_property,
           "This property specifies MACAddress for Protocol."),
    list("SRIOVState", read_only, {7, 8}, "Disabled", "Enabled,Disabled", handle_AProf_SRIOVState,
         "This property specifies whether SRIOV is enabled, disabled or N/A for this interface."),
};

constexpr Class active_function_class{"Function", 64, active_function_rows,
                                      "This group represents available functions for ActiveProfile."};

constexpr Parameter set_max_function_params[] = {
    integer_param("FunctionNumber", optional, {0, 15}, "The function number to configure, from 0 to 15."),
};

constexpr Child configured_profile_rows[] = {
    integer("IPLMaxFunctionNumber", read_only, {0, 15}, "0", handle_IPLMaxFunctionNumber,
            "This property specifies IPL max supported function number."),
    list("SettableMaxFunctionNumber", read_only, {2, 3}, "No", "Yes,No", handle_SettableMaxFunctionNumber,
         "This property represents MaxFunctionNumber can be changed."),
    integer("MaxFunctionNumber", read_only, {0, 15}, "0", handle_MaxFunctionNumber,
            "This property specifies configured MaxFunctionNumber."),
    integer("ProfileId", settable, {0, 32}, "0", handle_ConfiguredProfile_ProfileId,
            "This property specifies ProfileId of ConfiguredProfile."),
    command("SetMaxFunctionNumber", do_SetMaxFunctionNumber, set_max_function_params,
            "This command is used to configure MaxFunctionNumber."),
};

constexpr Child configured_port_rows[] = {
    list("MCType", settable, {3, 7}, "None", "QMX,VQM1,VQM2,ZQP,DIVR,QSQMX,QSWeave,QSWeaveQBG,None",
         handle_ConfiguredProfile_Port_MCType, "This property is used to configure MCtype per port."),
};

constexpr Class configured_port_class{"Port", 4, configured_port_rows,
                                      "This group represents ports for ConfiguredProfile."};

constexpr Child configured_function_rows[] = {
    string("Protocol", settable, {0, 8}, "NIC", handle_ConfiguredProfile_Port_Function_Protocol,
           "This property specifies Protocol of ConfiguredProfile."),
    list("State", read_only, {0, 8}, "Disabled", "Enabled,Disabled", handle_internal_property,
         "This property specifies state of function protocol."),
    integer("FunctionNumber", read_only, {0, 64}, "0", handle_internal_property,
            "This property specifies function number of Protocol."),
    string("MACAddress", read_only, {17, 17}, "00:00:00:00:00:00",
           handle_ProfileManagement_ConfiguredProfile_Port_Function_MACAddress,
           "This property specifies MACAddress for Protocol."),
    list("SRIOVState", settable, {7, 8}, "Disabled", "Enabled,Disabled", handle_CProf_SRIOVState,
         "This property is used to configure SRIOVState and valid value are Enabled or Disabled."),
    list("AvailableProtocols", read_only, {3, 5}, "NIC", "NIC,RoCE,FCoE,iSCSI,None", handle_AvailableProtocols,
         "This property specifies AvailableProtocols on respective function."),
};

constexpr Class configured_function_class{"Function", 64, configured_function_rows,
                                          "This group represents available functions for ConfiguredProfile."};

constexpr Parameter set_profile_params[] = {
    integer_param("ProfileId", required, {1, 256}, "The profile to configure."),
};

constexpr Child profile_management_rows[] = {
    list("RebootRequired", read_only, {0, 3}, "No", "Yes,No", handle_RebootRequired,
         "This property specifies whether reboot is required or not."),
    integer("MaxFunctionsPerPort", read_only, {2, 8}, "2", handle_MaxFunctionsPerPort,
            "This property specifies max supported functions per port."),
    fixed_group("ActiveProfile", active_profile_rows, "This group represents ActiveProfiles on the adapter."),
    fixed_group("ConfiguredProfile", configured_profile_rows,
                "This group represents ConfiguredProfiles on the adapter."),
    command("SetProfileId", do_SetProfileId, set_profile_params, "This command is used to configure the profile."),
    command("SaveProfile", do_SaveProfile,
            "This command is used to save the ConfiguredProfile settings after the user changes the Protocol "
            "properties for each port and function."),
    command("SetFactoryDefaults", do_SetFactoryDefaults,
            "This command is used to reset the adapter to run the factory default profile and port configuration."),
};

constexpr Child profile_rows[] = {
    integer("ProfileId", read_only, {0, 256}, "0", handle_internal_property, "This property defines the profile Id."),
    string("ProfileDescription", read_only, {1, 128}, "", handle_internal_property,
           "This property defines the profile description."),
};

constexpr Class profile_class{"Profile", 100, profile_rows, "This group represents Profiles of the adapter."};

constexpr Child protocol_rows[] = {
    string("ProtocolName", read_only, {0, 8}, "NIC", handle_internal_property,
           "This property defines the name of the protocol."),
    integer("FunctionCount", read_only, {1, 64}, "", handle_internal_property,
            "This property defines the function count available for protocol."),
};

constexpr Class protocol_class{"Protocol", 8, protocol_rows, "This group represents available protocols."};

} // namespace

constexpr Child link_reconfiguration_group[] = {
    fixed_group("LinkReconfiguration", link_reconfiguration_rows,
                "This group contains the Link Re-configuration details."),
};

constexpr Child channel_management_group[] = {
    fixed_group("ChannelManagement", channel_management_rows,
                "This group indicates channel management configuration details."),
};

constexpr Child profile_management_group[] = {
    fixed_group("ProfileManagement", profile_management_rows,
                "This group represents Profile Management of the adapter."),
};

} // namespace schema

node* initialize_LinkConfig(node* parent, const Origin& origin)
{
    return build_instance(schema::link_config_class, parent, origin);
}

node* initialize_Profile(node* parent, const Origin& origin)
{
    return build_instance(schema::profile_class, parent, origin);
}

node* initialize_Profile_Protocol(node* parent, const Origin& origin)
{
    return build_instance(schema::protocol_class, parent, origin);
}

node* initialize_ActiveProfile_Port(node* parent, const Origin& origin)
{
    return build_instance(schema::active_port_class, parent, origin);
}

node* initialize_ActiveProfile_Port_Function(node* parent, const Origin& origin)
{
    return build_instance(schema::active_function_class, parent, origin);
}

node* initialize_ConfiguredProfile_Port(node* parent, const Origin& origin)
{
    return build_instance(schema::configured_port_class, parent, origin);
}

node* initialize_ConfiguredProfile_Port_Function(node* parent, const Origin& origin)
{
    return build_instance(schema::configured_function_class, parent, origin);
}
