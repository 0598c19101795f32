// The platform's standard counters, for the uplink and for each of its queues.
#include "nrvnet/uplink/statistics.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/uplink/netqueue.h"
#include "wire/nic_statistics.h"

#include <initializer_list>

namespace {

// Fills the platform's counter record from two sources: counters kept for the whole adapter
// (`hwStats` and `totals`) and software counts kept in each ring object. The uplink's call
// refreshes the adapter's counters first, then adds the drops of the rings. The queue's call turns
// a queue id into a ring index and reads that ring alone. The two group errors and drops
// differently, so the figures of the queues need not add up to the uplink's.
uint64_t sum(const nrvnet_adapter& adapter, std::initializer_list<NicCounter> counters)
{
    uint64_t total = 0;
    for (const NicCounter counter : counters)
        total += adapter.hwStats[counter];
    return total;
}

// The drops that a queue reports; the uplink adds the others.
uint64_t queueDrops(const nrvnet_txObj& txo)
{
    // The first operand is widened and `+` groups from the left, so the whole sum is made in 64
    // bits and narrower counters cannot wrap it.
    return uint64_t{txo.tso_ip_frag_off_drop_count} + txo.ipv6_ext_hdr_tx_drop + txo.tx_tso_mss_zero_gr_9k_drop +
           txo.tx_gr_9k_non_tso_drop + txo.tx_ipv6_extn_drops + txo.tx_pad_fail_drops;
}

// A ring with 3 drops from queueDrops and 2 in `tx_dma_map_fail_drops` adds 5 to the uplink's
// txDrops, while its own queue reports 3.
uint64_t allDrops(const nrvnet_txObj& txo)
{
    return queueDrops(txo) + txo.tx_vlan_insert_by_drvr_drops + txo.tx_dma_map_fail_drops +
           txo.tx_l3_hdr_parse_fail_drops + txo.tx_trim_fail_drops;
}

} // namespace

vmk_Status nrvnet_uplinkStatsGet(void* driverData, vmk_UplinkStats* stats)
{
    using enum NicCounter;
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    // During a reinitialisation nothing is refreshed, and the answer is made from the counters as
    // they stand.
    if (!adapter.state.has(NRVNET_STATE_REINIT))
        nrvnet_refreshStats(adapter);

    // Kept apart because it is reported twice: 2 in-range, 1 out-of-range and 4 too-long errors
    // give an rxLengthErrors of 7, and the same 7 is part of rxErrors. CRC and alignment errors
    // are likewise in both the total and their own fields, but FIFO overflows are in rxFifoErrors
    // only.
    const uint64_t lengthErrors = sum(adapter, {rx_in_range_errors, rx_out_range_errors, rx_frame_too_long});
    *stats = {
        .rxPkts = adapter.totals.rxPkts,
        .txPkts = adapter.totals.txPkts,
        .rxBytes = adapter.totals.rxBytes,
        .txBytes = adapter.totals.txBytes,
        .rxErrors = lengthErrors +
                    sum(adapter, {rx_alignment_symbol_errors, rx_crc_errors, rx_dropped_too_small, rx_dropped_too_short,
                                  rx_dropped_header_too_small, rx_dropped_tcp_length, rx_dropped_runt,
                                  rx_ip_checksum_errs, rx_tcp_checksum_errs, rx_udp_checksum_errs}),
        .rxDrops = adapter.hwStats[rx_drops_no_pbuf],
        .txDrops = uint64_t{adapter.uplink.count_invalid_txq_mapping} + adapter.uplink.tso_drop_gr_than_64k,
        .rxMulticastPkts = adapter.totals.rxMcastPkts,
        .rxLengthErrors = lengthErrors,
        .rxCRCErrors = adapter.hwStats[rx_crc_errors],
        .rxFrameAlignErrors = adapter.hwStats[rx_alignment_symbol_errors],
        .rxFifoErrors = sum(adapter, {rxpp_fifo_overflow_drop, rx_input_fifo_overflow_drop, pmem_fifo_overflow_drop}),
    };
    // Over all ring objects and not their count, which a reset may be changing. Those never used have counted nothing.
    for (const nrvnet_rxObj& rxo : adapter.rxObjs)
        stats->rxDrops += rxo.rx_multi_frag_drops;
    for (const nrvnet_txObj& txo : adapter.txObjs) {
        if (txo.exists())
            stats->txDrops += allDrops(txo);
    }
    return VMK_OK;
}

vmk_Status nrvnet_getQueueStats(void* driverData, vmk_UplinkQueueID queueId, vmk_UplinkStats* stats)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "QueueIDVal:%d", vmk_UplinkQueueIDVal(queueId));
    *stats = {};
    // The condition tests whether the optional holds a value, not the index in it, so ring 0
    // counts as found.
    if (const std::optional rxRing = nrvnet_ringOfQueue(adapter, queueId, VMK_UPLINK_QUEUE_TYPE_RX)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Rx Queue");
        const nrvnet_rxObj& rxo = adapter.rxObjs[*rxRing];
        *stats = {.rxPkts = rxo.rx_pkts,
                  .rxBytes = rxo.rx_bytes,
                  .rxErrors = uint64_t{rxo.rx_compl_err} + rxo.rx_post_fail,
                  .rxDrops = rxo.rx_multi_frag_drops,
                  .rxMulticastPkts = rxo.rx_mcast_pkts,
                  .rxBroadcastPkts = rxo.rx_bcast_pkts};
    } else if (const std::optional txRing = nrvnet_ringOfQueue(adapter, queueId, VMK_UPLINK_QUEUE_TYPE_TX)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Tx Queue");
        const nrvnet_txObj& txo = adapter.txObjs[*txRing];
        *stats = {.txPkts = txo.tx_pkts, .txBytes = txo.tx_bytes, .txDrops = queueDrops(txo)};
    }
    return VMK_OK;
}
