// The transmit path's first half: from the platform's packet list to WRBs on a ring.
#include "nrvnet/datapath/transmit.h"

#include "nrvnet/commands/channel.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/tx_packet.h"
#include "nrvnet/uplink/shared_data.h"

namespace {

constexpr uint32_t TINY_FRAME_LEN = 32;    // up to here a frame stalls the controller
constexpr uint32_t MAX_FRAME_LEN = 9032;   // what the controller sends in one piece
constexpr uint32_t MAX_PACKET_LEN = 65535; // what a header WRB can describe
constexpr uint32_t SPLIT_PACKET_LEN = 49152;
constexpr uint32_t KORRIN_MIN_MSS = 256;

bool isTcpOrUdp(uint8_t proto)
{
    return proto == IP_PROTO_TCP || proto == IP_PROTO_UDP;
}

[[gnu::cold, gnu::noinline]] bool acceptWithoutL3(const nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_Status status)
{
    if (status == VMK_NOT_FOUND || status == VMK_TRUNCATED)
        return true;
    ++txo.tx_l3_hdr_parse_fail_drops;
    NRVNET_THROTTLED("%s Parsing L3 hdrs in packet failed 0x%x", adapter.uplinkName, status);
    return false;
}

// Finds the protocols, and applies the rules that depend on them.
[[gnu::always_inline]] inline bool checkHeaders(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    const vmk_PktHeaderEntry* l3;
    if (const vmk_Status status = vmk_PktHeaderL3Find(tx.pkt, &l3); status != VMK_OK) [[unlikely]]
        return acceptWithoutL3(adapter, txo, status);

    tx.l4Proto = l3->nextHdrProto;
    if (vmk_PktIsInnerOffload(tx.pkt) && adapter.featureFlags.has(NRVNET_FEATURE_VXLAN)) [[unlikely]]
        nrvnet_findInnerL4ProtoForVxlanPkt(tx);

    if (l3->type == VMK_PKT_HEADER_L3_IPV6) {
        tx.ipv6 = true;
        return isTcpOrUdp(l3->nextHdrProto) || nrvnet_checkIPv6ExtHdr(adapter, txo, tx, *l3);
    }
    const uint32_t length = vmk_PktFrameLenGet(tx.pkt);
    if ((length == ETH_MIN_FRAME_LEN || length == ETH_MIN_FRAME_LEN + VLAN_TAG_LEN) && !adapter.chip.isOrvale() &&
        (adapter.chip.isKorrin() || nrvnet_leavesTagged(adapter, tx.pkt))) [[unlikely]]
        return nrvnet_trimIPv4Pkt(adapter, txo, tx, l3->offset);
    return true;
}

[[gnu::noinline]] bool canBeSegmented(const nrvnet_adapter& adapter, nrvnet_txObj& txo, const vmk_PktHandle* pkt)
{
    const uint32_t length = vmk_PktFrameLenGet(pkt);
    if (!vmk_PktIsLargeTcpPacket(pkt)) [[unlikely]] {
        NRVNET_THROTTLED("%s-txq%d: Tx pkt len %u without TSO bit set", adapter.uplinkName, txo.index, length);
        ++txo.tx_gr_9k_non_tso_drop;
        return false;
    }
    if (vmk_PktGetLargeTcpPacketMss(pkt) == 0) [[unlikely]] {
        NRVNET_THROTTLED("%s-txq%d: Tx pkt len %u with TSO set but MSS is 0", adapter.uplinkName, txo.index, length);
        ++txo.tx_tso_mss_zero_gr_9k_drop;
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline bool checkLength(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    const uint32_t length = vmk_PktFrameLenGet(tx.pkt);
    if (length <= TINY_FRAME_LEN) [[unlikely]]
        return nrvnet_padPkt(adapter, txo, tx);
    return length <= MAX_FRAME_LEN || canBeSegmented(adapter, txo, tx.pkt);
}

// The older chips rewrite the checksum of every frame that they tag, so the driver tags those that must keep theirs.
[[gnu::always_inline]] inline bool checkTagging(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    if (!nrvnet_leavesTagged(adapter, tx.pkt) || adapter.chip.isOrvale() || vmk_PktIsLargeTcpPacket(tx.pkt) ||
        vmk_PktIsMustCsum(tx.pkt) || tx.vlanInserted) [[likely]]
        return true;
    const bool inserted = nrvnet_insertVlanInPkt(adapter, tx) == VMK_OK;
    ++(inserted ? txo.tx_vlan_insert_by_drvr_pkts : txo.tx_vlan_insert_by_drvr_drops);
    return inserted;
}

// The WRBs of one packet, which count only once the ring's head has moved past them.
struct Wrbs {
    uint32_t first;
    uint32_t count = 1; // the header
    uint32_t bytes = 0;

    uint32_t end() const { return (first + count) % NRVNET_TXQ_LEN; }
};

[[gnu::cold, gnu::noinline]] void reportMapFailure(const nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                                   vmk_Status status)
{
    NRVNET_ERR(adapter, "Failed to map %p size %d to IO address, %s.", pkt, vmk_PktFrameLenGet(pkt),
               vmk_StatusToString(status));
    ++txo.tx_dma_map_fail_drops;
}

// Describes the frame's bytes behind the header WRB. A failure leaves nothing mapped.
[[gnu::always_inline]] inline bool mapFragments(const nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                                Wrbs& wrbs)
{
    const uint32_t frameLen = vmk_PktFrameLenGet(pkt);
    for (uint32_t i = 0; const vmk_SgElem* elem = vmk_PktSgElemGet(pkt, i); ++i) {
        const uint32_t left = frameLen - wrbs.bytes;
        if (left == 0) [[unlikely]] {
            txo.tx_discarded_padded_frags += vmk_PktSgElemCount(pkt) - i;
            break;
        }
        uint32_t length = elem->length;
        if (length > left) [[unlikely]] {
            ++txo.tx_oversize_frag_len_pkts;
            length = left;
        }

        vmk_IOA address;
        const vmk_Status status =
            wrbs.count == NRVNET_MAX_TX_WRBS
                ? VMK_LIMIT_EXCEEDED
                : vmk_DMAMapElem(adapter.dmaEngine, VMK_DMA_DIRECTION_FROM_MEMORY, elem->addr, length, &address);
        if (status != VMK_OK) [[unlikely]] {
            reportMapFailure(adapter, txo, pkt, status);
            nrvnet_unmapTxWrbs(adapter, txo, wrbs.first, wrbs.count);
            return false;
        }
        txo.q.entry<TxWrb>(wrbs.end()).fragment = {.address = RingAddress::of(address), .length = length};
        ++wrbs.count;
        wrbs.bytes += length;
    }
    if (wrbs.bytes == 0) [[unlikely]] {
        nrvnet_unmapTxWrbs(adapter, txo, wrbs.first, wrbs.count);
        return false;
    }
    return true;
}

[[gnu::always_inline]] inline void setOffloads(const nrvnet_adapter& adapter, nrvnet_txObj& txo, const nrvnet_txPkt& tx,
                                               TxHeaderWrb& header)
{
    if (vmk_PktIsLargeTcpPacket(tx.pkt)) {
        uint32_t mss = vmk_PktGetLargeTcpPacketMss(tx.pkt);
        if (adapter.chip.isKorrin() && mss < KORRIN_MIN_MSS) [[unlikely]] {
            mss = KORRIN_MIN_MSS;
            ++txo.tx_tso_less_than_min_mss;
        }
        header.tso = true;
        header.tso_ipv6 = tx.ipv6 && !adapter.chip.isKorrin();
        header.mss = mss;
    } else if (vmk_PktIsMustCsum(tx.pkt)) {
        header.ip_checksum = tx.encapsulated;
        header.tcp_checksum = tx.l4Proto == IP_PROTO_TCP;
        header.udp_checksum = tx.l4Proto == IP_PROTO_UDP;
    }
}

// For a frame that leaves tagged.
[[gnu::always_inline]] inline void setTagging(const nrvnet_adapter& adapter, const nrvnet_txPkt& tx,
                                              TxHeaderWrb& header)
{
    if (tx.vlanInserted) {
        header.complete = !(adapter.chip.isTidewell() && nrvnet_isQnqMode(adapter.mcMode));
        return;
    }
    if (vmk_PktMustVlanTag(tx.pkt)) {
        header.has_vlan_tag = true;
        header.vlan_tag = nrvnet_mappedVlanTag(adapter, tx.pkt);
    }
    if (adapter.txVlanCap && !header.tso && (!tx.ipv6 || isTcpOrUdp(tx.l4Proto)))
        header.vlan_rule = TxHeaderWrb::vlan_rule_by_hardware;
}

[[gnu::always_inline]] inline bool nrvnet_makeTxWrbs(const nrvnet_adapter& adapter, nrvnet_txObj& txo,
                                                     const nrvnet_txPkt& tx, Wrbs& wrbs)
{
    if (!mapFragments(adapter, txo, tx.pkt, wrbs)) [[unlikely]]
        return false;

    // All but Korrin fetch WRBs in pairs.
    static_assert(NRVNET_MAX_TX_WRBS % 2 == 0, "a filler never takes a packet over the limit");
    if (wrbs.count % 2 != 0 && !adapter.chip.isKorrin()) {
        txo.q.entry<TxWrb>(wrbs.end()).fragment = {};
        ++wrbs.count;
    }

    TxHeaderWrb header{.complete = true, .event = true, .crc = true, .num_wrbs = wrbs.count, .length = wrbs.bytes};
    header.management_copy = tx.isManagementCopy();
    setOffloads(adapter, txo, tx, header);
    if (nrvnet_leavesTagged(adapter, tx.pkt))
        setTagging(adapter, tx, header);
    txo.q.entry<TxWrb>(wrbs.first).header = header;
    return true;
}

// A packet that has got its old length back cannot be cloned: a clone's length cannot be set.
[[gnu::noinline]] vmk_PktHandle* makeManagementCopy(nrvnet_txObj& txo, const vmk_PktHandle* pkt, uint32_t frameLen)
{
    vmk_PktHandle* copy;
    const bool restored = vmk_PktFrameLenGet(pkt) != frameLen;
    if ((restored ? vmk_PktPartialCopy(pkt, 0, &copy) : vmk_PktClone(pkt, &copy)) != VMK_OK) {
        ++txo.tx_os2bmc_drops;
        return nullptr;
    }
    if (restored)
        vmk_PktFrameLenSet(copy, frameLen);
    return copy;
}

[[gnu::cold, gnu::noinline]] void reportOccupiedSlot(nrvnet_adapter& adapter, const nrvnet_txObj& txo)
{
    NRVNET_ERR(adapter, "txo[%d]: WRB %d still heads a packet, dropping the new one", txo.index, txo.q.head.get());
    nrvnet_requestKorrinDump(adapter);
}

// Hands the packet to the controller, or drops it. Returns the copy that is to follow it to the BMC, if any.
[[gnu::always_inline]] inline vmk_PktHandle* post(nrvnet_adapter& adapter, nrvnet_txObj& txo, const nrvnet_txPkt& tx)
{
    Wrbs wrbs{.first = txo.q.head};
    nrvnet_txPktRecord& record = txo.pkts[wrbs.first];
    if (record.sent) [[unlikely]]
        reportOccupiedSlot(adapter, txo);
    if (record.sent || !nrvnet_makeTxWrbs(adapter, txo, tx, wrbs)) [[unlikely]] {
        nrvnet_dropPkt(tx);
        return nullptr;
    }
    record = {tx.pkt, tx.original};
    tx.restoreLength();
    txo.q.head = wrbs.end();
    txo.q.used += wrbs.count;

    // Both come before the doorbell: the packet's completion must find the queue stopped, and frees the packet.
    vmk_PktHandle* copy = nullptr;
    if (txo.nearlyFull()) [[unlikely]] {
        nrvnet_stopTxQueue(adapter, txo);
        ++txo.tx_stops;
    } else if (tx.copyToBmc) [[unlikely]] {
        copy = makeManagementCopy(txo, tx.pkt, wrbs.bytes);
    }
    nrvnet_ringDoorbell(adapter, txo.dbOffset, doorbell::wrbs_value(txo.q.id, wrbs.count));

    txo.tx_wrbs += wrbs.count;
    txo.tx_bytes += wrbs.bytes;
    ++txo.tx_pkts;
    if (tx.encapsulated)
        ++txo.vxlan_tx_pkts;
    return copy;
}

[[gnu::noinline]] void postManagementCopy(nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx,
                                          vmk_PktHandle* copy)
{
    ++txo.tx_os2bmc_pkts;
    tx.pkt = copy;
    tx.original = nullptr;
    tx.copyToBmc = false;
    post(adapter, txo, tx);
}

// Consumes the packet: it is posted or dropped.
[[gnu::always_inline]] inline void nrvnet_queuedPkt(nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                                    uint32_t frameLen)
{
    nrvnet_txPkt tx{.pkt = pkt, .original = pkt, .originalLen = vmk_PktIsBufDescWritable(pkt) ? frameLen : 0};
    if (!checkHeaders(adapter, txo, tx) || !checkLength(adapter, txo, tx) || !checkTagging(adapter, txo, tx))
        [[unlikely]]
        return nrvnet_dropPkt(tx);
    if (adapter.featureFlags.has(NRVNET_FEATURE_OS2BMC)) [[unlikely]]
        tx.copyToBmc = nrvnet_prepareOs2bmc(adapter, txo, tx);
    if (vmk_PktHandle* copy = post(adapter, txo, tx)) [[unlikely]]
        postManagementCopy(adapter, txo, tx, copy);
}

// Puts TSO packets that a header WRB can describe at the front of the list, in place of one that is too long.
[[gnu::cold, gnu::noinline]] vmk_Status splitLargePkt(nrvnet_uplinkState& uplink, vmk_PktHandle* pkt,
                                                      vmk_PktList* packets)
{
    const nrvnet_undo release{[pkt] { vmk_PktRelease(pkt); }};
    const uint32_t mss = vmk_PktGetLargeTcpPacketMss(pkt);
    if (!vmk_PktIsLargeTcpPacket(pkt) || mss == 0) {
        NRVNET_THROTTLED("Large pkt with zero MSS/non TSO, Dropping pkt");
        ++uplink.tso_drop_gr_than_64k;
        return VMK_OK;
    }

    vmk_PktList cut{}, marked{};
    vmk_PktSetLargeTcpPacket(pkt, SPLIT_PACKET_LEN);
    if (const vmk_Status status = vmk_PktTcpSegmentation(pkt, &cut); status != VMK_OK) {
        NRVNET_THROTTLED("TSO : software segmentation failed,Dropping pkt");
        ++uplink.tso_drop_gr_than_64k;
        return status;
    }
    while (vmk_PktHandle* piece = vmk_PktListPopFirstPkt(&cut)) {
        vmk_PktSetLargeTcpPacket(piece, mss);
        vmk_PktListAppendPkt(&marked, piece);
    }
    vmk_PktListPrepend(packets, &marked);
    ++uplink.tso_gr_than_64k;
    return VMK_OK;
}

// The ring that the list's first packet names. Packets that name none are dropped; null when that leaves none.
nrvnet_txObj* findRing(nrvnet_adapter& adapter, vmk_PktList* packets)
{
    const uint32_t firstTxQueue = nrvnet_readShared(adapter.uplink.queueInfo.maxRxQs);
    const uint32_t numTxQueues = nrvnet_readShared(adapter.uplink.queueInfo.maxTxQs);
    while (const vmk_PktHandle* pkt = vmk_PktListGetFirstPkt(packets)) {
        const uint32_t queue = vmk_UplinkQueueIDVal(vmk_PktQueueIDGet(pkt));
        if (queue - firstTxQueue < numTxQueues) [[likely]]
            return &adapter.txObjs[queue - firstTxQueue];
        NRVNET_THROTTLED("Invalid QID %d, numTxQueue %d,  device %s", queue, numTxQueues, adapter.uplinkName);
        ++adapter.uplink.count_invalid_txq_mapping;
        vmk_PktRelease(vmk_PktListPopFirstPkt(packets));
    }
    return nullptr;
}

} // namespace

vmk_Status nrvnet_uplinkTx(void* driverData, vmk_PktList* packets)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    nrvnet_txObj* txo = findRing(adapter, packets);
    vmk_Status result = VMK_OK;
    while (vmk_PktHandle* pkt = vmk_PktListPopFirstPkt(packets)) {
        const uint32_t frameLen = vmk_PktFrameLenGet(pkt);
        if (frameLen > MAX_PACKET_LEN) [[unlikely]] {
            if (const vmk_Status status = splitLargePkt(adapter.uplink, pkt, packets); status != VMK_OK)
                result = status;
        } else if (nrvnet_isTxQueueStopped(*txo)) [[unlikely]] {
            vmk_PktListPrependPkt(packets, pkt);
            return VMK_BUSY;
        } else {
            nrvnet_queuedPkt(adapter, *txo, pkt, frameLen);
        }
    }
    return result;
}
