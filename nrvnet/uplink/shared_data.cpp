// Changing what the platform reads without a lock: the link, the supported modes and the transmit queues' states.
#include "nrvnet/uplink/shared_data.h"

#include "nrvnet/uplink/netqueue.h"
#include "nrvnet/uplink/rss.h"

#include <bitset>

namespace {

void setState(vmk_UplinkSharedQueueData& queue, bool started)
{
    nrvnet_writeShared(queue.state, started ? VMK_UPLINK_QUEUE_STATE_STARTED : VMK_UPLINK_QUEUE_STATE_STOPPED);
}

void writeSingleMode(nrvnet_uplinkState& uplink)
{
    if (const vmk_LinkSpeed speed = uplink.singleModeSpeed) {
        uplink.supportedModes[0] = {.speed = speed, .duplex = VMK_LINK_DUPLEX_FULL};
        uplink.sharedData.numSupportedModes = 1;
    }
}

bool isSameLink(const vmk_LinkStatus& a, const vmk_LinkStatus& b)
{
    return a.state == b.state && a.speed == b.speed;
}

// No lock is held over the call, so another thread can publish and push a newer state that this one then overwrites.
// Whoever finds the link changed after its push therefore pushes again.
void pushLinkState(nrvnet_adapter& adapter)
{
    const vmk_Uplink uplink = adapter.uplink.handle;
    if (!uplink)
        return;
    vmk_LinkStatus link;
    do {
        link = nrvnet_publishedLink(adapter);
        if (const vmk_Status status = vmk_UplinkUpdateLinkState(uplink, &link); status != VMK_OK)
            NRVNET_ERR(adapter, "vmk_UplinkUpdateLinkState failed: %#x", status);
    } while (!isSameLink(link, nrvnet_publishedLink(adapter)));
}

} // namespace

void nrvnet_tellTxQueueState(nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, bool started)
{
    (started ? vmk_UplinkQueueStart : vmk_UplinkQueueStop)(adapter.uplink.handle, nrvnet_readShared(queue.qid));
}

void nrvnet_stopTxQueue(nrvnet_adapter& adapter, nrvnet_txObj& txo)
{
    {
        const nrvnet_publication publication{adapter};
        setState(*txo.queue, false);
    }
    nrvnet_tellTxQueueState(adapter, *txo.queue, false);
    // The netpoll may have started the queue in between, and nothing would tell the platform so a second time.
    if (!nrvnet_isTxQueueStopped(txo))
        nrvnet_tellTxQueueState(adapter, *txo.queue, true);
}

void nrvnet_startTxQueue(nrvnet_adapter& adapter, nrvnet_txObj& txo)
{
    {
        // Asked under the lock, so that a late completion cannot undo the stop of a quiesce.
        const nrvnet_publication publication{adapter};
        if (!nrvnet_isAllocated(*txo.queue) || !adapter.ioStarted)
            return;
        setState(*txo.queue, true);
    }
    nrvnet_tellTxQueueState(adapter, *txo.queue, true);
}

void nrvnet_startStopTxQueues(nrvnet_adapter& adapter, bool start)
{
    const std::span queues = adapter.uplink.txQueues();
    std::bitset<NRVNET_MAX_VECTORS> changed;
    {
        const nrvnet_publication publication{adapter};
        if (start && !adapter.ioStarted) // a link event has been overtaken by a quiesce
            return;
        for (size_t i = 0; i < queues.size(); ++i) {
            changed[i] = nrvnet_isAllocated(queues[i]) && !(start && adapter.txObjs[i].nearlyFull());
            if (changed[i])
                setState(queues[i], start);
        }
    }
    for (size_t i = 0; i < queues.size(); ++i) {
        if (changed[i])
            nrvnet_tellTxQueueState(adapter, queues[i], start);
    }
    nrvnet_activateRxQueue(adapter, NRVNET_DEFAULT_QUEUE);
}

void nrvnet_updateUplinkLinkStatus(nrvnet_adapter& adapter, bool forceDown, bool defer)
{
    {
        const nrvnet_publication publication{adapter};
        const bool up = !forceDown && adapter.physLinkUp && !adapter.state.has(NRVNET_STATE_IO_QUIESCED);
        const vmk_LinkSpeed speed = forceDown ? 0 : adapter.physLinkSpeed.get();
        adapter.uplink.sharedData.link = {.state = up ? VMK_LINK_STATE_UP : VMK_LINK_STATE_DOWN,
                                          .speed = speed,
                                          .duplex = speed != 0 ? VMK_LINK_DUPLEX_FULL : VMK_LINK_DUPLEX_HALF};
        adapter.publishedLinkUp = up;
        adapter.publishedLinkSpeed = speed;
        if (forceDown)
            nrvnet_stopRssHashes(adapter);
        writeSingleMode(adapter.uplink);
    }
    if (defer)
        adapter.state.set(NRVNET_STATE_LINK_PENDING);
    else
        pushLinkState(adapter);
}

vmk_LinkStatus nrvnet_publishedLink(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.uplink.writerLock};
    return adapter.uplink.sharedData.link;
}

void nrvnet_pushPendingLinkState(nrvnet_adapter& adapter)
{
    if (!adapter.state.testAndClear(NRVNET_STATE_LINK_PENDING))
        return;
    NRVNET_TRACE(adapter, NRVNET_DBG_WORKER, 3, "Link status updated using vmk_UplinkUpdateLinkState()");
    pushLinkState(adapter);
}

void nrvnet_setSingleSupportedMode(nrvnet_adapter& adapter, vmk_LinkSpeed speed)
{
    // A link event can come before there is any shared data. The mode is then published with the link.
    adapter.uplink.singleModeSpeed = speed;
    if (adapter.uplink.handle) {
        const nrvnet_publication publication{adapter};
        writeSingleMode(adapter.uplink);
    }
}
