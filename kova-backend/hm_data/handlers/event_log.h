// The handlers of the firmware's event log.
#pragma once

#include "kova/model.h"

action_function do_RefreshEventLog;
action_function do_ClearEventLog;
