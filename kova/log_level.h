// The log level as a setting: kept in the configuration file, and shown as ROOT's KOVADebugLevel.
#pragma once

#include "kova/model.h"

inline constexpr char kova_config_path[] = "/scratch/config/NVQ/kova/libkova.conf";

// Loads the level at start-up, or creates the file with the level in force. Always succeeds.
KOVA_status_t KOVA_update_loglevel();

// From the file into kova_debug_level, and back.
KOVA_status_t KOVA_get_debug_level();
KOVA_status_t KOVA_set_debug_level();

property_function handle_KOVADebugLevel;
