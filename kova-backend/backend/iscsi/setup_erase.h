// Setting an iSCSI function up when the model is built, and erasing its configuration.
#pragma once

#include "kova/model.h"

// Fills a logical HBA from the firmware. `enabled` becomes its Enabled property.
KOVA_status_t setup_iscsi(node* logical_hba, const char* enabled);
