// The full reset of a function, and its teardown at detach.
#pragma once

#include "nrvnet/adapter.h"

// Unless forced, or part of a Korrin recovery, it does nothing while I/O is quiesced or the card is in error.
vmk_Status nrvnet_reset(nrvnet_adapter& adapter, bool force);

// The uplink's reset operation.
vmk_Status nrvnet_uplinkReset(void* driverData);

void nrvnet_clear(nrvnet_adapter& adapter);

// How long the platform lets transmission stall before it asks for a reset, in ms.
enum class nrvnet_watchdog : uint32_t { normal = 5000, recovery = 30000, rebuild = 60000 };
void nrvnet_setWatchdog(nrvnet_adapter& adapter, nrvnet_watchdog timeout);
