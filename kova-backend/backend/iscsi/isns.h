// The iSNS server of an iSCSI function, and the firmware's discovery parameters in which it is kept.
#pragma once

#include "kova-backend/linux/address.h"
#include "kova/model.h"
#include "wire/iscsi_discovery.h"

// Both return the command's result, and say in the last status which of them failed. The write leaves that to its
// caller when the result is KOVA_STATUS_DEST_HOST_UNREACHABLE: the settings are stored, but no server answers.
KOVA_status_t read_discovery_params(const Address& to, DISCOVERY_PARAMS& params);
KOVA_status_t write_discovery_params(const Address& to, DISCOVERY_PARAMS params);

// Leaves the function's iSNS group holding the server that the firmware has, or none.
KOVA_status_t get_all_isns(node* function, const Origin& origin);
