// The firmware's trace log and its modules.
#pragma once

#include "kova/model.h"

KOVA_status_t KOVA_extfat_modules(node* adapter);
