// The MAC addresses of the functions.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova/model.h"

inline constexpr Reason cannot_get_factory_mac{KOVA_STATUS_MAC_QUERY,
                                               "Failed to get permanent MAC address. Application internal error "
                                               "occurred. Please check kova2d.log file for more information."};

// Fills FactoryDefaultMACAddress of a function of either driver.
KOVA_status_t KOVA_update_fd_mac(node* function);
