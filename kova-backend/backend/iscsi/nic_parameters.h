// What an iSCSI function reports of its port. Each `nic` is its NICConfiguration group.
#pragma once

#include "kova-backend/backend/common/refusals.h"
#include "kova/model.h"

inline constexpr Reason cannot_get_nic_config{KOVA_STATUS_NIC_CONFIG_FAILED,
                                              "Failed to obtain NIC configuration params. Application internal error "
                                              "occurred. Please check kova2d.log file for more information."};

// Refreshes the cached MaxMTUSize and PortMaxSpeed.
KOVA_status_t KOVA_get_iscsi_ntwk_params(node* nic);

// Caches the function's MAC address in `property`, which is MACAddress or PermanentMACAddress.
KOVA_status_t KOVA_get_iscsi_ntwk_mac(node* property);
