// The handlers of LUNs.
#pragma once

#include "kova/model.h"

property_function handle_LUNNumber;
property_function handle_lun_block_size;
property_function handle_StdInquiry_properties;

action_function do_ReScanLUNS;
action_function do_StdInquiry;
action_function do_SCSIWrite;

group_function group_LUN;
