// Saving a profile, and the other changes that concern a whole adapter.
#pragma once

#include "kova/model.h"

enum class LinkConfigs { build, keep };

// Refreshes the active and the configured link configuration's id.
KOVA_status_t KOVA_get_link_reconfig_details(node* adapter, LinkConfigs instances);
