// Interrupt vectors and their handlers.
#pragma once

#include "nrvnet/adapter.h"

// Allocates the vectors, and cuts the RSS counts down to what they can serve.
vmk_Status nrvnet_intrSetup(nrvnet_adapter& adapter);
void nrvnet_intrCleanup(nrvnet_adapter& adapter);

// The handlers are registered only while I/O runs.
vmk_Status nrvnet_registerInterrupts(nrvnet_adapter& adapter);
void nrvnet_freeInterrupts(nrvnet_adapter& adapter);

// Lets the controller interrupt the host, or stops it.
void nrvnet_intrSet(nrvnet_adapter& adapter, bool enable);

// How many of so many vectors are the RoCE driver's.
uint32_t nrvnet_getRoceVecShare(const nrvnet_adapter& adapter, uint32_t vectors);
