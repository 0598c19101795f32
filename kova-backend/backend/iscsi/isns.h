// The iSNS server of an iSCSI function.
#pragma once

#include "kova/model.h"

// Leaves the function's iSNS group holding the server that the firmware has, or none.
KOVA_status_t get_all_isns(node* function, const Origin& origin);
