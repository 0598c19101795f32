// Waiting for the firmware to come up.
#pragma once

#include "nrvnet/adapter.h"

VMK_ReturnStatus nrvnet_firmwareWaitReady(nrvnet_adapter& adapter);

VMK_ReturnStatus nrvnet_waitKorrinReady(nrvnet_adapter& adapter);
// Also resets a port that asks for it.
VMK_ReturnStatus nrvnet_testAndSetKorrinReadyState(nrvnet_adapter& adapter);
