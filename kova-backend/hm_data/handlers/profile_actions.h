// The handlers of saving profiles, the link configuration and the resets to factory defaults.
#pragma once

#include "kova/model.h"

property_function handle_ConfiguredLinkConfigID;
property_function handle_RebootRequired;
property_function handle_IPLMaxFunctionNumber;
property_function handle_SettableMaxFunctionNumber;
property_function handle_MaxFunctionNumber;

action_function do_ResetFactoryDefaults;
action_function do_EraseAllConfiguration;
action_function do_SetLinkConfigFactoryDefaults;
action_function do_SetLinkConfigID;
action_function do_SetProfileId;
action_function do_SaveProfile;
action_function do_SetFactoryDefaults;
action_function do_SetMaxFunctionNumber;
action_function do_EraseNICConfiguration;
