// A packet on its way to a transmit ring, and the rare steps that some need before the controller may have them.
#pragma once

#include "nrvnet/adapter.h"
#include "nrvnet/datapath/ethernet.h"

struct nrvnet_txPkt {
    vmk_PktHandle* pkt;      // the one in hand: the caller's, or a copy that has taken its place
    vmk_PktHandle* original; // the caller's; null for a management copy
    uint32_t originalLen;    // 0 when the caller's packet is not going to be changed
    uint8_t l4Proto = IP_PROTO_NONE;
    bool ipv6 = false;
    bool leavesTagged = false; // with the packet's tag or the channel's
    bool encapsulated = false;
    bool vlanInserted = false; // the driver has put the tags into the frame
    bool copyToBmc = false;

    bool isManagementCopy() const { return !original; }

    // The caller gets its packet back at the length that it had.
    void restoreLength() const
    {
        if (originalLen != vmk_PktFrameLenGet(pkt) && originalLen != 0 && pkt == original) [[unlikely]]
            vmk_PktFrameLenSet(pkt, originalLen);
    }
};

// The packet's tag. A priority that the port does not allow gives way to the default one.
inline uint16_t nrvnet_mappedVlanTag(const nrvnet_adapter& adapter, const vmk_PktHandle* pkt)
{
    const unsigned priority = vmk_PktPriorityGet(pkt);
    const bool allowed = adapter.vlanPrioBitmap >> priority & 1;
    return (vmk_PktVlanIDGet(pkt) & VLAN_ID_AND_CFI_MASK) |
           (allowed ? priority << VLAN_PRIORITY_SHIFT : adapter.defaultVlanPrio.get());
}

// Releases the packet in hand and the caller's.
[[gnu::always_inline]] inline void nrvnet_dropPkt(const nrvnet_txPkt& tx)
{
    tx.restoreLength();
    vmk_PktRelease(tx.pkt);
    if (tx.original && tx.original != tx.pkt)
        vmk_PktRelease(tx.original);
}

// Notes that the offloads are meant for the frame inside a VXLAN packet, and that frame's protocol.
void nrvnet_findInnerL4ProtoForVxlanPkt(nrvnet_txPkt& tx);

// Each of these may replace the packet in hand by a copy. Those that return false have counted the reason, and the
// packet is to be dropped.
bool nrvnet_trimIPv4Pkt(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx, uint32_t ipOffset);
bool nrvnet_checkIPv6ExtHdr(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx, vmk_PktHeaderEntry l3);
bool nrvnet_padPkt(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx);
vmk_Status nrvnet_insertVlanInPkt(const nrvnet_adapter& adapter, nrvnet_txPkt& tx);

// Whether the board management controller (BMC) is to get a copy. If so, the frame is made to carry its tags inline.
bool nrvnet_prepareOs2bmc(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx);
