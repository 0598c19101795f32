// The DCBX priority groups of a port.
#pragma once

#include "kova-backend/backend/config/dcbx_config.h"

// Each fills a group from the view that it shows: a setting group, and a PG instance in one.
KOVA_status_t show_pg_setting(const char* caller, node* setting, const DcbxConfig& config);
KOVA_status_t show_priority_group(node* instance, const DcbxConfig& config);
