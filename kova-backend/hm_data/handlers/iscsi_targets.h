// The handlers of targets and their portals, and of login and logout.
#pragma once

#include "kova/model.h"

property_function handle_Target_ETO;
property_function handle_target_type;

action_function do_AddTarget;
action_function do_DeleteTarget;
action_function do_Login;
action_function do_DeleteTargetPortal;
action_function do_AddTargetPortal;
action_function do_Logout;
