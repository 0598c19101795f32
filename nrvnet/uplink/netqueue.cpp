// NetQueue: the receive and transmit queues that the platform allocates, starts and stops.
#include "nrvnet/uplink/netqueue.h"

#include "nrvnet/uplink/filters.h"
#include "nrvnet/uplink/io.h"
#include "nrvnet/uplink/rss.h"
#include "nrvnet/uplink/shared_data.h"
#include "nrvnet/uplink/statistics.h"

#include <algorithm>

namespace {

constexpr uint32_t RSS_FEATURES = VMK_UPLINK_QUEUE_FEAT_RSS | VMK_UPLINK_QUEUE_FEAT_RSS_DYN;

void traceQueue(const nrvnet_adapter& adapter, vmk_UplinkQueueID queueId)
{
    if (vmk_UplinkQueueIDType(queueId) == VMK_UPLINK_QUEUE_TYPE_RX)
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "RxQ, QueueIDVal:%d", vmk_UplinkQueueIDVal(queueId));
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "TxQ, QueueIDVal:%d", vmk_UplinkQueueIDVal(queueId));
}

vmk_UplinkQueueID markAllocated(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, bool isDefault)
{
    const vmk_UplinkQueueID queueId = vmk_UplinkQueueMkQueueID(queue.type, &queue - adapter.uplink.queueData);
    const nrvnet_publication publication{adapter};
    nrvnet_writeShared(queue.flags, VMK_UPLINK_QUEUE_FLAG_IN_USE | (isDefault ? VMK_UPLINK_QUEUE_FLAG_DEFAULT : 0));
    nrvnet_writeShared(queue.qid, queueId);
    return queueId;
}

// Within a publication.
void setStarted(vmk_UplinkSharedQueueData& queue, uint32_t& activeQueues, bool started)
{
    nrvnet_writeShared(queue.state, started ? VMK_UPLINK_QUEUE_STATE_STARTED : VMK_UPLINK_QUEUE_STATE_STOPPED);
    if (started || activeQueues != 0)
        nrvnet_writeShared(activeQueues, started ? activeQueues + 1 : activeQueues - 1);
}

// The further rings over which a receive queue spreads its traffic, if it does.
std::span<nrvnet_rxObj> rssRingsOf(nrvnet_adapter& adapter, uint32_t queue)
{
    if (queue == NRVNET_DEFAULT_QUEUE)
        return nrvnet_defaultRssRings(adapter);
    return nrvnet_isRssQueue(adapter, queue) ? nrvnet_rssRings(adapter).subspan(1) : std::span<nrvnet_rxObj>{};
}

void setQuiesced(nrvnet_adapter& adapter, uint32_t queue, bool quiesced)
{
    adapter.rxObjs[queue].quiesced = quiesced;
    for (nrvnet_rxObj& rxo : rssRingsOf(adapter, queue))
        rxo.quiesced = quiesced;
}

vmk_Status allocQueue(nrvnet_adapter& adapter, vmk_UplinkQueueType type, uint32_t features, vmk_UplinkQueueID& queueId,
                      vmk_NetPoll* netPoll)
{
    const nrvnet_semaGuard guard{adapter.reset_lock};
    vmk_Status status = VMK_BAD_PARAM;
    if (type == VMK_UPLINK_QUEUE_TYPE_RX)
        status = nrvnet_allocRxQueue(adapter, features, queueId);
    else if (type == VMK_UPLINK_QUEUE_TYPE_TX)
        status = nrvnet_allocTxQueue(adapter, queueId);
    if (status != VMK_OK)
        return status;

    if (type == VMK_UPLINK_QUEUE_TYPE_RX)
        *netPoll = adapter.uplink.queueData[vmk_UplinkQueueIDVal(queueId)].poll;
    traceQueue(adapter, queueId);
    return VMK_OK;
}

vmk_Status nrvnet_allocQueue(void* driverData, vmk_UplinkQueueType type, vmk_UplinkQueueID* queueId,
                             vmk_NetPoll* netPoll)
{
    return allocQueue(nrvnet_adapterOf(driverData), type, 0, *queueId, netPoll);
}

vmk_Status nrvnet_allocQueueWithAttr(void* driverData, vmk_UplinkQueueType type, uint16_t numAttrs,
                                     const vmk_UplinkQueueAttr* attrs, vmk_UplinkQueueID* queueId, vmk_NetPoll* netPoll)
{
    if (numAttrs == 0)
        return nrvnet_allocQueue(driverData, type, queueId, netPoll);

    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const vmk_UplinkQueueAttr& attr = attrs[0];
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Attr:: type: 0x%x, priority:0x%x, features:0x%x", attr.type,
                 attr.priority, attr.features);
    if (attr.type != VMK_UPLINK_QUEUE_ATTR_FEAT) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Invalid attribute type: 0x%x", attr.type);
        return VMK_BAD_PARAM;
    }
    if (attr.features != 0 && !(attr.features & (VMK_UPLINK_QUEUE_FEAT_PAIR | RSS_FEATURES)))
        return VMK_BAD_PARAM;
    if (attr.features != 0 && type == VMK_UPLINK_QUEUE_TYPE_TX) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Invalid queue type, RSS features are only for RX queue");
        return VMK_BAD_PARAM;
    }
    return allocQueue(adapter, type, attr.features, *queueId, netPoll);
}

// Runs the step for the queue's type on its ring, with no reset in between.
using QueueStep = vmk_Status(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, uint32_t ring);

vmk_Status withQueue(void* driverData, vmk_UplinkQueueID queueId, QueueStep* receive, QueueStep* transmit)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    const vmk_UplinkQueueType type = vmk_UplinkQueueIDType(queueId);
    const std::optional ring = nrvnet_ringOfQueue(adapter, queueId, type);
    if (!ring)
        return VMK_BAD_PARAM;
    traceQueue(adapter, queueId);
    QueueStep* step = type == VMK_UPLINK_QUEUE_TYPE_RX ? receive : transmit;
    return step(adapter, adapter.uplink.queueData[vmk_UplinkQueueIDVal(queueId)], *ring);
}

vmk_Status markFree(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, uint32_t)
{
    const nrvnet_publication publication{adapter};
    nrvnet_writeShared(queue.flags, queue.flags & ~(VMK_UPLINK_QUEUE_FLAG_IN_USE | VMK_UPLINK_QUEUE_FLAG_DEFAULT));
    return VMK_OK;
}

vmk_Status startRx(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData&, uint32_t ring)
{
    nrvnet_activateRxQueue(adapter, ring);
    return VMK_OK;
}

vmk_Status startTx(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, uint32_t ring)
{
    // A failed reset may have left no ring behind the queue.
    const nrvnet_txObj& txo = adapter.txObjs[ring];
    if (nrvnet_isStarted(queue) || txo.nearlyFull() || !txo.exists())
        return VMK_OK;
    {
        const nrvnet_publication publication{adapter};
        setStarted(queue, adapter.uplink.queueInfo.activeTxQs, true);
    }
    if (ring != NRVNET_DEFAULT_QUEUE)
        nrvnet_tellTxQueueState(adapter, queue, true);
    return VMK_OK;
}

vmk_Status quiesceRx(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, uint32_t ring)
{
    if (!nrvnet_isAllocated(queue)) {
        NRVNET_ERR(adapter, "RX queue %d not allocated", ring);
        return VMK_FAILURE;
    }
    if (!nrvnet_isStarted(queue)) {
        NRVNET_ERR(adapter, "RX queue %d already stopped", ring);
        return VMK_OK;
    }

    if (nrvnet_isRssQueue(adapter, ring))
        nrvnet_stopRssHashes(adapter);
    setQuiesced(adapter, ring, true);
    // The platform flushes a queue's own netpoll, but does not know which others feed the queue.
    if (const std::span others = rssRingsOf(adapter, ring); !others.empty()) {
        nrvnet_netPollDisableFlushAndEnable(adapter, ring);
        for (const nrvnet_rxObj& rxo : others)
            nrvnet_netPollDisableFlushAndEnable(adapter, rxo.index);
    }
    const nrvnet_publication publication{adapter};
    setStarted(queue, adapter.uplink.queueInfo.activeRxQs, false);
    return VMK_OK;
}

vmk_Status quiesceTx(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, uint32_t ring)
{
    vmk_UplinkSharedQueueInfo& info = adapter.uplink.queueInfo;
    if (!nrvnet_isAllocated(queue)) {
        if (info.activeTxQs == 0)
            return VMK_OK;
        NRVNET_ERR(adapter, "TX queue %d not allocated", info.maxRxQs + ring);
        return VMK_FAILURE;
    }
    if (!nrvnet_isStarted(queue)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "TX queue %d already stopped", info.maxRxQs + ring);
        return VMK_OK;
    }

    nrvnet_tellTxQueueState(adapter, queue, false);
    const nrvnet_publication publication{adapter};
    setStarted(queue, info.activeTxQs, false);
    return VMK_OK;
}

vmk_Status nrvnet_freeQueue(void* driverData, vmk_UplinkQueueID queueId)
{
    return withQueue(driverData, queueId, markFree, markFree);
}

vmk_Status nrvnet_startQueue(void* driverData, vmk_UplinkQueueID queueId)
{
    return withQueue(driverData, queueId, startRx, startTx);
}

vmk_Status nrvnet_quiesceQueue(void* driverData, vmk_UplinkQueueID queueId)
{
    return withQueue(driverData, queueId, quiesceRx, quiesceTx);
}

// The controller has none of these three settings, and the platform takes a refusal for a fault.
vmk_Status nrvnet_toggleQueueFeature(void* driverData, vmk_UplinkQueueID queueId, uint32_t, bool)
{
    NRVNET_TRACE(nrvnet_adapterOf(driverData), NRVNET_DBG_QUEUE, 2, "QueueIDVal:%d", vmk_UplinkQueueIDVal(queueId));
    return VMK_OK;
}

vmk_Status nrvnet_setQueueTxPriority(void* driverData, vmk_UplinkQueueID queueId, uint32_t)
{
    NRVNET_TRACE(nrvnet_adapterOf(driverData), NRVNET_DBG_QUEUE, 2, "QueueIDVal:%d", vmk_UplinkQueueIDVal(queueId));
    return VMK_OK;
}

vmk_Status nrvnet_setQueueCoalesceParams(void* driverData, vmk_UplinkQueueID queueId,
                                         const vmk_UplinkCoalesceParams* params)
{
    NRVNET_TRACE(nrvnet_adapterOf(driverData), NRVNET_DBG_QUEUE, 2,
                 "QueueIDVal:%d, rxUsecs: %d, rxMaxFr:%d, txUsecs:%d, txMaxFr:%d", vmk_UplinkQueueIDVal(queueId),
                 params->rxUsecs, params->rxMaxFrames, params->txUsecs, params->txMaxFrames);
    return VMK_OK;
}

} // namespace

const vmk_UplinkQueueOps nrvnetMultiQueueOps = {
    .queueAlloc = nrvnet_allocQueue,
    .queueAllocWithAttr = nrvnet_allocQueueWithAttr,
    .queueFree = nrvnet_freeQueue,
    .queueQuiesce = nrvnet_quiesceQueue,
    .queueStart = nrvnet_startQueue,
    .queueApplyFilter = nrvnet_applyQueueFilter,
    .queueRemoveFilter = nrvnet_removeQueueFilter,
    .queueGetStats = nrvnet_getQueueStats,
    .queueToggleFeature = nrvnet_toggleQueueFeature,
    .queueSetPriority = nrvnet_setQueueTxPriority,
    .queueSetCoalesceParams = nrvnet_setQueueCoalesceParams,
};

std::optional<uint32_t> nrvnet_ringOfQueue(nrvnet_adapter& adapter, vmk_UplinkQueueID queueId, vmk_UplinkQueueType type)
{
    const uint32_t maxRxQs = nrvnet_readShared(adapter.uplink.queueInfo.maxRxQs);
    const uint32_t maxTxQs = nrvnet_readShared(adapter.uplink.queueInfo.maxTxQs);
    const uint32_t value = vmk_UplinkQueueIDVal(queueId);
    if (vmk_UplinkQueueIDType(queueId) != type)
        return std::nullopt;
    if (type == VMK_UPLINK_QUEUE_TYPE_RX && value < maxRxQs)
        return value;
    if (type == VMK_UPLINK_QUEUE_TYPE_TX && value - maxRxQs < maxTxQs)
        return value - maxRxQs;
    return std::nullopt;
}

vmk_Status nrvnet_allocRxQueue(nrvnet_adapter& adapter, uint32_t features, vmk_UplinkQueueID& queueId)
{
    const std::span queues = adapter.uplink.rxQueues();
    const size_t numPlain = std::min<size_t>(adapter.firstRssRing(), queues.size());
    const bool rss = features & RSS_FEATURES;
    const std::span candidates = rss ? queues.subspan(numPlain) : queues.first(numPlain);

    const auto queue = std::ranges::find_if_not(candidates, nrvnet_isAllocated);
    if (queue == candidates.end()) {
        if (rss && !candidates.empty())
            NRVNET_ERR(adapter, "RSS leading queue already allocated");
        return VMK_FAILURE;
    }
    queueId = markAllocated(adapter, *queue, &*queue == &queues[NRVNET_DEFAULT_QUEUE]);
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "nrvnet_allocRxQueue %u alloced", vmk_UplinkQueueIDVal(queueId));
    return VMK_OK;
}

vmk_Status nrvnet_allocTxQueue(nrvnet_adapter& adapter, vmk_UplinkQueueID& queueId)
{
    const std::span queues = adapter.uplink.txQueues();
    const auto queue = std::ranges::find_if_not(queues, nrvnet_isAllocated);
    if (queue == queues.end()) {
        NRVNET_ERR(adapter, "No free tx queues");
        return VMK_FAILURE;
    }
    queueId = markAllocated(adapter, *queue, queue == queues.begin());
    return VMK_OK;
}

void nrvnet_activateRxQueue(nrvnet_adapter& adapter, uint32_t queue)
{
    const nrvnet_publication publication{adapter};
    vmk_UplinkSharedQueueData& record = adapter.uplink.queueData[queue];
    if (nrvnet_isStarted(record))
        return;
    setQuiesced(adapter, queue, false);
    setStarted(record, adapter.uplink.queueInfo.activeRxQs, true);
}
