// One walk over the function's counters feeds all four outputs, so their order and names agree.
#include "nrvnet/management/statistics.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/text.h"
#include "wire/management.h"

#include <algorithm>

namespace {

// The room that the whole text may need.
constexpr size_t PRIV_STATS_LENGTH = 87382;

// Negative, so it cannot be mistaken for a queue's index, which starts at 0. The output code tests
// it to leave out the prefix.
constexpr int ADAPTER_WIDE = -1;

// What the walk hands to its visitor for one value. The strings are literals, so the pointers stay
// valid after the visit.
struct nrvnet_statistic {
    const char* prefix;
    int index; // of its queue, or ADAPTER_WIDE
    const char* name;
    uint64_t value;
};

// A counter that every object of a kind has.
template <typename Object>
struct nrvnet_counterRow {
    // The macros below build both fields from one identifier, so renaming a counter's member also
    // renames its row in the output. The readers capture nothing, which lets them be plain
    // function pointers in constant tables.
    const char* name;
    uint64_t (*read)(const Object&);
};

// clang-format off
#define MEMBER(name) {#name, [](const auto& object) -> uint64_t { return object.name; }}
// For counters kept in the adapter's uplink part.
#define UPLINK(name) {#name, [](const nrvnet_adapter& adapter) -> uint64_t { return adapter.uplink.name; }}
// For counters that live in hwStats, indexed by the NicCounter of the same name.
#define FIRMWARE(name) {#name, [](const nrvnet_adapter& adapter) -> uint64_t { return adapter.hwStats[NicCounter::name]; }}
// No firmware reports it any more, but the host's tools expect its row.
#define RETIRED(name) {#name, [](const nrvnet_adapter&) -> uint64_t { return 0; }}

constexpr nrvnet_counterRow<nrvnet_eqObj> interruptCounters[] = {MEMBER(int_count), MEMBER(ips)};
constexpr nrvnet_counterRow<nrvnet_aicObj> delayCounters[] = {MEMBER(cur_eqd)};
constexpr nrvnet_counterRow<nrvnet_eqObj> eventCounters[] = {MEMBER(event_count)};
constexpr nrvnet_counterRow<nrvnet_eqObj> acknowledgeCounters[] = {MEMBER(int_ack_count)};

// The order within a table is the order of the output.
constexpr nrvnet_counterRow<nrvnet_rxObj> rxCounters[] = {
    MEMBER(rx_compl), MEMBER(rx_pkts), MEMBER(rx_bytes), MEMBER(rx_ucast_pkts), MEMBER(rx_bcast_pkts),
    MEMBER(rx_mcast_pkts), MEMBER(rx_rsvd_pkts), MEMBER(rx_post_fail), MEMBER(rx_no_dma_frags), MEMBER(rx_compl_err),
    MEMBER(rx_replicated_pkts), MEMBER(rx_multi_frag_drops), MEMBER(rx_pkts_on_quiesce),
};

// Apart from txCounters because its rows come before the VXLAN ones and the rest of the transmit
// counters after them.
constexpr nrvnet_counterRow<nrvnet_txObj> smallMssCounters[] = {MEMBER(tx_tso_less_than_min_mss)};

// These three tables are walked only when the VXLAN feature is on.
constexpr nrvnet_counterRow<nrvnet_adapter> vxlanCounters[] = {MEMBER(vxlanUdpPort)};
constexpr nrvnet_counterRow<nrvnet_rxObj> vxlanRxCounters[] = {MEMBER(vxlan_rx_pkts)};
constexpr nrvnet_counterRow<nrvnet_txObj> vxlanTxCounters[] = {MEMBER(vxlan_tx_pkts)};

constexpr nrvnet_counterRow<nrvnet_txObj> txCounters[] = {
    MEMBER(tx_pkts), MEMBER(tx_bytes), MEMBER(tx_compl), MEMBER(tx_pkt_less_than_min), MEMBER(ipv6_ext_hdr_tx_drop),
    MEMBER(ipv6_ext_hdr_tx_pkts), MEMBER(tx_stops), MEMBER(tx_wrbs), MEMBER(tx_pad_fail_drops),
    MEMBER(tx_ipv6_extn_drops), MEMBER(tso_ip_frag_off_drop_count), MEMBER(tx_tso_mss_zero_gr_9k_drop),
    MEMBER(tx_gr_9k_non_tso_drop), MEMBER(tx_os2bmc_pkts), MEMBER(tx_os2bmc_drops), MEMBER(tx_vlan_insert_by_drvr_pkts),
    MEMBER(tx_vlan_insert_by_drvr_drops), MEMBER(tx_dma_map_fail_drops), MEMBER(tx_l3_hdr_parse_fail_drops),
    MEMBER(tx_trim_fail_drops), MEMBER(tx_discarded_padded_frags), MEMBER(tx_oversize_frag_len_pkts),
    MEMBER(tx_tso_err), MEMBER(tx_spoof_check_err), MEMBER(tx_qinq_err), MEMBER(tx_internal_parity_err),
    MEMBER(tx_hdr_parse_err), MEMBER(tx_dma_err),
};

// The first two rows are written out because no macro fits: one is a plain field of hwStats, and
// the other has a name that differs from its member.
constexpr nrvnet_counterRow<nrvnet_adapter> adapterCounters[] = {
    {"on_die_temperature", [](const nrvnet_adapter& adapter) -> uint64_t { return adapter.hwStats.on_die_temperature; }},
    {"link_down_reason", [](const nrvnet_adapter& adapter) -> uint64_t { return adapter.linkDownType; }},
    FIRMWARE(eth_red_drops), FIRMWARE(rx_drops_no_pbuf), RETIRED(rx_drops_no_txpb), FIRMWARE(rx_drops_no_erx_descr),
    FIRMWARE(rx_drops_no_tpre_descr), FIRMWARE(rx_drops_too_many_frags), FIRMWARE(forwarded_packets),
    FIRMWARE(rx_drops_mtu), FIRMWARE(rx_crc_errors), FIRMWARE(rx_alignment_symbol_errors), FIRMWARE(rx_pause_frames),
    FIRMWARE(rx_priority_pause_frames), FIRMWARE(rx_control_frames), FIRMWARE(rx_in_range_errors),
    FIRMWARE(rx_out_range_errors), FIRMWARE(rx_frame_too_long), FIRMWARE(rx_address_filtered),
    FIRMWARE(rx_dropped_too_small), FIRMWARE(rx_dropped_too_short), FIRMWARE(rx_dropped_header_too_small),
    FIRMWARE(rx_dropped_tcp_length), FIRMWARE(rx_dropped_runt), FIRMWARE(rx_ip_checksum_errs),
    FIRMWARE(rx_tcp_checksum_errs), FIRMWARE(rx_udp_checksum_errs), RETIRED(rx_switched_unicast_packets),
    RETIRED(rx_switched_multicast_packets), RETIRED(rx_switched_broadcast_packets), FIRMWARE(tx_pauseframes),
    FIRMWARE(tx_priority_pauseframes), FIRMWARE(tx_controlframes), UPLINK(tso_gr_than_64k),
    FIRMWARE(rxpp_fifo_overflow_drop), FIRMWARE(rx_input_fifo_overflow_drop), FIRMWARE(pmem_fifo_overflow_drop),
    FIRMWARE(jabber_events), UPLINK(count_invalid_txq_mapping), UPLINK(tso_drop_gr_than_64k),
};
// clang-format on
static_assert(std::size(adapterCounters) == 40);

// Each gives null for a ring that is not created, which is not listed.

const char* nrvnet_prefixOf(const nrvnet_eqObj&)
{
    return "eqo";
}

const char* nrvnet_prefixOf(const nrvnet_aicObj&)
{
    return "aio";
}

const char* nrvnet_prefixOf(const nrvnet_rxObj& rxo)
{
    // Tested first, so the kind of a ring that is not created is never looked at.
    if (!rxo.q.created)
        return nullptr;
    if (rxo.kind == nrvnet_ringKind::plain)
        return "rxo";
    return rxo.kind == nrvnet_ringKind::rss ? "rssq" : "drssq";
}

const char* nrvnet_prefixOf(const nrvnet_txObj& txo)
{
    return txo.q.created ? "txo" : nullptr;
}

// The one place that decides which statistics exist and in what order. The text and the count,
// name and value tables are all visitors of this walk, so a row added here appears in each of
// them. Rows depend on the rings created and on the VXLAN feature. Names and values fetched by
// separate calls therefore match row by row only while neither changes.
template <typename Visit>
void nrvnet_walkStatistics(nrvnet_adapter& adapter, Visit visit)
{
    const auto perQueue = [&](auto queues, const auto& counters) {
        // The counter is the outer loop, so one counter is listed for all queues before the next
        // begins: rxo0 rx_compl, rxo1 rx_compl, then rxo0 rx_pkts.
        for (const auto& counter : counters)
            for (size_t i = 0; i < queues.size(); ++i)
                if (const char* prefix = nrvnet_prefixOf(queues[i]))
                    visit(nrvnet_statistic{prefix, static_cast<int>(i), counter.name, counter.read(queues[i])});
    };
    const auto adapterWide = [&](const auto& counters) {
        for (const auto& counter : counters)
            visit(nrvnet_statistic{"", ADAPTER_WIDE, counter.name, counter.read(adapter)});
    };

    perQueue(adapter.eventQueues(), interruptCounters);
    // The delay objects are paired with receive rings, so their number comes from numRxRings and
    // not from the event queues.
    perQueue(std::span{adapter.aicObjs, adapter.numRxRings}, delayCounters);
    perQueue(adapter.eventQueues(), eventCounters);
    perQueue(adapter.rxRings(), rxCounters);
    perQueue(adapter.txRings(), smallMssCounters);
    if (adapter.featureFlags.has(NRVNET_FEATURE_VXLAN)) {
        adapterWide(vxlanCounters);
        perQueue(adapter.rxRings(), vxlanRxCounters);
        perQueue(adapter.txRings(), vxlanTxCounters);
    }
    perQueue(adapter.txRings(), txCounters);
    adapterWide(adapterCounters);
    perQueue(adapter.eventQueues(), acknowledgeCounters);
}

// Calls `fill` with each statistic that the tables have room for, and its row. Returns their number.
template <typename Fill>
uint32_t nrvnet_fillTable(nrvnet_adapter& adapter, Fill fill)
{
    uint32_t count = 0;
    nrvnet_walkStatistics(adapter, [&](const nrvnet_statistic& statistic) {
        // The row passed is the count before the increment, so the first is 0 and the last
        // NRVNET_MGMT_MAX_STATS - 1. Once the tables are full the walk goes on but the remaining
        // statistics are dropped, and the result stays at the limit.
        if (count < NRVNET_MGMT_MAX_STATS)
            fill(statistic, count++);
    });
    return count;
}

// Gives "rxo2: rx_pkts:" for a queue and "eth_red_drops:" for the adapter. The colon at the end
// belongs to the name in the table; the text output adds its own.
void nrvnet_formatName(std::span<char> name, const nrvnet_statistic& statistic)
{
    if (statistic.index == ADAPTER_WIDE)
        vmk_StringFormat(name.data(), name.size(), nullptr, "%s:", statistic.name);
    else
        vmk_StringFormat(name.data(), name.size(), nullptr, "%s%d: %s:", statistic.prefix, statistic.index,
                         statistic.name);
}

// These lines appear only in the text. The tables hold numbers from the walk and have no row for
// them.
void nrvnet_printSettings(nrvnet_textWriter& text, const nrvnet_adapter& adapter)
{
    const auto number = [&](const char* name, int value) { text.print("%s: %d\n", name, value); };
    const auto feature = [&](const char* name, nrvnet_feature bit) {
        text.print("%s: %s\n", name, adapter.featureFlags.has(bit) ? "true" : "false");
    };

    text.print("\n");
    number("port_num", static_cast<int>(adapter.physPort));
    number("pvid", adapter.pvid);
    number("qnq_vid", adapter.qnq_vid);
    text.print("%s: %s\n", "interrupt_mode", adapter.msixEnabled ? "msix" : "intx");
    feature("sriov_enabled", NRVNET_FEATURE_SRIOV);
    number("maxNumVFsSupported", adapter.allowedVfs);
    feature("vxlan_offload", NRVNET_FEATURE_VXLAN);
    feature("os2bmc_offload", NRVNET_FEATURE_OS2BMC);
    feature("rss", NRVNET_FEATURE_RSS);
    feature("drss", NRVNET_FEATURE_DEFAULT_RSS);
}

// Where a ring and its completion queue stand.
template <typename Rings>
void nrvnet_printRings(nrvnet_textWriter& text, const char* prefix, uint32_t index, const Rings& rings)
{
    // Prints, for example, "txo0:  q-id:  12 used:    3 head:    5 tail:    2". The label is
    // padded to five characters, so the lines of both queues align.
    const auto line = [&](const char* label, const nrvnet_queueInfo& ring) {
        text.print("%s%d: %5s:%4d %s: %4lu %s: %4d %s: %4d\n", prefix, index, label, ring.id.get(), "used",
                   ring.used.load(), "head", ring.head.get(), "tail", ring.tail.get());
    };
    // The ring's own flag decides for both lines, so its completion queue is not listed without
    // it. Any type with a `q` and a `cq` fits the template.
    if (rings.q.created) {
        line("q-id", rings.q);
        line("cq-id", rings.cq);
    }
}

// The text is built in the caller's own buffer, so callers share nothing and need no lock.
void nrvnet_printStatistics(nrvnet_adapter& adapter, std::span<char> buffer)
{
    // An empty buffer has no room for any text, so it is turned away before a writer is made on
    // it.
    if (buffer.empty())
        return;
    // Uses the smaller of the two sizes: a buffer of 4096 bytes is used whole, and of 100000 bytes
    // only the first 87382.
    nrvnet_textWriter text{buffer.first(std::min(buffer.size(), PRIV_STATS_LENGTH))};
    nrvnet_printSettings(text, adapter);
    nrvnet_walkStatistics(adapter, [&](const nrvnet_statistic& statistic) {
        if (statistic.index == ADAPTER_WIDE)
            text.print("%s: %lu\n", statistic.name, statistic.value);
        else
            text.print("%s%d: %s: %lu\n", statistic.prefix, statistic.index, statistic.name, statistic.value);
    });

    // These two counters are printed by hand, outside the walk, so the count, name and value
    // tables do not include them.
    text.print("%s: %4d\n", "link_toggle", adapter.link_toggle.get());
    text.print("%s: %4d\n", "tx_timeouts", adapter.tx_timeouts.get());
    for (const nrvnet_txObj& txo : adapter.txRings())
        nrvnet_printRings(text, "txo", txo.index, txo);
    for (const nrvnet_rxObj& rxo : adapter.rxRings())
        nrvnet_printRings(text, "rxo", rxo.index, rxo);
    // There is a single mcc, so its index is fixed at 0.
    nrvnet_printRings(text, "mcc", 0, adapter.mcc);
}

// Reports a fixed size instead of measuring the text. nrvnet_printStatistics limits itself to the
// same constant, so the two must change together.
vmk_Status nrvnet_privStatsLengthGet(void* /*driverData*/, size_t* length)
{
    *length = PRIV_STATS_LENGTH;
    return VMK_OK;
}

// A reset turns management calls away, but not this one, which therefore waits for it.
vmk_Status nrvnet_privStatsGet(void* driverData, char* buffer, size_t length)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    // Prints the firmware counters as they were last fetched; unlike nrvnet_mgmtStatsGet, this
    // path does not ask for new ones.
    nrvnet_printStatistics(adapter, {buffer, length});
    return VMK_OK;
}

} // namespace

void nrvnet_fillPrivStatsBuff(nrvnet_adapter& adapter, nrvnet_statsShape shape, void* destination)
{
    // The shape decides what `destination` must point to: a uint32_t for the count, or the whole
    // table structure for names or values.
    switch (shape) {
    // Runs the same limited walk with a visitor that stores nothing, so the count equals the
    // number of rows the tables would get.
    case nrvnet_statsShape::count:
        *static_cast<uint32_t*>(destination) = nrvnet_fillTable(adapter, [](const nrvnet_statistic&, uint32_t) {});
        break;
    case nrvnet_statsShape::names: {
        auto& table = *static_cast<nrvnet_mgmtStatStrings*>(destination);
        table.count = nrvnet_fillTable(adapter, [&](const nrvnet_statistic& statistic, uint32_t row) {
            nrvnet_formatName(table.names[row], statistic);
        });
        break;
    }
    case nrvnet_statsShape::values: {
        // Row n belongs to row n of the names, since both come from the same walk.
        auto& table = *static_cast<nrvnet_mgmtStatValues*>(destination);
        table.count = nrvnet_fillTable(
            adapter, [&](const nrvnet_statistic& statistic, uint32_t row) { table.values[row] = statistic.value; });
        break;
    }
    }
}

void nrvnet_mgmtStatsGet(nrvnet_adapter& adapter, std::span<char> text)
{
    // Must come first, because printing reads only the copy of the counters held in the adapter.
    nrvnet_refreshStats(adapter);
    nrvnet_printStatistics(adapter, text);
}

// Filled by position: the length function comes first, then the one that writes the text.
constinit const vmk_UplinkPrivStatsOps nrvnetPrivStatsOps{nrvnet_privStatsLengthGet, nrvnet_privStatsGet};
