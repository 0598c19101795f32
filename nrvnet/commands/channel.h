// The firmware command channel as the rest of the driver sees it: completions, events and its part in a reset.
#pragma once

#include "nrvnet/adapter.h"

// Takes all new entries of the MCC completion queue, wakes their senders and applies the events. Returns their number.
int nrvnet_processMcc(nrvnet_adapter& adapter);

// While enabled, the completion queue is armed again after each pass, so that its entries interrupt.
void nrvnet_asyncMccEnable(nrvnet_adapter& adapter);
void nrvnet_asyncMccDisable(nrvnet_adapter& adapter);

// Closes an MCC queue that the firmware no longer serves, and fails the commands that wait on it. From then on nobody
// touches the memory of its two rings.
void nrvnet_abortPendingCommands(nrvnet_adapter& adapter);

// Frees the DMA buffers that were kept for the late replies of unanswered commands.
void nrvnet_releaseOrphans(nrvnet_adapter& adapter);

// Has Korrin's firmware take a dump, after the controller wrote something impossible. Does nothing on other chips.
void nrvnet_requestKorrinDump(nrvnet_adapter& adapter);
