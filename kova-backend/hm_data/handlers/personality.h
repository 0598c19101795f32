// The handlers of the personality and the advanced mode.
#pragma once

#include "kova/model.h"

property_function handle_AdvancedMode;
property_function handle_ConfiguredPersonality;

action_function do_SetPersonality;
