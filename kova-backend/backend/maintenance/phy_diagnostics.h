// The tests of a 10GBASE-T PHY.
#pragma once

#include "kova/model.h"

// Fills IsClearCountersSupported.
KOVA_status_t KOVA_update_is_clear_counter(node* port);
