// Giving the firmware a target's changed login options and CHAP settings.
#pragma once

#include "kova/model.h"

// Registers each closed or failed session again, under its own ISID qualifier, and rebuilds the target's sessions. Open
// sessions take the new settings at their next login.
KOVA_status_t KOVA_update_session_authentication(node* target);
