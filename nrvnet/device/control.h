// The host's side of the control path: the mailbox memory, the locks and the statistics buffer.
#pragma once

#include "nrvnet/adapter.h"

// Allocates the mailbox and, at attach, creates the locks.
vmk_Status nrvnet_ctrlInit(nrvnet_adapter& adapter);
// Frees the channel's memory. Other threads may take the locks during a reset, so those go only with the record.
void nrvnet_ctrlCleanup(nrvnet_adapter& adapter);

// Returns 0 or -1.
int nrvnet_statsInit(nrvnet_adapter& adapter);
void nrvnet_statsCleanup(nrvnet_adapter& adapter);
