// Builds the groups of an adapter's physical ports at start-up.
#pragma once

#include "kova/model.h"

// Builds a group for each port that has a function. Always succeeds: a port keeps whatever could be built of it.
KOVA_status_t KOVA_get_port_discovery_config(node* adapter);
