// Starting and stopping an uplink's traffic, and changing its MTU.
#pragma once

#include "nrvnet/adapter.h"

// The uplink's operations. Each takes `reset_lock`.
vmk_Status nrvnet_uplinkStartIO(void* driverData);
vmk_Status nrvnet_uplinkQuiesceIO(void* driverData);
vmk_Status nrvnet_uplinkMTUSet(void* driverData, uint32_t mtu);

// For a reset, which holds `reset_lock` throughout. The caller of the quiesce has set the quiesced bit.
void nrvnet_quiesceIO(nrvnet_adapter& adapter);
vmk_Status nrvnet_startIO(nrvnet_adapter& adapter);

// Hands on what a running netpoll holds. The caller holds `reset_lock`.
void nrvnet_netPollDisableFlushAndEnable(nrvnet_adapter& adapter, uint32_t ring);
