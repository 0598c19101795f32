// Waiting for the firmware to come up.
#pragma once

#include "nrvnet/adapter.h"

vmk_Status nrvnet_firmwareWaitReady(nrvnet_adapter& adapter);

vmk_Status nrvnet_waitKorrinReady(nrvnet_adapter& adapter);
// Also resets a port that asks for it.
vmk_Status nrvnet_testAndSetKorrinReadyState(nrvnet_adapter& adapter);
