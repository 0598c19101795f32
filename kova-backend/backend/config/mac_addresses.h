// The MAC addresses of the functions.
#pragma once

#include "kova/model.h"

// Fills FactoryDefaultMACAddress of a function of either driver.
KOVA_status_t KOVA_update_fd_mac(node* function);
