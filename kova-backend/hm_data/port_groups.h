// The fixed groups of a port that have a file of their own.
#pragma once

#include "kova-backend/hm_data/schema.h"

namespace schema {

// Each is a table of one row, the group, for `including`.
extern const Child port_channels_group[1];
extern const Child base_t_group[1];
extern const Child lldp_group[1];
extern const Child dcbx_group[1];

} // namespace schema
