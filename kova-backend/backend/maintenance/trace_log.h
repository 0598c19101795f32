// The firmware's trace settings: what each of its modules logs, in each logging mode.
#pragma once

#include "kova/model.h"

// Fills ExtFATData, and builds its modules and their modes. After a failure those that were built stay.
KOVA_status_t KOVA_extfat_modules(node* adapter);
