// The firmware's event log.
#pragma once

#include "kova/model.h"

KOVA_status_t KOVA_get_all_eventlog(node* adapter);
