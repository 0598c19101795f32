// The work-arounds of the transmit path: trimming, padding, and putting VLAN tags into the frame.
#include "nrvnet/datapath/tx_packet.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t PADDED_LEN = 36;
constexpr uint32_t IPV4_TOTAL_LENGTH_OFFSET = 2;
constexpr uint32_t IPV6_EXT_LENGTH_OFFSET = 1;
constexpr uint8_t IPV6_EXT_LENGTH_MAX = 0xFF;
constexpr uint8_t TIDEWELL3_REVISION_A1 = 1;

constexpr uint8_t ipv6ExtHeaders[] = {IP_PROTO_HOP_BY_HOP, IP_PROTO_ROUTING,        IP_PROTO_FRAGMENT,
                                      IP_PROTO_ESP,        IP_PROTO_AUTHENTICATION, IP_PROTO_DESTINATION_OPTIONS,
                                      IP_PROTO_MOBILITY};

// Goes on with a copy. The caller's packet is kept until the copy has been sent.
void replace(nrvnet_txPkt& tx, vmk_PktHandle* copy)
{
    if (tx.pkt == tx.original)
        tx.restoreLength();
    else
        vmk_PktRelease(tx.pkt);
    tx.pkt = copy;
}

bool cutToIpEnd(const nrvnet_adapter& adapter, nrvnet_txPkt& tx, uint32_t ipOffset)
{
    uint16_t totalLength;
    if (vmk_PktCopyBytesOut(&totalLength, sizeof totalLength, ipOffset + IPV4_TOTAL_LENGTH_OFFSET, tx.pkt) != VMK_OK)
        return false;
    const uint32_t ipEnd = ipOffset + nrvnet_swap16(totalLength);
    if (const uint32_t frameLen = vmk_PktFrameLenGet(tx.pkt); ipEnd >= frameLen)
        return ipEnd == frameLen;

    if (!vmk_PktIsBufDescWritable(tx.pkt)) {
        vmk_PktHandle* copy;
        if (const vmk_Status status = vmk_PktPartialCopy(tx.pkt, ipEnd, &copy); status != VMK_OK) {
            NRVNET_ERR(adapter, "PktPartialCopy failed 0x%x", status);
            return false;
        }
        replace(tx, copy);
    }
    const vmk_Status status = vmk_PktFrameLenSet(tx.pkt, ipEnd);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Failed to set frameLen 0x%x", status);
    return status == VMK_OK;
}

// Tidewell 3 A1 hangs when it tags a packet whose extension header claims the greatest length.
bool stallsTagging(const nrvnet_adapter& adapter, const nrvnet_txPkt& tx, const vmk_PktHeaderEntry& l3)
{
    if (!adapter.chip.isTidewell3() || adapter.asicRev != TIDEWELL3_REVISION_A1 || !tx.leavesTagged)
        return false;
    uint8_t length;
    return vmk_PktCopyBytesOut(&length, sizeof length, l3.nextHdrOffset + IPV6_EXT_LENGTH_OFFSET, tx.pkt) != VMK_OK ||
           length == IPV6_EXT_LENGTH_MAX;
}

// Lengthens the frame at its front, and leaves the room and the addresses behind it at the mapped pointer.
vmk_Status pullHeadroom(const nrvnet_adapter& adapter, nrvnet_txPkt& tx, uint32_t room)
{
    if (vmk_PktFrameMappedLenGet(tx.pkt) >= ETH_ADDRESSES_LEN && vmk_PktPullHeadroom(tx.pkt, room) == VMK_OK)
        return VMK_OK;

    vmk_PktHandle* copy;
    vmk_Status status = vmk_PktPartialCopyWithHeadroom(tx.pkt, ETH_ADDRESSES_LEN, room, &copy);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Tx pkt VLAN insertion is not possible since partial copy failed with 0x%x", status);
        return status;
    }
    status = vmk_PktPullHeadroom(copy, room);
    if (status != VMK_OK) {
        NRVNET_ERR(adapter, "Tx pkt VLAN insertion is not possible since headroom pull failed with 0x%x", status);
        vmk_PktRelease(copy);
        return status;
    }
    replace(tx, copy);
    return VMK_OK;
}

uint8_t* writeTag(uint8_t* at, uint16_t control)
{
    const uint16_t tag[] = {nrvnet_swap16(ETH_TYPE_VLAN), nrvnet_swap16(control)};
    std::memcpy(at, tag, VLAN_TAG_LEN);
    return at + VLAN_TAG_LEN;
}

} // namespace

void nrvnet_findInnerL4ProtoForVxlanPkt(nrvnet_txPkt& tx)
{
    const vmk_PktHeaderEntry* header;
    if (vmk_PktHeaderEncapFind(tx.pkt, &header) != VMK_OK || header->type != VMK_PKT_HEADER_ENCAP_VXLAN)
        return;
    tx.encapsulated = true;
    if (vmk_PktHeaderEncapL4Find(tx.pkt, &header) != VMK_OK)
        return;
    if (header->type == VMK_PKT_HEADER_L4_TCP)
        tx.l4Proto = IP_PROTO_TCP;
    else if (header->type == VMK_PKT_HEADER_L4_UDP)
        tx.l4Proto = IP_PROTO_UDP;
}

bool nrvnet_trimIPv4Pkt(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx, uint32_t ipOffset)
{
    if (cutToIpEnd(adapter, tx, ipOffset))
        return true;
    NRVNET_ERR(adapter, "Packet trimming failed 0x%x", VMK_FAILURE);
    ++txo.tx_trim_fail_drops;
    return false;
}

// For a packet whose next header is neither TCP nor UDP.
bool nrvnet_checkIPv6ExtHdr(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx, vmk_PktHeaderEntry l3)
{
    if (stallsTagging(adapter, tx, l3)) {
        if (nrvnet_insertVlanInPkt(adapter, tx) != VMK_OK) {
            ++txo.ipv6_ext_hdr_tx_drop;
            return false;
        }
        ++txo.ipv6_ext_hdr_tx_pkts;
        ++txo.tx_vlan_insert_by_drvr_pkts;
    }
    // Only Orvale can segment behind an extension header.
    if (!adapter.chip.isOrvale() && vmk_PktIsLargeTcpPacket(tx.pkt) &&
        std::ranges::count(ipv6ExtHeaders, l3.nextHdrProto) != 0) {
        ++txo.tx_ipv6_extn_drops;
        return false;
    }
    return true;
}

bool nrvnet_padPkt(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    if (vmk_PktPadFrame(tx.pkt, PADDED_LEN) != VMK_OK) {
        const uint32_t length = vmk_PktFrameLenGet(tx.pkt);
        vmk_PktHandle* copy;
        const vmk_Status status = vmk_PktDupLenWithHeadroomAndTailroom(tx.pkt, length, 0, PADDED_LEN - length, &copy);
        if (status != VMK_OK) {
            NRVNET_ERR(adapter, "Tx pkt pad is not possible since PktDupLenWithHeadroomAndTailroom failed with 0x%x",
                       status);
            ++txo.tx_pad_fail_drops;
            return false;
        }
        std::memset(vmk_PktFrameMappedPointerGet(copy) + length, 0, PADDED_LEN - length);
        vmk_PktFrameLenSet(copy, PADDED_LEN);
        replace(tx, copy);
    }
    ++txo.tx_pkt_less_than_min;
    return true;
}

vmk_Status nrvnet_insertVlanInPkt(const nrvnet_adapter& adapter, nrvnet_txPkt& tx)
{
    if (adapter.chip.isTidewell3() && nrvnet_isQnqMode(adapter.mcMode) && !adapter.hwVlanTagging) {
        NRVNET_THROTTLED("%s: Tx pkt VLAN insertion is not possible since HW tagging is not enabled by FW",
                         adapter.uplinkName);
        return VMK_FAILURE;
    }

    const uint16_t pvid = adapter.pvid; // read once, since an event may change it
    const bool tagged = vmk_PktMustVlanTag(tx.pkt);
    const bool outer = nrvnet_isOuterTagMode(adapter.mcMode);
    const bool inner = tagged || pvid != 0;
    const uint32_t room = (outer + inner) * VLAN_TAG_LEN;
    if (room == 0) {
        NRVNET_ERR(adapter, "vlanHdrLen = 0 which is Unexpected ..");
        return VMK_FAILURE;
    }
    if (const vmk_Status status = pullHeadroom(adapter, tx, room); status != VMK_OK)
        return status;

    uint8_t* frame = vmk_PktFrameMappedPointerGet(tx.pkt);
    std::memmove(frame, frame + room, ETH_ADDRESSES_LEN);
    uint8_t* at = frame + ETH_ADDRESSES_LEN;
    if (outer)
        at = writeTag(at, adapter.qnq_vid);
    if (inner)
        writeTag(at, tagged ? nrvnet_mappedVlanTag(adapter, tx.pkt) : pvid);

    vmk_PktHeaderInvalidateAll(tx.pkt);
    tx.vlanInserted = true;
    return VMK_OK;
}
