// The handlers of the NC-SI settings.
#pragma once

#include "kova/model.h"

property_function handle_get_ncsi_version;
property_function handle_ncsi_static_configuration;
property_function handle_ncsi_dynamic_configuration;
