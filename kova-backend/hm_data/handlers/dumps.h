// The handlers of the flash, core and command-line dumps.
#pragma once

#include "kova/model.h"

action_function do_RetrieveVeltrixPCIDump;
action_function do_RetrieveVeltrixCoreDump;
action_function do_RetrieveFwCliData;
