// Where an adapter sits in the host: its PCI Express link, the PCI domain of an iSCSI function, and the secure jumper.
#pragma once

#include "kova/model.h"

#include <optional>

// The NIC function with PCI function number 0, or null when the adapter has none. There is no result when a function
// cannot say, which is logged in the caller's name.
std::optional<node*> nic_function_zero(const char* caller, node* adapter);
