// The transmit path: putting packets on a ring, and giving them back once the controller is done with them.
#pragma once

#include "nrvnet/adapter.h"
#include "wire/rings.h"

// The uplink's transmit operation. The whole list goes to the queue that its first packet names. VMK_BUSY: that queue
// is stopped, and what is left in the list stays the caller's.
vmk_Status nrvnet_uplinkTx(void* driverData, vmk_PktList* packets);

// Clears `ioStarted` and waits for the transmit calls that found it set. No packet is posted after that.
void nrvnet_shutOutSenders(nrvnet_adapter& adapter);

// How a sent packet returns to the platform.
enum class nrvnet_giveBack : uint8_t { throughNetPoll, directly, inPanic };

// Reaps the pending completions, restarts the queue when it has room again, and returns their number.
uint32_t nrvnet_pollTx(nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_giveBack giveBack);

// Waits for all that is in flight, and takes back by force what the controller does not complete.
void nrvnet_txComplClean(nrvnet_adapter& adapter);

// Unmaps the fragments of the `count` WRBs that start with the header WRB `first`.
inline void nrvnet_unmapTxWrbs(const nrvnet_adapter& adapter, const nrvnet_txObj& txo, uint32_t first, uint32_t count)
{
    for (uint32_t i = 1; i < count; ++i) {
        const TxFragmentWrb& fragment = txo.q.entry<TxWrb>((first + i) % NRVNET_TXQ_LEN).fragment;
        if (const vmk_IOA address = fragment.address.value())
            vmk_DMAUnmapElem(adapter.dmaEngine, VMK_DMA_DIRECTION_FROM_MEMORY, address, fragment.length);
    }
}
