// The groups of an adapter's physical ports, and their links.
#pragma once

#include "kova/model.h"

// Builds a group for each port that has a function. Always succeeds.
KOVA_status_t KOVA_get_port_discovery_config(node* adapter);
