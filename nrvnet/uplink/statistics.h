// The platform's standard counters, for the uplink and for each of its queues.
#pragma once

#include "vmk/vmkapi.h"

vmk_Status nrvnet_uplinkStatsGet(void* driverData, vmk_UplinkStats* stats);

// An id that names no queue gives zeros.
vmk_Status nrvnet_getQueueStats(void* driverData, vmk_UplinkQueueID queueId, vmk_UplinkStats* stats);
