// The handlers of the multi-channel modes.
#pragma once

#include "kova/model.h"

property_function handle_SupportedMCTypes;
property_function handle_ChannelManagement_details;

action_function do_ConfigureChannelManagement;
