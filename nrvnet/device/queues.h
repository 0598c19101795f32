// Building and tearing down a function's queue set. Every destroy may run on a set that is only partly built.
#pragma once

#include "nrvnet/adapter.h"

// These return 0 or -1, and leave what they have made to nrvnet_destroyQueueSet.
int nrvnet_ifEqCreate(nrvnet_adapter& adapter);
int nrvnet_txQueuesCreate(nrvnet_adapter& adapter);
int nrvnet_mccQueuesCreate(nrvnet_adapter& adapter);

struct nrvnet_rxSizes {
    uint32_t bufSize;
    uint32_t fragSize;
};

constexpr nrvnet_rxSizes nrvnet_rxSizesFor(uint32_t mtu)
{
    constexpr uint32_t largestSmallMtu = 1900;
    return mtu > largestSmallMtu ? nrvnet_rxSizes{9032, 16384} : nrvnet_rxSizes{1932, 2048};
}

void nrvnet_setRxSizes(nrvnet_adapter& adapter, uint32_t mtu);

// The receive queues, and on Korrin their completion queues too, exist only while I/O runs. Both return 0 or -1.
int nrvnet_rxCQueuesCreate(nrvnet_adapter& adapter);
int nrvnet_rxQueuesCreate(nrvnet_adapter& adapter);

// The firmware's side of one receive queue, whose memory stays. Both return the command's result; a destroy that
// succeeds takes the buffers back and leaves the ring empty.
int nrvnet_rxqCreate(nrvnet_adapter& adapter, nrvnet_rxObj& rxo);
int nrvnet_rxqDestroy(nrvnet_adapter& adapter, nrvnet_rxObj& rxo);

void nrvnet_rxQueuesDestroy(nrvnet_adapter& adapter);
void nrvnet_rxCQueuesDestroy(nrvnet_adapter& adapter);
void nrvnet_txQueuesDestroy(nrvnet_adapter& adapter);
void nrvnet_mccQueuesDestroy(nrvnet_adapter& adapter);
void nrvnet_ifEqDestroy(nrvnet_adapter& adapter);

// Stops the reaper and destroys all but the receive queues.
void nrvnet_destroyQueueSet(nrvnet_adapter& adapter);
// Frees the host's side of a queue set that the firmware has dropped already.
void nrvnet_forgetQueueSet(nrvnet_adapter& adapter);
