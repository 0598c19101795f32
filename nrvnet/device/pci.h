// A function on the PCI bus: who it is, its DMA engine and its BARs.
#pragma once

#include "nrvnet/adapter.h"

// Fills in the ids, the address, the PCI name and the chip.
vmk_Status nrvnet_identify(nrvnet_adapter& adapter);
const char* nrvnet_displayName(const nrvnet_adapter& adapter);

// Creates the DMA engine, maps the BARs and lets the function master the bus.
vmk_Status nrvnet_openPci(nrvnet_adapter& adapter);
// Releases as much of that as exists. All DMA memory must have been freed.
void nrvnet_closePci(nrvnet_adapter& adapter);
