// The personality of an adapter: which protocols its functions run.
#pragma once

#include "kova/model.h"

KOVA_status_t KOVA_update_available_personalities(node* adapter);
KOVA_status_t KOVA_update_current_personality(node* adapter);
