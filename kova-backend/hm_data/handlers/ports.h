// The handlers of a physical port and of its 10GBASE-T PHY.
#pragma once

#include "kova/model.h"

property_function handle_PhysicalLinkStatus;
property_function handle_PHYType;
property_function handle_get_link_speed_properties;
property_function handle_FCoEWWPN;
property_function handle_FCoELinkSpeed;
property_function handle_PortState;
property_function handle_BeaconState;
property_function handle_TXThrottle;
property_function handle_flow_control_properties;
property_function handle_10GbaseT_properties;
property_function handle_over_temperature;
property_function handle_10baseT_nvpvalue;

action_function do_Beacon;
action_function do_SetPortSpeed;
action_function do_DumpTransceiverData;
action_function do_SelfTest;
action_function do_RunTDR;
action_function do_ClearCounters;
