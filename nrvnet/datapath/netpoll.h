// The two ways in which a queue set's work gets done: its netpoll, and netdump's polling after a panic.
#pragma once

#include "vmk/vmkapi.h"

// Takes the queue set's nrvnet_netPollRecord. Returns true when the budget was used up and it must run again.
bool nrvnet_netPollCB(void* record, uint32_t budget);

extern const vmk_UplinkNetDumpOps nrvnetNetDumpOps;
