// The operations that the platform's device layer calls, and the steps of theirs that a reset repeats.
#pragma once

#include "nrvnet/adapter.h"

extern const vmk_DriverOps nrvnetDrvOps;

// From the interrupt vectors to the uplink's shared data. What a failure leaves behind goes with the detach.
int nrvnet_buildDataPath(nrvnet_adapter& adapter);

// Publishes the driver information and restores the default settings.
void nrvnet_updateDevData(nrvnet_adapter& adapter);

void nrvnet_quiesceAdapter(nrvnet_adapter& adapter);
void nrvnet_startAdapter(nrvnet_adapter& adapter);
