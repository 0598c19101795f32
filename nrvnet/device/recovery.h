// Detecting unrecoverable errors, and leading the chip back to where the function can be reset.
#pragma once

#include "nrvnet/adapter.h"

// One step of detection or recovery. The worker takes one each second.
void nrvnet_detectDumpUe(nrvnet_adapter& adapter);

// The world that resets the function at the end of a recovery.
vmk_Status nrvnet_tpeReInitWorkerThread(void* data);

// Reads which errors are to be ignored and agrees on recovery with the firmware.
vmk_Status nrvnet_prepareRecovery(nrvnet_adapter& adapter);
