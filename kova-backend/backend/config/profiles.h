// The profiles that an adapter offers, runs, and will run after its next reset.
#pragma once

#include "kova/model.h"

KOVA_status_t KOVA_list_available_profiles(node* adapter);
KOVA_status_t KOVA_get_active_profiles(node* adapter);
KOVA_status_t KOVA_get_configured_profiles(node* adapter);
