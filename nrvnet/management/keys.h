// The text keys that the host's key-value tool reads and writes under an uplink's name.
#pragma once

#include "nrvnet/adapter.h"

// Opens `kvMgmtHandle` and adds the function's keys. A failure is logged, and costs only the keys not yet added.
void nrvnet_registerKeys(nrvnet_adapter& adapter);
