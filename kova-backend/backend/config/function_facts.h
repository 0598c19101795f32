// What the configuration handlers need to know of a PCI function before they can act on it.
#pragma once

#include "kova-backend/backend/common/addressing.h"

// The function's PCI/FunctionNumber, as the model shows it and as a number. A failure is logged in the caller's name.
std::optional<Value> read_function_number(const char* caller, node* function);
std::optional<uint32_t> pci_function_number(const char* caller, node* function);

// The FunctionNumber of a profile's Function or of a Channel.
std::optional<uint32_t> listed_function_number(node* group);

// Of the adapter that a node is in; null when it has none.
node* first_nic_function(node* n);

inline constexpr uint32_t mb_per_gb = 1000;

// The speed that a code in a link status answer stands for; 0 when the link is down or the code unknown.
uint32_t link_speed_mbps(uint8_t code);

// Whether the host has no say in the adapter's channels, SR-IOV and DCBX. False also when the firmware does not answer.
bool has_fixed_configuration(const Address& function);

// For a command that takes the adapter's own path: the function of that driver on the node's port.
Address chip_path_address(node* n);
