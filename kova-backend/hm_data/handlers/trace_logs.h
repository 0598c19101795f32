// The handlers of the failure-analysis data and the firmware's trace log.
#pragma once

#include "kova/model.h"

property_function handle_FATDataValid;
property_function handle_current_mode_properties;

action_function do_RetrieveFATData;
action_function do_ClearFATData;
action_function do_RetrieveARMLog;
action_function do_EnableLoggingOnAllModules;
action_function do_DisableLoggingOnAllModules;
action_function do_SetDefaultLoggingConfiguration;
