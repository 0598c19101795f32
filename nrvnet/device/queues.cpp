// Building and tearing down a function's queue set.
#include "nrvnet/device/queues.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/receive.h"
#include "nrvnet/device/workers.h"
#include "wire/controller.h"
#include "wire/nic_filters.h"
#include "wire/rings.h"
#include "wire/wrb.h"

namespace {

constexpr uint32_t MAX_ADAPTIVE_DELAY_US = 128;
constexpr uint32_t RX_FLUSH_WAIT_MS = 1;

constexpr nrvnet_cqOptions DATA_CQ{.coalescingWatermark = 3};
constexpr nrvnet_cqOptions COMMAND_CQ{.noDelay = true};

constexpr uint32_t QUEUE_INTERFACE = interface_untagged | interface_vlan_promiscuous;
constexpr uint32_t DEFAULT_INTERFACE =
    QUEUE_INTERFACE | interface_promiscuous | interface_broadcast | interface_multicast_promiscuous;

// What the interface of ring i is to receive.
uint32_t nrvnet_filterFlags(const nrvnet_adapter& adapter, uint32_t i)
{
    if (i != 0)
        return QUEUE_INTERFACE;
    return DEFAULT_INTERFACE | (adapter.functionCaps & function_caps_rss ? interface_pass_l3l4_errors : 0);
}

uint32_t nrvnet_rssFlags(const nrvnet_adapter& adapter, uint32_t i)
{
    if (i < adapter.firstRssRing() && (i != 0 || adapter.defaultRssQueues == 0))
        return 0;
    return interface_rss | (adapter.featureFlags.has(NRVNET_FEATURE_LEAD_RING_RSS) ? interface_default_queue_rss : 0);
}

nrvnet_ringKind nrvnet_kindOf(const nrvnet_adapter& adapter, uint32_t i)
{
    if (i < adapter.firstRssRing())
        return nrvnet_ringKind::plain;
    return i < adapter.firstDefaultRssRing() ? nrvnet_ringKind::rss : nrvnet_ringKind::defaultRss;
}

// The ring whose interface ring i receives on. Korrin steers to its plain rings by queue filters on one interface.
uint32_t nrvnet_interfaceOwner(const nrvnet_adapter& adapter, uint32_t i)
{
    switch (nrvnet_kindOf(adapter, i)) {
    case nrvnet_ringKind::plain:
        return adapter.chip.isKorrin() ? 0 : i;
    case nrvnet_ringKind::rss:
        return adapter.firstRssRing();
    case nrvnet_ringKind::defaultRss:
        break;
    }
    return 0;
}

int nrvnet_ifCreate(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    const uint32_t filters = nrvnet_filterFlags(adapter, rxo.index);
    const uint32_t rss = nrvnet_rssFlags(adapter, rxo.index);
    uint32_t capabilities = filters | rss;
    uint32_t enabled = filters | rss;

    // Korrin's interfaces receive nothing until I/O starts.
    if (adapter.chip.isKorrin()) {
        capabilities |= interface_queue_filters | interface_multicast;
        enabled = interface_queue_filters | rss;
        if (rxo.index == 0)
            adapter.rxFilterFlags = filters | interface_multicast;
    }

    const int status = nrvnet_cmdIfCreate(adapter, capabilities, enabled, rxo.ifId, 0);
    rxo.ifCreated = status == 0;
    if (status != 0)
        NRVNET_ERR(adapter, "nrvnet_cmdIfCreate() failed for %s(%d)", adapter.pciName, rxo.index);
    return status;
}

template <typename Entry>
bool nrvnet_ringAllocated(nrvnet_adapter& adapter, nrvnet_queueInfo& ring, uint16_t len)
{
    return nrvnet_queueAlloc(adapter, ring, len, sizeof(Entry)) == 0;
}

// The host's own records of a ring's slots.
template <typename Record>
bool nrvnet_tableAllocated(Record*& table, uint16_t len)
{
    table = static_cast<Record*>(nrvnet_mpoolAlloc(len * sizeof(Record)));
    return table != nullptr;
}

template <typename Record>
void nrvnet_tableFree(Record*& table, uint16_t len)
{
    if (table)
        nrvnet_mpoolFree(std::exchange(table, nullptr), len * sizeof(Record));
}

void nrvnet_ringDestroy(nrvnet_adapter& adapter, nrvnet_queueInfo& ring, nrvnet_queueType type)
{
    if (ring.created)
        nrvnet_cmdQDestroy(adapter, ring, type);
    nrvnet_queueFree(ring);
}

// Where the first ring of an interface takes no part in its RSS set, it is created as a plain one.
bool nrvnet_joinsRss(const nrvnet_adapter& adapter, const nrvnet_rxObj& rxo)
{
    const bool leadJoins = adapter.featureFlags.has(NRVNET_FEATURE_LEAD_RING_RSS);
    switch (rxo.kind) {
    case nrvnet_ringKind::plain:
        return leadJoins && rxo.index == 0 && adapter.defaultRssQueues != 0;
    case nrvnet_ringKind::rss:
        return leadJoins || rxo.index != adapter.firstRssRing();
    case nrvnet_ringKind::defaultRss:
        break;
    }
    return true;
}

int nrvnet_rxQueueCreate(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    if (!nrvnet_ringAllocated<RxDescriptor>(adapter, rxo.q, NRVNET_RXQ_LEN))
        return -1;

    // Before the queue, whose destruction needs it.
    if (!nrvnet_tableAllocated(rxo.frag_info_table, NRVNET_RXQ_LEN)) {
        NRVNET_ERR(adapter, "frag_info_table allocation failed for rx %d", rxo.index);
        return -1;
    }
    if (nrvnet_rxqCreate(adapter, rxo) != 0) {
        NRVNET_ERR(adapter, "nrvnet_cmdRxqCreateUseMcc failed for rx %d", rxo.index);
        return -1;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "Successfully setup Rx ring %d", rxo.index);
    return 0;
}

void nrvnet_takeBuffersBack(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    nrvnet_sleepMs(RX_FLUSH_WAIT_MS);
    if (rxo.cq.created)
        nrvnet_rxCQClean(adapter, rxo);
    nrvnet_rxQClean(adapter, rxo);
    rxo.q.created = false;
    rxo.q.rewind();
}

} // namespace

int nrvnet_ifEqCreate(nrvnet_adapter& adapter)
{
    for (uint32_t i = 0; i < adapter.numRxRings; ++i) {
        nrvnet_rxObj& rxo = adapter.rxObjs[i];
        rxo.adapter = &adapter;
        rxo.index = i;
        rxo.kind = nrvnet_kindOf(adapter, i);

        if (const uint32_t owner = nrvnet_interfaceOwner(adapter, i); owner != i)
            rxo.ifId = adapter.rxObjs[owner].ifId;
        else if (nrvnet_ifCreate(adapter, rxo) != 0)
            return -1;

        nrvnet_aicObj& aic = adapter.aicObjs[i];
        aic.max_eqd = MAX_ADAPTIVE_DELAY_US;
        aic.adaptive = true;

        nrvnet_queueInfo& eq = adapter.eqObjs[i].q;
        if (!nrvnet_ringAllocated<EventEntry>(adapter, eq, NRVNET_EQ_LEN) ||
            nrvnet_cmdEqCreate(adapter, eq, aic.cur_eqd) != 0)
            return -1;
    }
    adapter.defaultIfId = adapter.rxObjs[0].ifId;
    return 0;
}

void nrvnet_ifEqDestroy(nrvnet_adapter& adapter)
{
    for (uint32_t i = adapter.numRxRings; i-- > 0;) {
        nrvnet_eqObj& eqo = adapter.eqObjs[i];
        if (eqo.q.created)
            nrvnet_eqClean(adapter, eqo, /*rearm=*/false);
        nrvnet_ringDestroy(adapter, eqo.q, nrvnet_queueType::eq);

        if (nrvnet_rxObj& rxo = adapter.rxObjs[i]; std::exchange(rxo.ifCreated, false))
            nrvnet_cmdIfDestroy(adapter, rxo.ifId, 0);
    }
}

int nrvnet_rxCQueuesCreate(nrvnet_adapter& adapter)
{
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (!nrvnet_ringAllocated<RxCompletion>(adapter, rxo.cq, NRVNET_RX_CQ_LEN) ||
            nrvnet_cmdCqCreate(adapter, rxo.cq, adapter.eqObjs[rxo.index].q, DATA_CQ) != 0) {
            nrvnet_rxCQueuesDestroy(adapter);
            return -1;
        }
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_cmdCqCreate sucess for qid %d", rxo.index);
    }
    return 0;
}

void nrvnet_rxCQueuesDestroy(nrvnet_adapter& adapter)
{
    for (uint32_t i = adapter.numRxRings; i-- > 0;)
        nrvnet_ringDestroy(adapter, adapter.rxObjs[i].cq, nrvnet_queueType::cq);
}

// Of the RSS rings only the first, which stands for the set, has a transmit queue beside it.
int nrvnet_txQueuesCreate(nrvnet_adapter& adapter)
{
    for (uint32_t i = 0; i < adapter.numTxRings && i <= adapter.firstRssRing(); ++i) {
        nrvnet_txObj& txo = adapter.txObjs[i];
        txo.index = i;
        if (!nrvnet_tableAllocated(txo.pkts, NRVNET_TXQ_LEN) ||
            !nrvnet_ringAllocated<TxCompletion>(adapter, txo.cq, NRVNET_TX_CQ_LEN) ||
            nrvnet_cmdCqCreate(adapter, txo.cq, adapter.eqObjs[i].q, DATA_CQ) != 0 ||
            !nrvnet_ringAllocated<TxWrb>(adapter, txo.q, NRVNET_TXQ_LEN) ||
            nrvnet_cmdTxqCreate(adapter, txo, adapter.rxObjs[i].ifId) != 0)
            return -1;
    }
    return 0;
}

void nrvnet_txQueuesDestroy(nrvnet_adapter& adapter)
{
    for (nrvnet_txObj& txo : adapter.txRings()) {
        nrvnet_ringDestroy(adapter, txo.q, nrvnet_queueType::txq);
        nrvnet_ringDestroy(adapter, txo.cq, nrvnet_queueType::cq);
        nrvnet_tableFree(txo.pkts, NRVNET_TXQ_LEN);
    }
}

int nrvnet_mccQueuesCreate(nrvnet_adapter& adapter)
{
    nrvnet_mccObj& mcc = adapter.mcc;
    if (!nrvnet_ringAllocated<nrvnet_mccCompl>(adapter, mcc.cq, NRVNET_MCC_CQ_LEN) ||
        nrvnet_cmdCqCreate(adapter, mcc.cq, adapter.eqObjs[0].q, COMMAND_CQ) != 0 ||
        !nrvnet_ringAllocated<nrvnet_mccWrb>(adapter, mcc.q, NRVNET_MCC_Q_LEN))
        return -1;

    if (nrvnet_cmdMccqCreate(adapter, mcc.q, mcc.cq) != 0) {
        NRVNET_ERR(adapter, "MCC Ring Creation Failed");
        return -1;
    }
    return 0;
}

void nrvnet_mccQueuesDestroy(nrvnet_adapter& adapter)
{
    nrvnet_ringDestroy(adapter, adapter.mcc.q, nrvnet_queueType::mccq);
    nrvnet_ringDestroy(adapter, adapter.mcc.cq, nrvnet_queueType::cq);
}

void nrvnet_setRxSizes(nrvnet_adapter& adapter, uint32_t mtu)
{
    const nrvnet_rxSizes sizes = nrvnet_rxSizesFor(mtu);
    adapter.rxBufSize = sizes.bufSize;
    adapter.rxFragSize = sizes.fragSize;
}

int nrvnet_rxqCreate(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    return nrvnet_cmdRxqCreateUseMcc(adapter, rxo.q, rxo.cq.id, adapter.rxFragSize, adapter.rxBufSize, rxo.ifId,
                                     nrvnet_joinsRss(adapter, rxo), rxo.rssId);
}

int nrvnet_rxqDestroy(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    // Korrin must have buffers in a queue that it is to destroy.
    if (adapter.chip.isKorrin()) {
        nrvnet_rxCQClean(adapter, rxo);
        if (rxo.q.used == 0)
            nrvnet_postRxFrags(rxo, NRVNET_MAX_RX_POST);
    }

    const int status = nrvnet_cmdRxqDestroy(adapter, rxo.q);
    if (status == 0)
        nrvnet_takeBuffersBack(adapter, rxo);
    return status;
}

int nrvnet_rxQueuesCreate(nrvnet_adapter& adapter)
{
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (nrvnet_rxQueueCreate(adapter, rxo) != 0) {
            nrvnet_rxQueuesDestroy(adapter);
            return -1;
        }
        vmk_WorldYield();
    }
    return 0;
}

void nrvnet_rxQueuesDestroy(nrvnet_adapter& adapter)
{
    for (uint32_t i = adapter.numRxRings; i-- > 0;) {
        nrvnet_rxObj& rxo = adapter.rxObjs[i];
        if (rxo.q.created && nrvnet_rxqDestroy(adapter, rxo) != 0) {
            NRVNET_ERR(adapter, "nrvnet_cmdRxqDestroy failed");
            nrvnet_takeBuffersBack(adapter, rxo);
        }

        nrvnet_queueFree(rxo.q);
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "releasing %d buffer", i);
        nrvnet_tableFree(rxo.frag_info_table, NRVNET_RXQ_LEN);
    }
}

void nrvnet_destroyQueueSet(nrvnet_adapter& adapter)
{
    nrvnet_stopWorld(adapter.mccWorld);
    nrvnet_mccQueuesDestroy(adapter);
    nrvnet_txQueuesDestroy(adapter);
    nrvnet_rxCQueuesDestroy(adapter);
    nrvnet_ifEqDestroy(adapter);
}

void nrvnet_forgetQueueSet(nrvnet_adapter& adapter)
{
    nrvnet_queueFree(adapter.mcc.q);
    nrvnet_queueFree(adapter.mcc.cq);
    for (nrvnet_txObj& txo : adapter.txRings()) {
        nrvnet_queueFree(txo.q);
        nrvnet_queueFree(txo.cq);
        nrvnet_tableFree(txo.pkts, NRVNET_TXQ_LEN);
    }
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        nrvnet_queueFree(rxo.cq);
        rxo.ifCreated = false;
        rxo.rssEnabled = false;
    }
    for (nrvnet_eqObj& eqo : adapter.eventQueues())
        nrvnet_queueFree(eqo.q);
}
