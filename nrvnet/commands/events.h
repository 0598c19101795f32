// The firmware's asynchronous events.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/wrb.h"

// Applies one event. It runs under mcc_cq_lock, so it neither sleeps nor sends a command.
void nrvnet_asyncEventProcess(nrvnet_adapter& adapter, const nrvnet_mccCompl& event);
