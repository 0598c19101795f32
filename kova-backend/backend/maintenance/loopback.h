// The loopback modes and tests of the ports.
#pragma once

#include "kova/model.h"

// Fills IsLoopbackSupported.
KOVA_status_t KOVA_update_diagnostics_prop(node* adapter);
