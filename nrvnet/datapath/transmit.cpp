// The transmit path's first half: from the platform's packet list to WRBs on a ring.
#include "nrvnet/datapath/transmit.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/tx_packet.h"
#include "nrvnet/uplink/shared_data.h"

#include <algorithm>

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

// The older chips take a short frame's padding for part of its IPv4 packet, and spoil the length and the checksums:
// Korrin always, and Tidewell when it tags the frame.
[[gnu::always_inline]] inline bool needsTrimming(const nrvnet_adapter& adapter, const vmk_PktHeaderEntry& l3,
                                                 uint32_t frameLen, bool leavesTagged)
{
    if (!adapter.chip.isKorrin() && (!leavesTagged || adapter.chip.isOrvale()))
        return false;
    const bool hasInlineTag = l3.offset != ETH_HEADER_LEN;
    return frameLen == ETH_MIN_FRAME_LEN || (frameLen == ETH_MIN_FRAME_LEN + VLAN_TAG_LEN && hasInlineTag);
}

// Finds the protocols, and applies the rules that depend on them.
bool checkHeaders(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx, vmk_Status parseStatus,
                  const vmk_PktHeaderEntry* l3)
{
    if (parseStatus == VMK_NOT_FOUND || parseStatus == VMK_TRUNCATED)
        return true;
    if (parseStatus != VMK_OK) {
        ++txo.tx_l3_hdr_parse_fail_drops;
        NRVNET_THROTTLED("%s Parsing L3 hdrs in packet failed 0x%x", adapter.uplinkName, parseStatus);
        return false;
    }

    tx.l4Proto = l3->nextHdrProto;
    tx.ipv6 = l3->type == VMK_PKT_HEADER_L3_IPV6;
    if (vmk_PktIsInnerOffload(tx.pkt) && adapter.featureFlags.has(NRVNET_FEATURE_VXLAN))
        nrvnet_findInnerL4ProtoForVxlanPkt(tx);
    if (tx.ipv6)
        return isTcpOrUdp(l3->nextHdrProto) || nrvnet_checkIPv6ExtHdr(adapter, txo, tx, *l3);
    return !needsTrimming(adapter, *l3, vmk_PktFrameLenGet(tx.pkt), tx.leavesTagged) ||
           nrvnet_trimIPv4Pkt(adapter, txo, tx, l3->offset);
}

bool checkLength(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    const uint32_t length = vmk_PktFrameLenGet(tx.pkt);
    if (length <= TINY_FRAME_LEN)
        return nrvnet_padPkt(adapter, txo, tx);
    if (length <= MAX_FRAME_LEN)
        return true;
    if (!vmk_PktIsLargeTcpPacket(tx.pkt)) {
        NRVNET_THROTTLED("%s-txq%d: Tx pkt len %u without TSO bit set", adapter.uplinkName, txo.index, length);
        ++txo.tx_gr_9k_non_tso_drop;
        return false;
    }
    if (vmk_PktGetLargeTcpPacketMss(tx.pkt) == 0) {
        NRVNET_THROTTLED("%s-txq%d: Tx pkt len %u with TSO set but MSS is 0", adapter.uplinkName, txo.index, length);
        ++txo.tx_tso_mss_zero_gr_9k_drop;
        return false;
    }
    return true;
}

// The older chips rewrite the checksum of every frame that they tag, so the driver tags those that must keep theirs.
bool checkTagging(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    if (!tx.leavesTagged || adapter.chip.isOrvale() || vmk_PktIsLargeTcpPacket(tx.pkt) || vmk_PktIsMustCsum(tx.pkt) ||
        tx.vlanInserted)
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

// Maps the first `length` bytes of an element, and describes them in the packet's next WRB.
[[gnu::always_inline]] inline bool addFragment(const nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                               vmk_MA element, uint32_t length, Wrbs& wrbs)
{
    vmk_IOA address;
    const vmk_Status status =
        wrbs.count == NRVNET_MAX_TX_WRBS
            ? VMK_LIMIT_EXCEEDED
            : vmk_DMAMapElem(adapter.dmaEngine, VMK_DMA_DIRECTION_FROM_MEMORY, element, length, &address);
    if (status != VMK_OK) [[unlikely]] {
        reportMapFailure(adapter, txo, pkt, status);
        return false;
    }
    TxFragmentWrb& fragment = txo.q.entry<TxWrb>(wrbs.end()).fragment;
    fragment.address = RingAddress::of(address);
    fragment.length = length;
    ++wrbs.count;
    wrbs.bytes += length;
    return true;
}

// For a packet of several elements, or with more in them than its frame. A failure describes no bytes.
[[gnu::noinline]] Wrbs addFragments(const nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt, Wrbs wrbs)
{
    const uint32_t frameLen = vmk_PktFrameLenGet(pkt);
    uint32_t i = 0;
    for (; i < vmk_PktSgElemCount(pkt) && wrbs.bytes < frameLen; ++i) {
        const vmk_SgElem& element = *vmk_PktSgElemGet(pkt, i);
        const uint32_t left = frameLen - wrbs.bytes;
        if (element.length > left)
            ++txo.tx_oversize_frag_len_pkts;
        if (!addFragment(adapter, txo, pkt, element.addr, std::min(element.length, left), wrbs)) [[unlikely]]
            return {.first = wrbs.first, .count = wrbs.count};
    }
    txo.tx_discarded_padded_frags += vmk_PktSgElemCount(pkt) - i;
    return wrbs;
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
        if (tx.encapsulated)
            header.ip_checksum = true;
        if (tx.l4Proto == IP_PROTO_TCP)
            header.tcp_checksum = true;
        else if (tx.l4Proto == IP_PROTO_UDP)
            header.udp_checksum = true;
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
    const uint32_t frameLen = vmk_PktFrameLenGet(tx.pkt);
    if (vmk_PktSgElemCount(tx.pkt) == 1 && vmk_PktSgElemGet(tx.pkt, 0)->length == frameLen) [[likely]]
        addFragment(adapter, txo, tx.pkt, vmk_PktSgElemGet(tx.pkt, 0)->addr, frameLen, wrbs);
    else
        wrbs = addFragments(adapter, txo, tx.pkt, wrbs);
    if (wrbs.bytes == 0) [[unlikely]] {
        nrvnet_unmapTxWrbs(adapter, txo, wrbs.first, wrbs.count);
        return false;
    }

    // All but Korrin fetch WRBs in pairs.
    static_assert(NRVNET_MAX_TX_WRBS % 2 == 0, "a filler never takes a packet over the limit");
    if (wrbs.count % 2 != 0 && !adapter.chip.isKorrin()) {
        txo.q.entry<TxWrb>(wrbs.end()).fragment = {};
        ++wrbs.count;
    }

    TxHeaderWrb& header = txo.q.entry<TxWrb>(wrbs.first).header;
    header = {.complete = true,
              .event = true,
              .crc = true,
              .management_copy = tx.isManagementCopy(),
              .num_wrbs = wrbs.count,
              .length = wrbs.bytes};
    setOffloads(adapter, txo, tx, header);
    if (tx.leavesTagged)
        setTagging(adapter, tx, header);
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
    const uint64_t used = txo.q.used += wrbs.count;

    // Both come before the doorbell: the packet's completion must find the queue stopped, and frees the packet.
    vmk_PktHandle* copy = nullptr;
    if (nrvnet_txObj::isNearlyFull(used)) [[unlikely]] {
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

// The way of a packet to which some rule may apply.
[[gnu::noinline]] void postWithRules(nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                     vmk_Status parseStatus, const vmk_PktHeaderEntry* l3)
{
    nrvnet_txPkt tx{.pkt = pkt,
                    .original = pkt,
                    .originalLen = vmk_PktIsBufDescWritable(pkt) ? vmk_PktFrameLenGet(pkt) : 0,
                    .leavesTagged = vmk_PktMustVlanTag(pkt) || nrvnet_isQnqMode(adapter.mcMode)};
    if (!checkHeaders(adapter, txo, tx, parseStatus, l3) || !checkLength(adapter, txo, tx) ||
        !checkTagging(adapter, txo, tx))
        return nrvnet_dropPkt(tx);
    tx.copyToBmc = adapter.featureFlags.has(NRVNET_FEATURE_OS2BMC) && nrvnet_prepareOs2bmc(adapter, txo, tx);

    // Once for the wire, and again if that leaves a copy for the BMC.
    while (vmk_PktHandle* copy = post(adapter, txo, tx)) {
        ++txo.tx_os2bmc_pkts;
        tx.pkt = copy;
        tx.original = nullptr;
        tx.copyToBmc = false;
    }
}

// Whether no rule applies to the packet on a plain port: untagged IP in a frame of an everyday size.
[[gnu::always_inline]] inline bool isPlain(const nrvnet_adapter& adapter, const vmk_PktHandle* pkt,
                                           const vmk_PktHeaderEntry& l3)
{
    const uint32_t frameLen = vmk_PktFrameLenGet(pkt);
    if (frameLen <= TINY_FRAME_LEN || frameLen > MAX_FRAME_LEN ||
        vmk_PktFlagsGet(pkt) & (VMK_PKT_FLAG_MUST_VLAN_TAG | VMK_PKT_FLAG_INNER_OFFLOAD))
        return false;
    return l3.type == VMK_PKT_HEADER_L3_IPV6 ? isTcpOrUdp(l3.nextHdrProto)
                                             : !needsTrimming(adapter, l3, frameLen, /*leavesTagged=*/false);
}

// A port that neither tags every frame nor copies any to the BMC.
bool isPlainPort(const nrvnet_adapter& adapter)
{
    return !nrvnet_isQnqMode(adapter.mcMode) && !adapter.featureFlags.has(NRVNET_FEATURE_OS2BMC);
}

// Consumes the packet: it is posted or dropped.
[[gnu::always_inline]] inline void nrvnet_queuedPkt(nrvnet_adapter& adapter, nrvnet_txObj& txo, vmk_PktHandle* pkt,
                                                    bool plainPort)
{
    const vmk_PktHeaderEntry* l3 = nullptr;
    const vmk_Status status = vmk_PktHeaderL3Find(pkt, &l3);
    if (status != VMK_OK || !plainPort || !isPlain(adapter, pkt, *l3)) [[unlikely]]
        return postWithRules(adapter, txo, pkt, status, l3);
    post(adapter, txo,
         {.pkt = pkt,
          .original = pkt,
          .l4Proto = static_cast<uint8_t>(l3->nextHdrProto),
          .ipv6 = l3->type == VMK_PKT_HEADER_L3_IPV6});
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
    if (!txo)
        return VMK_OK;

    // Counted before the look: either whoever stops I/O sees this sender, or this sender sees that I/O has stopped.
    ++txo->senders;
    const nrvnet_undo leave{[txo] { --txo->senders; }};
    if (!adapter.ioStarted || !txo->exists()) [[unlikely]]
        return VMK_BUSY;

    const bool plainPort = isPlainPort(adapter);
    vmk_Status result = VMK_OK;
    while (vmk_PktHandle* pkt = vmk_PktListPopFirstPkt(packets)) {
        if (vmk_PktFrameLenGet(pkt) > MAX_PACKET_LEN) [[unlikely]] {
            if (const vmk_Status status = splitLargePkt(adapter.uplink, pkt, packets); status != VMK_OK)
                result = status;
        } else if (nrvnet_isTxQueueStopped(*txo)) [[unlikely]] {
            vmk_PktListPrependPkt(packets, pkt);
            return VMK_BUSY;
        } else {
            nrvnet_queuedPkt(adapter, *txo, pkt, plainPort);
        }
    }
    return result;
}

void nrvnet_shutOutSenders(nrvnet_adapter& adapter)
{
    adapter.ioStarted = false;
    for (const nrvnet_txObj& txo : adapter.txRings()) {
        while (txo.senders != 0)
            nrvnet_sleepMs(1);
    }
}
