// The handler of the firmware update.
#pragma once

#include "kova/model.h"

action_function do_UpgradeFlashROM;
