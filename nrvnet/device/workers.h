// A function's worlds: the once-a-second worker, and the reaper of command completions.
#pragma once

#include "nrvnet/adapter.h"

vmk_Status nrvnet_startWorld(nrvnet_adapter& adapter, const char* name, vmk_Status (*body)(void*), vmk_WorldID& world);
// Waits for the world's death and forgets it. Does nothing when there is none.
void nrvnet_stopWorld(vmk_WorldID& world);

vmk_Status nrvnet_workerThread(void* data);
vmk_Status nrvnet_processMccWorkerThread(void* data);

// Makes the reaper look again whether it is to poll, as it must once I/O is quiesced.
void nrvnet_wakeReaper(nrvnet_adapter& adapter);
