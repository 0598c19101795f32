// The transmit path's second half: from the controller's completions back to the platform.
#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/transmit.h"
#include "nrvnet/uplink/shared_data.h"

#include <algorithm>

namespace {

constexpr uint32_t RESTART_BELOW = NRVNET_TXQ_LEN / 2;
constexpr unsigned DRAIN_WAIT_MS = 200;
constexpr unsigned KORRIN_DRAIN_WAIT_MS = 3000;

struct StatusCounter {
    TxStatus status;
    nrvnet_counter nrvnet_txObj::*counter;
};

constexpr StatusCounter statusCounters[] = {
    {tx_status_header_parse_error, &nrvnet_txObj::tx_hdr_parse_err},
    {tx_status_dma_error, &nrvnet_txObj::tx_dma_err},
    {tx_status_vlan_spoof_error, &nrvnet_txObj::tx_spoof_check_err},
};

constexpr StatusCounter korrinStatusCounters[] = {
    {korrin_tx_status_tso_error, &nrvnet_txObj::tx_tso_err},
    {korrin_tx_status_mac_spoof_error, &nrvnet_txObj::tx_spoof_check_err},
    {tx_status_vlan_spoof_error, &nrvnet_txObj::tx_spoof_check_err},
    {korrin_tx_status_qinq_error, &nrvnet_txObj::tx_qinq_err},
    {korrin_tx_status_parity_error, &nrvnet_txObj::tx_internal_parity_err},
    {korrin_tx_status_dma_error, &nrvnet_txObj::tx_dma_err},
};

[[gnu::cold, gnu::noinline]] void countError(const nrvnet_adapter& adapter, nrvnet_txObj& txo, uint8_t status)
{
    using Table = std::span<const StatusCounter>;
    for (const StatusCounter& row : adapter.chip.isKorrin() ? Table{korrinStatusCounters} : Table{statusCounters}) {
        if (row.status == status)
            ++(txo.*row.counter);
    }
}

// Null when none is pending. The entry stays the driver's until its mark is cleared.
[[gnu::always_inline]] inline TxCompletion* nrvnet_txComplGet(nrvnet_queueInfo& cq)
{
    const uint32_t tail = cq.tail;
    TxCompletion& entry = cq.entry<TxCompletion>(tail);
    if (!nrvnet_isPending(entry.valid))
        return nullptr;
    cq.tail = (tail + 1) % NRVNET_TX_CQ_LEN;
    return &entry;
}

[[gnu::always_inline]] inline void giveBackPkt(const nrvnet_adapter& adapter, const nrvnet_txObj& txo,
                                               vmk_PktHandle* pkt, nrvnet_giveBack giveBack)
{
    if (giveBack == nrvnet_giveBack::throughNetPoll) [[likely]]
        vmk_NetPollQueueCompPkt(adapter.eqObjs[txo.index].poll.netPoll, pkt);
    else if (giveBack == nrvnet_giveBack::directly)
        vmk_PktRelease(pkt);
    else
        vmk_PktReleasePanic(pkt);
}

[[gnu::cold, gnu::noinline]] void reportStrayCompletion(nrvnet_adapter& adapter, const nrvnet_txObj& txo,
                                                        uint32_t lastWrb)
{
    NRVNET_ERR(adapter, "txo[%d]: WRB %d does not end the packet at %d, dropping the completion", txo.index, lastWrb,
               txo.q.tail.get());
    nrvnet_requestKorrinDump(adapter);
}

// As the header WRB of the packet at `first` has it.
uint32_t wrbCount(const nrvnet_txObj& txo, uint32_t first)
{
    return txo.q.entry<TxWrb>(first).header.num_wrbs;
}

uint32_t lastWrbOf(const nrvnet_txObj& txo, uint32_t first)
{
    return (first + wrbCount(txo, first) - 1) % NRVNET_TXQ_LEN;
}

// Frees the oldest packet, which must end at `lastWrb`, and returns the number of its WRBs. The caller takes them off
// the ring's use.
[[gnu::always_inline]] inline uint32_t nrvnet_txComplProcess(nrvnet_adapter& adapter, nrvnet_txObj& txo,
                                                             uint32_t lastWrb, nrvnet_giveBack giveBack)
{
    const uint32_t first = txo.q.tail;
    nrvnet_txPktRecord& record = txo.pkts[first];
    if (!record.sent || lastWrb != lastWrbOf(txo, first)) [[unlikely]] {
        reportStrayCompletion(adapter, txo, lastWrb);
        return 0;
    }
    const uint32_t count = wrbCount(txo, first);
    txo.q.tail = (first + count) % NRVNET_TXQ_LEN;
    nrvnet_unmapTxWrbs(adapter, txo, first, count);

    giveBackPkt(adapter, txo, record.sent, giveBack);
    if (record.original != record.sent) [[unlikely]] {
        if (record.original)
            giveBackPkt(adapter, txo, record.original, giveBack);
    }
    record.sent = nullptr;
    return count;
}

// Frees the packets of all pending completions, acknowledges those, and returns their number.
uint32_t reap(nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_giveBack giveBack, bool rearm)
{
    uint32_t completions = 0;
    uint32_t freedWrbs = 0;
    for (; TxCompletion* completion = nrvnet_txComplGet(txo.cq); ++completions) {
        const uint32_t lastWrb = completion->last_wrb;
        if (completion->status != tx_status_success) [[unlikely]]
            countError(adapter, txo, completion->status);
        nrvnet_clearPending(completion->valid);
        freedWrbs += nrvnet_txComplProcess(adapter, txo, lastWrb, giveBack);
    }
    if (completions != 0) {
        nrvnet_cqNotify(adapter, txo.cq.id, rearm, completions);
        txo.q.used -= freedWrbs;
    }
    return completions;
}

bool hasPending(const nrvnet_txObj& txo)
{
    return txo.exists() && txo.q.used != 0;
}

void reclaimByForce(nrvnet_adapter& adapter, nrvnet_txObj& txo)
{
    nrvnet_queueInfo& txq = txo.q;
    NRVNET_ERR(adapter, "%lu pending tx-completions on txo[%d]", txq.used.load(), txo.index);
    if (const uint16_t distance = txq.wrap(txq.head - txq.tail); distance != txq.used) {
        NRVNET_ERR(adapter, "txo[%d]: (tail - head) (%d) != used (%ld). Not freeing pending Tx Compls", txo.index,
                   distance, txq.used.load());
        return;
    }
    while (txq.used != 0) {
        const uint32_t freed = nrvnet_txComplProcess(adapter, txo, lastWrbOf(txo, txq.tail), nrvnet_giveBack::directly);
        if (freed == 0)
            return;
        txq.used -= freed;
    }
}

} // namespace

uint32_t nrvnet_pollTx(nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_giveBack giveBack)
{
    const uint32_t completions = reap(adapter, txo, giveBack, /*rearm=*/true);
    if (completions == 0)
        return 0;
    if (txo.queue && nrvnet_isTxQueueStopped(txo) && txo.q.used < RESTART_BELOW &&
        !adapter.state.has(NRVNET_STATE_REBUILDING))
        nrvnet_startTxQueue(adapter, txo);
    txo.tx_compl += completions;
    return completions;
}

void nrvnet_txComplClean(nrvnet_adapter& adapter)
{
    const unsigned patienceMs = adapter.chip.isKorrin() ? KORRIN_DRAIN_WAIT_MS : DRAIN_WAIT_MS;
    unsigned idleMs = 0;
    int pending;
    do {
        for (nrvnet_txObj& txo : adapter.txRings()) {
            if (txo.exists() && reap(adapter, txo, nrvnet_giveBack::directly, /*rearm=*/false) != 0)
                idleMs = 0;
        }
        pending = std::ranges::count_if(adapter.txRings(), hasPending);
        if (pending == 0) {
            NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "All TX queues quiesced");
            return;
        }
        nrvnet_sleepMs(1);
    } while (++idleMs <= patienceMs && !adapter.hw_error);

    NRVNET_ERR(adapter, "%d TX queues pending completion. timeo: %d, hw_error: %d", pending, idleMs,
               adapter.hw_error.load());
    for (nrvnet_txObj& txo : adapter.txRings()) {
        if (hasPending(txo))
            reclaimByForce(adapter, txo);
    }
}
