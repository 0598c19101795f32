// The handler of the vital product data.
#pragma once

#include "kova/model.h"

property_function handle_fru_vpd_data;
