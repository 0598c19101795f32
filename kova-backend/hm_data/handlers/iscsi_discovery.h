// The handlers of SendTargets and iSNS discovery.
#pragma once

#include "kova/model.h"

property_function handle_discoveryparams;

action_function do_DiscoveryiSNSThruDHCP;
action_function do_ConfigureiSNSServer;
action_function do_DeleteiSNSServer;
action_function do_AddSendTargetPortal;
action_function do_DeleteSendTargetPortal;
action_function do_RefreshAvailableTargets;
action_function do_DiscoverTargets;

group_function group_iSNS;
group_function group_Discovery;
