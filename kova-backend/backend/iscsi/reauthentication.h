// Giving the firmware a target's changed login options and CHAP settings.
#pragma once

#include "kova-backend/backend/iscsi/option_groups.h"
#include "kova/model.h"

// Stores a target's changed login options and registers each closed or failed session again with them, under its own
// ISID qualifier, and rebuilds the target's sessions. Open sessions take the new settings at their next login.
// `stored` tells whether the change stands. One that fails goes back to the old records and registrations; where a
// second fault stops the way back, the firmware lacks logins that the records name, with the old options or the new,
// and the next start registers them again from the records.
KOVA_status_t KOVA_update_session_authentication(node* target, OptionValues values, bool& stored);
