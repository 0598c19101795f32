// Which of the host's multicast and broadcast frames the board management controller (BMC) gets a copy of.
#include "nrvnet/datapath/tx_packet.h"

#include <algorithm>

namespace {

// The bits of `os2bmcFilters`. Without its filter bit, every broadcast or multicast frame is copied.
enum : uint16_t {
    COPY_ARP = 1 << 0,
    COPY_DHCP_CLIENT = 1 << 1,
    COPY_DHCP_SERVER = 1 << 2,
    COPY_NETBIOS = 1 << 3,
    FILTER_BROADCAST = 1 << 7,
    COPY_NEIGHBOUR_ADVERTISEMENT = 1 << 8,
    COPY_ROUTER_ADVERTISEMENT = 1 << 9,
    COPY_DHCPV6 = 1 << 10,
    FILTER_MULTICAST = 1 << 15,
};

struct Protocol {
    vmk_PktHeaderType header;
    uint16_t selector; // the UDP destination port, or the ICMPv6 type
    uint16_t filter;
};

constexpr Protocol protocols[] = {
    {VMK_PKT_HEADER_L4_UDP, 68, COPY_DHCP_CLIENT},
    {VMK_PKT_HEADER_L4_UDP, 67, COPY_DHCP_SERVER},
    {VMK_PKT_HEADER_L4_UDP, 137, COPY_NETBIOS},
    {VMK_PKT_HEADER_L4_UDP, 138, COPY_NETBIOS},
    {VMK_PKT_HEADER_L4_UDP, 547, COPY_DHCPV6},
    {VMK_PKT_HEADER_L4_ICMPV6, 136, COPY_NEIGHBOUR_ADVERTISEMENT},
    {VMK_PKT_HEADER_L4_ICMPV6, 134, COPY_ROUTER_ADVERTISEMENT},
};

constexpr nrvnet_mac BROADCAST_ADDRESS = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

uint16_t readBig16(const uint8_t* at)
{
    return at[0] << 8 | at[1];
}

bool isArp(vmk_PktHandle* pkt)
{
    const vmk_PktHeaderEntry* l2;
    if (vmk_PktHeaderL2Find(pkt, &l2) == VMK_OK && l2->nextHdrProto == ETH_TYPE_ARP)
        return true;

    // The platform looks behind only so many tags.
    const uint8_t* frame = vmk_PktFrameMappedPointerGet(pkt);
    for (uint32_t at = ETH_ADDRESSES_LEN; at + sizeof(uint16_t) <= vmk_PktFrameMappedLenGet(pkt); at += VLAN_TAG_LEN) {
        if (const uint16_t type = readBig16(frame + at); type != ETH_TYPE_VLAN)
            return type == ETH_TYPE_ARP;
    }
    return false;
}

// The filter bit of the packet's protocol, or 0 when it has none.
uint16_t nrvnet_pktParseL4HdrForOs2bmc(vmk_PktHandle* pkt)
{
    const vmk_PktHeaderEntry* l4;
    struct {
        uint8_t icmpType, rest, udpDestination[2];
    } start;
    if (vmk_PktHeaderL4Find(pkt, &l4) != VMK_OK || vmk_PktCopyBytesOut(&start, sizeof start, l4->offset, pkt) != VMK_OK)
        return 0;

    const uint16_t selector = l4->type == VMK_PKT_HEADER_L4_UDP ? readBig16(start.udpDestination) : start.icmpType;
    for (const Protocol& protocol : protocols) {
        if (protocol.header == l4->type && protocol.selector == selector)
            return protocol.filter;
    }
    return 0;
}

bool isWanted(vmk_PktHandle* pkt, uint16_t filters)
{
    nrvnet_mac destination;
    if (vmk_PktCopyBytesOut(destination.data(), destination.size(), 0, pkt) != VMK_OK ||
        !nrvnet_isGroupMac(destination))
        return false;

    const bool broadcast = destination == BROADCAST_ADDRESS;
    if (!(filters & (broadcast ? FILTER_BROADCAST : FILTER_MULTICAST)))
        return true;
    if (filters & COPY_ARP && (broadcast || isArp(pkt)))
        return true;
    return filters & nrvnet_pktParseL4HdrForOs2bmc(pkt);
}

} // namespace

bool nrvnet_prepareOs2bmc(const nrvnet_adapter& adapter, nrvnet_txObj& txo, nrvnet_txPkt& tx)
{
    if (!isWanted(tx.pkt, adapter.os2bmcFilters))
        return false;
    if (tx.vlanInserted || !tx.leavesTagged)
        return true;

    // The controller tags only what goes to the wire.
    ++txo.tx_vlan_insert_by_drvr_pkts;
    if (nrvnet_insertVlanInPkt(adapter, tx) == VMK_OK)
        return true;
    ++txo.tx_os2bmc_drops;
    return false;
}
