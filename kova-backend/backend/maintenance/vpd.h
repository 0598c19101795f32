// The vital product data of the functions and of the adapter.
#pragma once

#include "kova/model.h"

KOVA_status_t KOVA_update_vpd_data(node* function);
