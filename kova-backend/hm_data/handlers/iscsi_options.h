// The handlers of login options, CHAP and the initiator's name.
#pragma once

#include "kova/model.h"

property_function handle_initiator_loginoptions;
property_function handle_stploginoptions;
property_function handle_target_loginoptions;
property_function handle_authentication_initiator_loginoptions;
property_function handle_authentication_stploginoptions;
property_function handle_authentication_target_loginopts;
property_function handle_name_params;
property_function handle_iSCSIPhysicalHBA_LogicalHBA_Enabled;

action_function do_ConfigureCHAP;
action_function do_DeleteCHAP;
