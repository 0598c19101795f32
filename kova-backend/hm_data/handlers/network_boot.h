// The handlers of a NIC function's network boot.
#pragma once

#include "kova/model.h"

property_function handle_AvailableNetworkBootMethods;
property_function handle_networkboot_config;
property_function handle_vlan_properties;

action_function do_SetNetworkBoot;
action_function do_NICPhysicalHBA_NetworkBootConfiguration_ConfigureVLAN;
