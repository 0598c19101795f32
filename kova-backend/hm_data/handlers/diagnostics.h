// The handlers of the adapter's diagnostics.
#pragma once

#include "kova/model.h"

action_function do_HostToDDRDMATest;
action_function do_EnterLoopBackMode;
action_function do_ExitLoopBackMode;
action_function do_NetworkLoopBackTest;
action_function do_DumpNICPCIConfigRegion;
