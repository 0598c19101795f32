// The receive path: posting buffers, turning completions into packets, and draining a ring.
#include "nrvnet/datapath/receive.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/ethernet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t REFILL_BELOW = NRVNET_RXQ_LEN - NRVNET_MAX_RX_POST;
constexpr unsigned FLUSH_WAIT_MS = 51;

// By RxCastType.
constexpr nrvnet_counter nrvnet_rxObj::*castCounters[] = {&nrvnet_rxObj::rx_ucast_pkts, &nrvnet_rxObj::rx_mcast_pkts,
                                                          &nrvnet_rxObj::rx_bcast_pkts, &nrvnet_rxObj::rx_rsvd_pkts};

// Moves the next pending completion, if there is one, into the ring's `complInfo`.
[[gnu::always_inline]] inline bool nrvnet_rxComplGet(nrvnet_rxObj& rxo)
{
    const uint16_t tail = rxo.cq.tail;
    RxCompletion& entry = rxo.cq.entry<RxCompletion>(tail);
    uint32_t& mark = entry.dword[RxCompletion::pending_dword];
    if (!nrvnet_isPending(mark))
        return false;

    rxo.complInfo = entry;
    nrvnet_clearPending(mark);
    rxo.cq.tail = (tail + 1) % NRVNET_RX_CQ_LEN;
    return true;
}

[[gnu::cold, gnu::noinline]] void reportEmptySlot(nrvnet_adapter& adapter, const nrvnet_rxObj& rxo, uint32_t index)
{
    NRVNET_ERR(adapter, "curr_idx=%d prev_dix=%d rxq->head=%d used: %lu", index, rxo.prev_dix, rxo.q.head.get(),
               rxo.q.used.load());
    nrvnet_requestKorrinDump(adapter);
}

// Takes a slot's buffer back from the controller. Null when the slot holds none. The caller takes it
// off the ring's use.
[[gnu::always_inline]] inline vmk_PktHandle* nrvnet_getRxPfragInfo(nrvnet_adapter& adapter, nrvnet_rxObj& rxo,
                                                                   uint32_t index)
{
    nrvnet_rxFragInfo& frag = rxo.frag_info_table[index];
    vmk_PktHandle* pkt = std::exchange(frag.pkt, nullptr);
    if (!pkt) [[unlikely]] {
        reportEmptySlot(adapter, rxo, index);
        return nullptr;
    }
    rxo.prev_dix = index;
    vmk_DMAUnmapElem(adapter.dmaEngine, VMK_DMA_DIRECTION_TO_MEMORY, frag.busAddr, adapter.rxBufSize);
    return pkt;
}

[[gnu::cold, gnu::noinline]] void nrvnet_rxComplDiscard(nrvnet_adapter& adapter, nrvnet_rxObj& rxo, uint16_t first,
                                                        unsigned count)
{
    for (unsigned i = 0; i < count; ++i) {
        if (vmk_PktHandle* pkt = nrvnet_getRxPfragInfo(adapter, rxo, rxo.q.wrap(first + i))) {
            --rxo.q.used;
            vmk_PktRelease(pkt);
        }
    }
}

// Whether the completion brings a frame for the host. The reason why not is counted.
[[gnu::always_inline]] inline bool bringsFrame(const nrvnet_adapter& adapter, nrvnet_rxObj& rxo, const auto& info)
{
    if (info.num_frags != 1) [[unlikely]] {
        if (info.num_frags != 0)
            ++rxo.rx_multi_frag_drops;
        return false;
    }
    if (info.length == 0) [[unlikely]]
        return false;
    if (info.error) [[unlikely]] {
        ++rxo.rx_compl_err;
        return false;
    }
    if (info.port != adapter.physPort && !adapter.chip.isKorrin()) [[unlikely]] {
        ++rxo.rx_replicated_pkts;
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline void setLength(vmk_PktHandle* pkt, uint32_t length)
{
    if (length < ETH_MIN_FRAME_LEN) [[unlikely]] {
        std::memset(vmk_PktFrameMappedPointerGet(pkt) + length, 0, ETH_MIN_FRAME_LEN - length);
        length = ETH_MIN_FRAME_LEN;
    }
    vmk_PktFrameLenSet(pkt, length);
}

[[gnu::always_inline]] inline void setChecksums(vmk_PktHandle* pkt, const auto& info)
{
    if (!info.l4_checksum_good) [[unlikely]]
        return;
    if (info.tunnelled) [[unlikely]] {
        vmk_PktSetCsumVfd(pkt);
        vmk_PktSetEncapCsumVfd(pkt);
    } else if ((info.tcp || info.udp) && (info.ip_checksum_good || info.ipv6)) [[likely]] {
        vmk_PktSetCsumVfd(pkt);
    }
}

[[gnu::always_inline]] inline vmk_PktRssType rssType(const auto& info)
{
    if (info.ipv4)
        return info.tcp ? VMK_PKT_RSS_TYPE_IPV4_TCP : info.udp ? VMK_PKT_RSS_TYPE_IPV4_UDP : VMK_PKT_RSS_TYPE_IPV4;
    if (info.ipv6)
        return info.tcp ? VMK_PKT_RSS_TYPE_IPV6_TCP : info.udp ? VMK_PKT_RSS_TYPE_IPV6_UDP : VMK_PKT_RSS_TYPE_IPV6;
    return VMK_PKT_RSS_TYPE_NONE;
}

// Gives the packet the tag that the controller stripped, unless that only names the channel or the port's own VLAN.
// Returns false for a tag that no frame may carry.
[[gnu::noinline]] bool setVlan(const nrvnet_adapter& adapter, vmk_PktHandle* pkt, uint16_t rawTag, bool hadInnerTag)
{
    if (nrvnet_isOuterTagMode(adapter.mcMode) && !hadInnerTag)
        return true;
    const uint16_t tag = adapter.chip.isKorrin() ? rawTag : nrvnet_swap16(rawTag);
    const uint16_t vlanId = tag & VLAN_ID_MASK;
    const uint8_t priority = tag >> VLAN_PRIORITY_SHIFT;
    if (vlanId == (adapter.pvid & VLAN_ID_MASK))
        return true;
    if (vlanId == VLAN_ID_MASK) [[unlikely]] {
        NRVNET_THROTTLED("Invalid vtag %d, pkt dropped ", vlanId);
        return false;
    }
    vmk_PktVlanIDSet(pkt, vlanId);
    vmk_PktPrioritySet(pkt, priority);
    NRVNET_TRACE(adapter, NRVNET_DBG_RX, 3, "Recvd pkt with vlan tag %u, with priority %u", vlanId, priority);
    return true;
}

// Fills in what the completion says of the packet. Returns false when it is to be dropped.
[[gnu::always_inline]] inline bool describe(nrvnet_adapter& adapter, const nrvnet_rxObj& rxo, vmk_PktHandle* pkt,
                                            const auto& info)
{
    const uint32_t length = info.length;
    if (length > adapter.rxBufSize) [[unlikely]] {
        nrvnet_requestKorrinDump(adapter);
        return false;
    }
    setLength(pkt, length);
    setChecksums(pkt, info);
    if (info.has_rss_hash && rxo.rssEnabled)
        vmk_PktRssHashSet(pkt, static_cast<uint16_t>(info.rss_hash), rssType(info));
    return !info.has_vlan_tag || setVlan(adapter, pkt, info.vlan_tag, info.qnq);
}

// For a ring that was not simply running when the poll began.
[[gnu::cold, gnu::noinline]] void deliverOrRelease(const nrvnet_adapter& adapter, nrvnet_rxObj& rxo, vmk_PktHandle* pkt,
                                                   vmk_PktList* panicList)
{
    if (rxo.quiesced) {
        ++rxo.rx_pkts_on_quiesce;
        vmk_PktRelease(pkt);
    } else if (panicList) {
        vmk_PktListAppendPkt(panicList, pkt);
    } else if (adapter.ioStarted) {
        vmk_NetPollRxPktQueue(adapter.eqObjs[rxo.index].poll.netPoll, pkt);
    } else {
        vmk_PktRelease(pkt);
    }
}

[[gnu::cold, gnu::noinline]] void reportMapFailure(const nrvnet_adapter& adapter, nrvnet_rxObj& rxo, vmk_PktHandle* pkt,
                                                   vmk_Status status)
{
    NRVNET_ERR(adapter, "Failed to map %p size %d to IO address, %s.", pkt, adapter.rxBufSize,
               vmk_StatusToString(status));
    ++rxo.rx_post_fail;
}

// Gives an empty slot a new, mapped buffer.
[[gnu::always_inline]] inline bool fillSlot(const nrvnet_adapter& adapter, nrvnet_rxObj& rxo, nrvnet_rxFragInfo& frag)
{
    vmk_PktHandle* pkt;
    if (vmk_PktAllocForDMAEngine(adapter.rxBufSize, adapter.dmaEngine, &pkt) != VMK_OK) [[unlikely]] {
        ++rxo.rx_post_fail;
        return false;
    }
    if (vmk_PktSgElemCount(pkt) != 0) [[likely]] {
        const vmk_Status status = vmk_DMAMapElem(adapter.dmaEngine, VMK_DMA_DIRECTION_TO_MEMORY,
                                                 vmk_PktSgElemGet(pkt, 0)->addr, adapter.rxBufSize, &frag.busAddr);
        if (status == VMK_OK) [[likely]] {
            frag.pkt = pkt;
            return true;
        }
        reportMapFailure(adapter, rxo, pkt, status);
    }
    vmk_PktRelease(pkt);
    return false;
}

// Made once for each layout of the completions.
template <auto layout>
uint32_t pollRing(nrvnet_adapter& adapter, nrvnet_rxObj& rxo, uint32_t budget, vmk_PktList* panicList)
{
    const bool running = adapter.ioStarted && !rxo.quiesced && !panicList;
    const vmk_NetPoll netPoll = running ? adapter.eqObjs[rxo.index].poll.netPoll : nullptr;
    const auto& info = rxo.complInfo.*layout;
    uint32_t consumed = 0, taken = 0, bytes = 0;
    for (; consumed < budget && nrvnet_rxComplGet(rxo); ++consumed) {
        bytes += info.length;
        if (info.cast_type == rx_cast_unicast) [[likely]]
            ++rxo.rx_ucast_pkts;
        else
            ++(rxo.*castCounters[info.cast_type]);
        if (info.tunnelled) [[unlikely]]
            ++rxo.vxlan_rx_pkts;

        if (!bringsFrame(adapter, rxo, info)) [[unlikely]] {
            nrvnet_rxComplDiscard(adapter, rxo, info.frag_index, info.num_frags);
            continue;
        }
        vmk_PktHandle* pkt = nrvnet_getRxPfragInfo(adapter, rxo, info.frag_index);
        if (!pkt) [[unlikely]]
            continue;
        ++taken;
        if (!describe(adapter, rxo, pkt, info)) [[unlikely]]
            vmk_PktRelease(pkt);
        else if (netPoll) [[likely]]
            vmk_NetPollRxPktQueue(netPoll, pkt);
        else
            deliverOrRelease(adapter, rxo, pkt, panicList);
    }
    if (consumed == 0)
        return 0;

    rxo.rx_compl += consumed;
    rxo.rx_pkts += consumed;
    rxo.rx_bytes += bytes;
    nrvnet_cqNotify(adapter, rxo.cq.id, /*rearm=*/true, consumed);
    if ((rxo.q.used -= taken) < REFILL_BELOW)
        nrvnet_postRxFrags(rxo, NRVNET_MAX_RX_POST);
    return consumed;
}

} // namespace

uint32_t nrvnet_pollRx(nrvnet_adapter& adapter, nrvnet_rxObj& rxo, uint32_t budget, vmk_PktList* panicList)
{
    return adapter.nativeRxCompl ? pollRing<&RxCompletion::native>(adapter, rxo, budget, panicList)
                                 : pollRing<&RxCompletion::legacy>(adapter, rxo, budget, panicList);
}

void nrvnet_postRxFrags(nrvnet_rxObj& rxo, uint32_t count)
{
    const nrvnet_adapter& adapter = *rxo.adapter;
    const uint32_t wanted = std::min(count, NRVNET_MAX_RX_POST);
    uint32_t head = rxo.q.head;
    uint32_t posted = 0;
    for (; posted < wanted; ++posted, head = (head + 1) % NRVNET_RXQ_LEN) {
        nrvnet_rxFragInfo& frag = rxo.frag_info_table[head];
        if (frag.pkt || !fillSlot(adapter, rxo, frag)) [[unlikely]]
            break;
        rxo.q.entry<RxDescriptor>(head).address = RingAddress::of(frag.busAddr);
    }

    if (posted != 0) [[likely]] {
        rxo.q.head = head;
        rxo.rx_post_starved.store(false, std::memory_order_relaxed);
        rxo.q.used += posted;
        nrvnet_ringDoorbell(adapter, doorbell::rxq, doorbell::rxq_value(rxo.q.id, posted));
    } else if (rxo.q.used == 0) {
        // No completion will come to start the next refill, so the worker must.
        NRVNET_TRACE(adapter, NRVNET_DBG_RX, 3, "rx_post_starved: 0x%x", rxo.rx_post_starved.load());
        rxo.rx_post_starved = true;
    }
}

void nrvnet_rxCQClean(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    const auto& info = rxo.complInfo.native; // both layouts name their buffers alike
    for (unsigned waitedMs = 0;; ++waitedMs) {
        while (nrvnet_rxComplGet(rxo)) {
            nrvnet_rxComplDiscard(adapter, rxo, info.frag_index, info.num_frags);
            nrvnet_cqNotify(adapter, rxo.cq.id, /*rearm=*/false, 1);
            if (info.num_frags == 0)
                return;
        }
        if (adapter.chip.isKorrin())
            return;
        if (waitedMs == FLUSH_WAIT_MS || adapter.hw_error) {
            NRVNET_ERR(adapter, "rxcq-%d: did not receive flush compl", rxo.index);
            return;
        }
        // Arming makes the controller write out the completions that it is coalescing.
        nrvnet_cqNotify(adapter, rxo.cq.id, /*rearm=*/true, 0);
        nrvnet_sleepMs(1);
    }
}

void nrvnet_rxQClean(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    // Every slot is looked at, oldest first: a faulty completion may have left a hole among the posted ones.
    for (unsigned i = 0; i < NRVNET_RXQ_LEN && rxo.q.used != 0; ++i) {
        const uint16_t slot = rxo.q.wrap(rxo.q.head + i);
        if (rxo.frag_info_table[slot].pkt)
            nrvnet_rxComplDiscard(adapter, rxo, slot, 1);
    }
}
