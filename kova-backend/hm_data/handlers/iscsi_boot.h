// The handlers of boot sessions, the boot LUN and the iSCSI BIOS.
#pragma once

#include "kova/model.h"

property_function handle_iSCSIBIOSEnable;
property_function handle_MPIOEnabled;
property_function handle_DiscoverBootTargetThruDHCP;
property_function handle_BootLUN;
property_function handle_boot_session;
property_function handle_BootTargetPriority;

action_function do_ConfigureBootTarget;
