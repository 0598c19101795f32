// The numbered groups below a port's DCBX group.
#pragma once

#include "kova/model.h"

// Gives a new port its priority groups and application TLVs. Fails when the DCBX configuration cannot be read, and
// logs that in the caller's name.
KOVA_status_t build_dcb_instances(const char* caller, node* port);
