// Packets: their headers, their copies and their segmentation.
#include "platform/kernel/kernel.h"
#include "vmk/vmkapi.h"

#include <numeric>

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

// Lets the tests put a frame together header by header. `front` is a copy, so the shared constants
// stay unchanged.
Bytes operator+(Bytes front, const Bytes& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// The bytes wrap to 0 after 255, so in a payload of 300 the part from offset 256 on equals
// counting(44).
Bytes counting(size_t size)
{
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), 0);
    return bytes;
}

constexpr uint8_t tcp_protocol = 6;
constexpr uint8_t udp_protocol = 17;

// The two addresses without an EtherType; the piece that follows brings that along.
const Bytes macs{2, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 2};
const Bytes tag{0x81, 0, 0, 5};
const Bytes arp{0x08, 0x06, 0, 1};
// Sequence number 0xffffff00; CWR, ACK, PSH and FIN.
const Bytes tcp{0, 1, 0, 2, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0x50, 0x99, 0, 0, 0, 0, 0, 0};
// UDP to port 0x12b5, which is 4789, the port of VXLAN, followed by the 8 bytes of the VXLAN
// header.
const Bytes udp_and_vxlan{0, 1, 0x12, 0xb5, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 1, 0};
// Next header 60 announces destination options. These name TCP (6) as what follows and have length
// 1, which means (1 + 1) * 8 = 16 bytes. TCP then starts at 14 + 40 + 16 = 70.
const Bytes ipv6_with_options = Bytes{0x86, 0xdd, 0x60, 0, 0, 0, 0, 0, 60, 64} + Bytes(32) + Bytes{6, 1} + Bytes(14);

// With its EtherType.
Bytes ipv4(uint8_t protocol, uint8_t version_and_length = 0x45)
{
    // The low half of `version_and_length` counts words of 4 bytes: 0x45 means the 20 bytes given
    // here, 0x46 claims 24 and so runs past a frame that ends here, and 0x44 claims 16, less than
    // an IPv4 header can have.
    return {0x08, 0, version_and_length, 0, 0, 0, 0, 7, 0x40, 0, 64, protocol, 0, 0, 192, 0, 2, 1, 192, 0, 2, 2};
}

Bytes frame_of(const vmk_PktHandle* packet)
{
    return kernel::read_packet(*packet).bytes;
}

} // namespace

TEST(KernelPackets, HeadersAreFoundAcrossFragments)
{
    const Bytes plain = macs + ipv4(tcp_protocol) + tcp;
    // VXLAN lies at 14 + 20 + 8 = 42. The inner frame starts 8 bytes later, at 50, and its TCP
    // header at 50 + 34 = 84.
    const Bytes tunnelled = macs + ipv4(udp_protocol) + udp_and_vxlan + plain;
    const struct {
        Bytes frame;
        decltype(&vmk_PktHeaderL3Find) find;
        vmk_Status status;
        vmk_PktHeaderType type;
        uint16_t offset;
    } cases[] = {
        {plain, vmk_PktHeaderL4Find, VMK_OK, VMK_PKT_HEADER_L4_TCP, 34},
        {plain, vmk_PktHeaderEncapFind, VMK_NOT_FOUND},
        {macs + tag + arp, vmk_PktHeaderL2Find, VMK_OK, VMK_PKT_HEADER_L2_ETHERNET_ONE_TAG, 0},
        {macs + tag + arp, vmk_PktHeaderL3Find, VMK_NOT_FOUND},
        {macs + tag + tag + ipv4(tcp_protocol), vmk_PktHeaderL3Find, VMK_OK, VMK_PKT_HEADER_L3_IPV4, 22},
        {macs + ipv6_with_options + tcp, vmk_PktHeaderL4Find, VMK_OK, VMK_PKT_HEADER_L4_TCP, 70},
        {macs + ipv4(tcp_protocol, 0x46), vmk_PktHeaderL3Find, VMK_TRUNCATED},
        {macs + ipv4(tcp_protocol, 0x44), vmk_PktHeaderL3Find, VMK_BAD_PARAM},
        {macs, vmk_PktHeaderL3Find, VMK_TRUNCATED},
        {tunnelled, vmk_PktHeaderEncapFind, VMK_OK, VMK_PKT_HEADER_ENCAP_VXLAN, 42},
        {tunnelled, vmk_PktHeaderEncapL4Find, VMK_OK, VMK_PKT_HEADER_L4_TCP, 84},
    };
    const kernel::Kernel kernel;
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        const vmk_PktHeaderEntry* entry = nullptr;
        // The first fragment ends after 13 bytes, between the two bytes of an untagged EtherType,
        // and the second holds 2, so it ends after the first byte of the IP header. A search that
        // read from one fragment alone would fail.
        ASSERT_EQ(row.find(kernel::make_packet({.bytes = row.frame, .fragments = {13, 2}}), &entry), row.status);
        if (row.status == VMK_OK) {
            EXPECT_EQ(entry->type, row.type);
            EXPECT_EQ(entry->offset, row.offset);
        }
    }
}

TEST(KernelPackets, SharedPacketChangesOnlyThroughACopy)
{
    const kernel::Kernel kernel;
    const Bytes bytes = counting(30);
    vmk_PktHandle* shared = kernel::make_packet(
        {.bytes = bytes, .fragments = {5, 10}, .vlan = {{7, 3}}, .writable = false, .headroom = 4, .tailroom = 6});
    // There is room enough for each of these, 4 bytes in front and 30 + 6 = 36 in all, so they
    // fail because the packet is not writable.
    EXPECT_NE(vmk_PktPullHeadroom(shared, 4), VMK_OK);
    EXPECT_NE(vmk_PktPadFrame(shared, 36), VMK_OK);
    EXPECT_NE(vmk_PktFrameLenSet(shared, 20), VMK_OK);

    vmk_PktHandle* copy = nullptr;
    ASSERT_EQ(vmk_PktPartialCopyWithHeadroom(shared, 12, 4, &copy), VMK_OK);
    // The first fragment of the original holds just 5 bytes, so the copy has to join fragments to
    // offer 12 in one piece.
    EXPECT_GE(vmk_PktFrameMappedLenGet(copy), 12);
    ASSERT_EQ(vmk_PktPullHeadroom(copy, 4), VMK_OK);
    std::copy(tag.begin(), tag.end(), vmk_PktFrameMappedPointerGet(copy));
    // The requested headroom of 4 is used up by the tag.
    EXPECT_NE(vmk_PktPullHeadroom(copy, 1), VMK_OK);
    // The 12 limits what is copied to the front, not the frame: all 30 bytes still follow the tag.
    EXPECT_EQ(frame_of(copy), tag + bytes);
    EXPECT_EQ(kernel::read_packet(*copy).vlan, (kernel::VlanTag{7, 3}));
    EXPECT_EQ(frame_of(shared), bytes);

    vmk_PktHandle* roomy = kernel::make_packet({.bytes = bytes, .fragments = {5}, .tailroom = 6});
    // The frame can grow to 30 + 6 = 36 bytes, and 37 is one too many. The padding that fits is
    // zeroed.
    EXPECT_NE(vmk_PktPadFrame(roomy, 37), VMK_OK);
    ASSERT_EQ(vmk_PktPadFrame(roomy, 36), VMK_OK);
    EXPECT_EQ(frame_of(roomy), bytes + Bytes(6));
}

TEST(KernelPackets, SegmentsCarryTheirOwnHeaders)
{
    const kernel::Kernel kernel;
    const Bytes payload = counting(300);
    vmk_PktHandle* packet =
        kernel::make_packet({.bytes = macs + ipv4(tcp_protocol) + tcp + payload, .fragments = {100}, .mss = 256});
    vmk_PktList segments{};

    ASSERT_EQ(vmk_PktTcpSegmentation(packet, &segments), VMK_OK);

    const Bytes addresses{192, 0, 2, 1, 192, 0, 2, 2};
    // The length is 20 + 20 + 256 = 296, or 0x0128, and the IPv4 checksum is worked out anew. Of
    // the flags 0x99, the first segment keeps CWR and ACK (0x90); PSH and FIN wait for the last.
    EXPECT_EQ(frame_of(vmk_PktListPopFirstPkt(&segments)),
              (macs + Bytes{0x08, 0, 0x45, 0, 0x01, 0x28, 0, 7, 0x40, 0, 64, 6, 0xb5, 0xc5} + addresses +
               Bytes{0, 1, 0, 2, 0xff, 0xff, 0xff, 0, 0, 0, 0, 0, 0x50, 0x90, 0, 0, 0, 0, 0, 0} + counting(256)));
    // The other 44 bytes give a length of 84, or 0x54. The IP id goes up from 7 to 8, the sequence
    // number 0xffffff00 + 256 wraps to 0, and the flags are ACK, PSH and FIN (0x19), with no CWR.
    EXPECT_EQ(frame_of(vmk_PktListPopFirstPkt(&segments)),
              (macs + Bytes{0x08, 0, 0x45, 0, 0x00, 0x54, 0, 8, 0x40, 0, 64, 6, 0xb6, 0x98} + addresses +
               Bytes{0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0x50, 0x19, 0, 0, 0, 0, 0, 0} + counting(44)));
    EXPECT_TRUE(vmk_PktListIsEmpty(&segments));
}
