// What the host says about itself: its name, its platform and its local time.
#pragma once

#include "kova/text.h"

#include <cstdint>

// Always succeeds; the name is empty when the host gives none.
KOVA_status_t KOVA_get_system_name(Value& name);

enum EsxEdition { esx_hypervisor = 2, esx_classic = 3 };

EsxEdition KOVA_get_esx_version();

struct OsInfo {
    int major = 0; // both stay as they are when the host names no known release
    int minor = 0;
    Value name;
};

// Fails when the host has neither a banner nor a release file.
KOVA_status_t KOVA_get_os_info(OsInfo& info);

struct SystemTime {
    uint16_t year;  // with its century
    uint16_t month; // from 1
    uint16_t day;
    uint16_t hour;
    uint16_t minute;
    uint16_t second;
    int16_t utc_bias; // local time less UTC, in minutes
};

SystemTime KOVA_get_system_time();
