// The fixed groups of a controller whose rows stand with the classes that live in them.
#pragma once

#include "kova-backend/hm_data/schema.h"

namespace schema {

// Each is a table of one row, the group, for `including`.
extern const Child link_reconfiguration_group[1];
extern const Child channel_management_group[1];
extern const Child profile_management_group[1];
extern const Child ncsi_group[1];
extern const Child ext_fat_data_group[1];
extern const Child event_log_group[1];
extern const Child fat_data_group[1];
extern const Child diagnostics_group[1];

// The path of a file that a command reads or writes.
constexpr Parameter file_param(const char* name, const char* help)
{
    return string_param(name, required, {3, 255}, help);
}

} // namespace schema
