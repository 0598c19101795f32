// The extended time-out (ETO) of a target, which the firmware keeps for each session. It cannot be reached through the
// iSCSI driver's management interface, and then reads "N/A".
#pragma once

#include "kova/model.h"

// Refreshes the cached ETO from the target's first session.
KOVA_status_t get_eto_prop(node* target);

// Writes a value into one session, and refreshes the cached ETO.
KOVA_status_t set_eto_prop(node* target, const char* value, uint32_t session_handle);
