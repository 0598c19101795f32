// The target record file, and the start-up check of all three iSCSI record files.
#pragma once

#include "kova_api.h"

// Deletes each iSCSI record file that holds a malformed line. Always succeeds.
KOVA_status_t KOVA_check_for_corrupted_database();
