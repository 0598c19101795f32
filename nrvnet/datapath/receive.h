// The receive path: posting buffers, turning completions into packets, and draining a ring.
#pragma once

#include "nrvnet/adapter.h"

// Consumes up to `budget` completions and returns their number. Good packets go to the ring's netpoll, or to
// `panicList` when netdump polls.
uint32_t nrvnet_pollRx(nrvnet_adapter& adapter, nrvnet_rxObj& rxo, uint32_t budget, vmk_PktList* panicList = nullptr);

// Posts up to `count` new buffers, and at most NRVNET_MAX_RX_POST.
void nrvnet_postRxFrags(nrvnet_rxObj& rxo, uint32_t count);

// Discards completions up to the flush completion of a destroyed queue. Korrin sends none.
void nrvnet_rxCQClean(nrvnet_adapter& adapter, nrvnet_rxObj& rxo);

// Releases every buffer that is still posted. The controller must no longer own the queue.
void nrvnet_rxQClean(nrvnet_adapter& adapter, nrvnet_rxObj& rxo);
