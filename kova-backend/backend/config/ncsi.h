// The NC-SI settings of an adapter.
#pragma once

#include "kova/model.h"

enum class NcsiInstances { keep, build };

// Refreshes the NCSI group and `group`, which is the NCSI group itself or one of its two configurations.
KOVA_status_t KOVA_get_ncsi_attributes(node* ncsi, node* group, NcsiInstances instances);
