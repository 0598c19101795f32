// Changing what the platform reads without a lock: the link, the supported modes and the transmit queues' states.
#pragma once

#include "nrvnet/adapter.h"

#include <atomic>
#include <type_traits>

// One change of the shared data. A reader that meets it sees the version words differ, and tries again.
class [[nodiscard]] nrvnet_publication : nrvnet_noCopy {
public:
    explicit nrvnet_publication(nrvnet_adapter& adapter) : uplink_(adapter.uplink)
    {
        vmk_SpinlockLockNoFail(uplink_.writerLock.handle());
        vmk_VersionedAtomicBeginWrite(&uplink_.sharedData.lock);
    }
    ~nrvnet_publication()
    {
        vmk_VersionedAtomicEndWrite(&uplink_.sharedData.lock);
        vmk_SpinlockUnlock(uplink_.writerLock.handle());
    }

private:
    nrvnet_uplinkState& uplink_;
};

// For a word of the shared data that the driver itself reads outside a publication.
template <typename T>
T nrvnet_readShared(T& field)
{
    return std::atomic_ref{field}.load(std::memory_order_relaxed);
}

template <typename T>
void nrvnet_writeShared(T& field, std::type_identity_t<T> value)
{
    std::atomic_ref{field}.store(value, std::memory_order_relaxed);
}

inline bool nrvnet_isAllocated(vmk_UplinkSharedQueueData& queue)
{
    return nrvnet_readShared(queue.flags) & VMK_UPLINK_QUEUE_FLAG_IN_USE;
}

inline bool nrvnet_isStarted(vmk_UplinkSharedQueueData& queue)
{
    return nrvnet_readShared(queue.state) == VMK_UPLINK_QUEUE_STATE_STARTED;
}

inline bool nrvnet_isTxQueueStopped(const nrvnet_txObj& txo)
{
    return !nrvnet_isStarted(*txo.queue);
}

void nrvnet_tellTxQueueState(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, bool started);

// For a ring that fills, and that has room again. The platform is told of each.
void nrvnet_stopTxQueue(nrvnet_adapter& adapter, nrvnet_txObj& txo);
void nrvnet_startTxQueue(nrvnet_adapter& adapter, nrvnet_txObj& txo);

// The same for all allocated queues. A ring that is nearly full stays stopped.
void nrvnet_startStopTxQueues(nrvnet_adapter& adapter, bool start);

// Publishes the link. With `defer`, telling the platform is left to ring 0's netpoll or the worker.
void nrvnet_updateUplinkLinkStatus(nrvnet_adapter& adapter, bool forceDown, bool defer);
vmk_LinkStatus nrvnet_publishedLink(nrvnet_adapter& adapter);

// Tells the platform of a deferred link change, if there is one.
void nrvnet_pushPendingLinkState(nrvnet_adapter& adapter);

// For a function that has no say in its port's speed.
void nrvnet_setSingleSupportedMode(nrvnet_adapter& adapter, vmk_LinkSpeed speed);
