// What the engine asks of the backend, which defines these functions.
#pragma once

#include "kova_api.h"

// Builds the model: sets the hierarchy up, adds ROOT and fills it. A failed build leaves nothing behind.
KOVA_status_t init_hm_data();

// Runs before the nodes are deleted.
void exit_hm_data();

// Carries out a rebuild that request_rebuild asked for. No handler is running.
void rebuild_hm_data();
