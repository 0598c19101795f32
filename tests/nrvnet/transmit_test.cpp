// Packets from the network stack to the wire: the rings, the offloads and the controller's work-arounds.
#include "sim/firmware/hardware.h"
#include "sim/firmware/profiles.h"
#include "tests/support/nic.h"

using namespace frames;
using kernel::OutgoingFrame;
using Frames = std::vector<Frame>;

namespace {

constexpr size_t ring_wrbs = 2048;

SUITE_ON_EVERY_CHIP(Transmit);

TEST_P(Transmit, FramesLeaveUnchangedThroughSeveralRingWraps)
{
    Nic nic{GetParam()};
    // n % 5 gives 0 to 4 fragments, the rest of the frame is one more piece, and a header WRB
    // comes on top. The average is 4 WRBs, so 2000 packets take about 8000, more than the three
    // full rings (6144) checked at the end.
    constexpr unsigned burst = 100, total = 2000; // of 2 to 6 WRBs each
    for (unsigned first = 0; first < total; first += burst) {
        std::vector<OutgoingFrame> packets;
        Frames expected;
        for (unsigned n = first; n < first + burst; ++n) {
            expected.push_back(raw_frame(100 + n % 1400, station(1), n));
            // The listed fragments are the leading pieces; what is left of the frame forms the
            // last one. Four times 20 bytes stay below the shortest frame of 100, so there is a
            // rest in each packet.
            packets.push_back({.bytes = expected.back(), .fragments = std::vector<uint32_t>(n % 5, 20)});
        }
        ASSERT_TRUE(nic.send(packets) == expected) << "in the burst from " << first;
    }
    // Completions are counted as well as frames, since a packet could reach the wire and still
    // never be handed back to the stack.
    EXPECT_EQ(nic.uplink().completed_count(), total);
    EXPECT_GT(nic.counter("txo0: tx_wrbs"), 3 * ring_wrbs);
}

TEST_P(Transmit, HeldCompletionsStopTheQueueAndReleasedOnesRestartIt)
{
    Nic nic{GetParam()};
    const vmk_UplinkQueueID queue = nic.uplink().shared().queue_info.defaultTxQueueID;
    // Each of these packets takes two WRBs, and the queue stops with 30 still unused: (2048 - 30)
    // / 2 = 1009 packets. Thirty is also what a packet of 29 pieces needs with its header WRB.
    EXPECT_EQ(nic.fill_transmit_ring(), (ring_wrbs - 30) / 2);
    EXPECT_TRUE(nic.uplink().queue_stopped(queue));

    nic.function().hold_transmit_completions(false);
    // The released completions are only processed as the clock runs, so the queue's state may be
    // read after this and not before.
    nic.clock().run_until_idle();
    EXPECT_FALSE(nic.uplink().queue_stopped(queue));
    EXPECT_EQ(nic.counter("txo0: tx_stops"), 1u);
    EXPECT_TRUE(carries_traffic(nic));
}

TEST_P(Transmit, QuiesceTakesBackWhatTheControllerNeverCompletes)
{
    Nic nic{GetParam()};
    nic.fill_transmit_ring();
    EXPECT_EQ(nic.uplink().quiesce_io(), VMK_OK);
    // The count reached before the driver gives up depends on the chip; Korrin gets the longer
    // wait.
    EXPECT_TRUE(nic.log().contains(GetParam() == ChipKind::korrin ? "timeo: 3001" : "timeo: 201"));
    // 2018 is twice the 1009 packets that fill the ring: the message counts WRBs, not packets.
    EXPECT_TRUE(nic.log().contains("2018 pending tx-completions on txo[0]"));
    // Packets that were never completed must still go back to the kernel, so none may be left on
    // its books after the quiesce.
    EXPECT_EQ(nic.kernel().count(kernel::Resource::packet), 0u);
    EXPECT_EQ(nic.uplink().send({.bytes = ip_frame()}).status, VMK_BUSY);
}

TEST_P(Transmit, ChecksumsAreFilledInOnRequest)
{
    Nic nic{GetParam()};
    for (const Packet& packet : {Packet{}, Packet{.transport = udp}, Packet{.ipv6 = true}}) {
        const Frame whole = ip_frame(packet), open = without_checksum(whole);
        EXPECT_EQ(nic.send({.bytes = open, .checksum = true}), Frames{whole});
        // Without the request the wrong checksum has to stay as it is. This shows that the offload
        // follows the packet's flag and is not simply always on.
        EXPECT_EQ(nic.send({.bytes = open}), Frames{open});
    }
}

// Checks the segments of a large send, and gives their payloads' lengths.
std::vector<size_t> segment_lengths(const Frames& segments, const Frame& large)
{
    Frame joined;
    std::vector<size_t> lengths;
    for (const Frame& segment : segments) {
        // Each segment needs a checksum of its own, because its length and sequence number differ
        // from those of the large packet.
        EXPECT_TRUE(sim::transport_checksum_good(segment, sim::parse_headers(segment)));
        const Frame payload = payload_of(segment);
        joined.insert(joined.end(), payload.begin(), payload.end());
        lengths.push_back(payload.size());
    }
    // Joined in the order of sending, the payloads must give the original again, so a lost,
    // repeated or swapped segment shows here even if the lengths look right.
    EXPECT_TRUE(joined == payload_of(large));
    return lengths;
}

TEST_P(Transmit, LargeSendLeavesAsMssSizedSegments)
{
    Nic nic{GetParam()};
    for (const bool ipv6 : {false, true}) {
        const Frame large = ip_frame({.ipv6 = ipv6, .payload = 5000});
        // 5000 bytes make three segments of 1400 and one of 800. The fragments end at 100 and
        // 2100, away from the segment borders, so segments have to be gathered across pieces.
        EXPECT_EQ(segment_lengths(nic.send({.bytes = large, .fragments = {100, 2000}, .mss = 1400}), large),
                  (std::vector<size_t>{1400, 1400, 1400, 800}));
    }
    const Frame large = ip_frame({.payload = 600});
    // On Korrin an MSS of 200 comes out as 256, so the 600 bytes leave as 256, 256 and 88. The
    // other chips keep to 200.
    EXPECT_EQ(segment_lengths(nic.send({.bytes = large, .mss = 200}), large).front(),
              GetParam() == ChipKind::korrin ? 256u : 200u);
}

TEST(TransmitLarge, PacketBeyond64KIsSplitInSoftwareFirst)
{
    Nic nic{ChipKind::orvale};
    const OutgoingFrame huge{.bytes = ip_frame({.payload = 100000}), .mss = 1448};
    // The software split comes before the controller's own segmentation, and the MSS must survive
    // it: the largest payload on the wire is still 1448.
    EXPECT_EQ(std::ranges::max(segment_lengths(nic.send(huge), huge.bytes)), 1448u);
    // The ring counts the three packets made by the split, while the other counter counts the one
    // packet that came from the stack.
    EXPECT_EQ(nic.counter("txo0: tx_pkts"), 3u);
    EXPECT_EQ(nic.counter("tso_gr_than_64k"), 1u);

    // The split fails once. The huge packet is lost and its status is returned, but the small
    // packet behind it in the same call must still go out.
    nic.faults().fail("vmk_PktTcpSegmentation", 1, 1, VMK_NO_MEMORY);
    EXPECT_EQ(nic.uplink().send({huge, {.bytes = ip_frame()}}).status, VMK_NO_MEMORY);
    EXPECT_EQ(nic.chip().take_sent(0), Frames{ip_frame()});
}

TEST_P(Transmit, PacketThatCannotBeSentIsCountedAndLeavesTheRingSound)
{
    Nic nic{GetParam()};
    // One fragment less than count is listed, as the rest of the 1000 bytes makes the last piece.
    const auto in_pieces = [](size_t count) {
        return OutgoingFrame{.bytes = raw_frame(1000), .fragments = std::vector<uint32_t>(count - 1, 20)};
    };
    // Each row is a packet that has to be dropped, with the counter that must record it. Some are
    // refused for what they are, such as 30 pieces or 9033 bytes, both one above the limit; others
    // need a kernel call to fail. Where the third vmk_DMAMapElem fails, two pieces are already
    // mapped, so the driver has to back out of a half-built packet.
    const struct {
        OutgoingFrame packet;
        const char* counter;
        const char* failing_call = nullptr;
        unsigned nth = 1;
    } cases[] = {
        {in_pieces(30), "txo0: tx_dma_map_fail_drops"},
        {in_pieces(5), "txo0: tx_dma_map_fail_drops", "vmk_DMAMapElem", 3},
        {{.bytes = raw_frame(9033)}, "txo0: tx_gr_9k_non_tso_drop"},
        {{.bytes = ip_frame({.payload = 20000}), .mss = 0}, "txo0: tx_tso_mss_zero_gr_9k_drop"},
        {{.bytes = raw_frame(70000)}, "tso_drop_gr_than_64k"},
        {{.bytes = raw_frame(20)}, "txo0: tx_pad_fail_drops", "vmk_PktDupLenWithHeadroomAndTailroom"},
        {{.bytes = ip_frame()}, "txo0: tx_l3_hdr_parse_fail_drops", "vmk_PktHeaderL3Find"},
        {{.bytes = ip_frame(), .queue = vmk_UplinkQueueMkQueueID(VMK_UPLINK_QUEUE_TYPE_RX, 0)},
         "count_invalid_txq_mapping"},
    };
    for (const auto& [packet, counter, failing_call, nth] : cases) {
        SCOPED_TRACE(counter);
        // All rows share one Nic and two of them use the same counter, so the value is compared
        // with the one just before the send.
        const uint64_t before = nic.counter(counter);
        if (failing_call)
            nic.faults().fail(failing_call, nth, 1, VMK_NO_MEMORY);
        // The dropped packet goes first in the list. The two behind it sit exactly on the limits,
        // with 29 pieces and 9032 bytes, so they prove both that the ring is still usable and that
        // the limits are not too strict.
        EXPECT_EQ(nic.send({packet, in_pieces(29), {.bytes = raw_frame(9032)}}),
                  (Frames{raw_frame(1000), raw_frame(9032)}));
        EXPECT_EQ(nic.counter(counter), before + 1);
    }
    // Every row adds one drop to the uplink's own statistics too, whichever private counter it
    // raised.
    EXPECT_EQ(nic.uplink().stats().txDrops, std::size(cases));
}

TEST(TransmitFragments, BytesBeyondTheFrameAreNotSent)
{
    Nic nic{ChipKind::orvale};
    // The fragments claim 240 bytes for a frame of 100. The first gives 60, the second is cut to
    // 40, and the last two carry nothing and are left out, which is the 2 in the discard counter.
    EXPECT_EQ(nic.send({.bytes = raw_frame(100), .fragments = {60, 60, 60, 60}}), Frames{raw_frame(100)});
    EXPECT_EQ(nic.counter("txo0: tx_oversize_frag_len_pkts"), 1u);
    EXPECT_EQ(nic.counter("txo0: tx_discarded_padded_frags"), 2u);
}

TEST_P(Transmit, TinyFrameIsPaddedInPlaceOrInACopy)
{
    Nic nic{GetParam()};
    // Without tailroom the 16 bytes of padding do not fit behind the frame, so a copy is needed;
    // with 64 they can be added in place. The wire must show no difference.
    for (const uint32_t tailroom : {0, 64})
        EXPECT_EQ(nic.send({.bytes = raw_frame(20), .tailroom = tailroom}), Frames{padded(raw_frame(20), 36)});
    // A frame of 33 bytes is left alone although padding goes up to 36, so the limit for padding
    // is lower than the length it produces.
    EXPECT_EQ(nic.send({.bytes = raw_frame(33)}), Frames{raw_frame(33)});
}

TEST_P(Transmit, PaddingOfAShortIpPacketIsTrimmedWhereTheChipNeedsIt)
{
    Nic nic{GetParam()};
    // With four bytes of UDP payload the IP packet ends before byte 60, and what follows is only
    // padding.
    const Frame bare = ip_frame({.transport = udp, .payload = 4}), full = padded(bare, 60);
    const bool korrin = GetParam() == ChipKind::korrin, orvale = GetParam() == ChipKind::orvale;
    // A packet that is not writable must not be changed in place, yet the result has to be the
    // same.
    for (const bool writable : {true, false}) {
        // Untagged, only Korrin trims the padding. With a tag, every chip but Orvale does.
        EXPECT_EQ(nic.send({.bytes = full, .writable = writable}), Frames{korrin ? bare : full});
        EXPECT_EQ(nic.send({.bytes = full, .vlan = {{9}}, .writable = writable}),
                  Frames{tagged(orvale ? full : bare, 9)});
    }
    // This frame is cut at 60 bytes, so it does not hold all that its IP header announces and
    // cannot be trimmed to that length. Chips that trim drop it; Orvale sends it as it is.
    const Frame cut_short = padded(ip_frame(), 60);
    EXPECT_EQ(nic.send({.bytes = cut_short, .vlan = {{9}}}).size(), orvale ? 1u : 0u);
    EXPECT_EQ(nic.counter("txo0: tx_trim_fail_drops"), orvale ? 0u : 1u);
}

TEST_P(Transmit, TagReachesTheWireWhoeverInsertsIt)
{
    Nic nic{GetParam()};
    const kernel::VlanTag tag{0x234, 3};
    // The rows differ in what makes inserting a tag harder: no headroom to move the addresses
    // into, a first fragment of 6 bytes that ends inside the 12 bytes of addresses, and a packet
    // that may not be written to.
    const OutgoingFrame cases[] = {
        {.bytes = ip_frame(), .vlan = tag, .checksum = true},
        {.bytes = ip_frame(), .vlan = tag},
        {.bytes = ip_frame(), .vlan = tag, .headroom = 16},
        {.bytes = ip_frame(), .fragments = {6}, .vlan = tag, .headroom = 16},
        {.bytes = ip_frame(), .vlan = tag, .writable = false, .headroom = 16},
    };
    // On a mismatch the row's index is printed.
    for (const OutgoingFrame& packet : cases)
        EXPECT_EQ(nic.send(packet), Frames{tagged(ip_frame(), tag.id, tag.priority)}) << &packet - cases;
    // Except on Orvale, the driver writes the tag itself in the four rows that ask for no
    // checksum; only the first row leaves it to the controller.
    EXPECT_EQ(nic.counter("txo0: tx_vlan_insert_by_drvr_pkts"), GetParam() == ChipKind::orvale ? 0u : 4u);
}

void post_event(Nic& nic, uint8_t type, const nrvnet_mccCompl& event)
{
    nic.topic<sim::Hardware>().post_event(0, EventCode::group5, type, event);
    // Running the clock lets the driver take the event before the caller sends its next packet,
    // which would otherwise still follow the old settings.
    nic.clock().run_until_idle();
}

TEST(TransmitTags, PriorityThatThePortForbidsBecomesTheDefault)
{
    Nic nic{ChipKind::orvale};
    // The mask allows priorities 2 and 4. A tag with priority 4 therefore passes as it is, while 3
    // is replaced by the default 2; the VLAN ID 9 stays in both cases.
    post_event(nic, event_type_cos_priority,
               {.cos_priority = {.available_priorities = 1 << 2 | 1 << 4, .default_priority = 2, .valid = 1}});
    EXPECT_EQ(nic.send({.bytes = ip_frame(), .vlan = {{9, 4}}}), Frames{tagged(ip_frame(), 9, 4)});
    EXPECT_EQ(nic.send({.bytes = ip_frame(), .vlan = {{9, 3}}}), Frames{tagged(ip_frame(), 9, 2)});
}

TEST(TransmitTags, Tidewell3DriverWritesTheChannelsTagsItself)
{
    constexpr uint16_t channel = 300;
    const auto in_mode = [](MultiChannelType mode) {
        // The mode is captured by value because the returned function outlives this call. Nic
        // applies it to set the channel up.
        return [mode](Nic& cold) { cold.topic<sim::Profiles>().set_channel(0, mode, channel); };
    };
    {
        Nic nic{ChipKind::tidewell3, Nic::without_rss, in_mode(mc_type_qmx)};
        EXPECT_EQ(nic.send({.bytes = ip_frame()}), Frames{tagged(ip_frame(), channel)});
        // When the driver has put the channel's tag in the frame, the header WRB must go out with
        // its complete bit clear.
        EXPECT_FALSE(nic.function().last_transmit_header().complete);
    }
    Nic nic{ChipKind::tidewell3, Nic::without_rss, in_mode(mc_type_qsweave)};
    EXPECT_EQ(nic.send({.bytes = ip_frame()}), Frames{tagged(ip_frame(), channel)});
    // In this mode the channel's tag is the outer one, and the packet's own tag stays inside it.
    EXPECT_EQ(nic.send({.bytes = ip_frame(), .vlan = {{7}}}), Frames{tagged(tagged(ip_frame(), 7), channel)});
    // A port VLAN takes the place of the missing tag: an untagged packet now leaves with 8 inside
    // and the channel's 300 outside.
    post_event(nic, event_type_pvid, {.vlan = {.enabled = 1, .vlan_id = 8}});
    EXPECT_EQ(nic.send({.bytes = ip_frame()}), Frames{tagged(tagged(ip_frame(), 8), channel)});
}

TEST(TransmitIpv6, Tidewell3A1NeitherTagsNorSegmentsBehindABadExtensionHeader)
{
    sim::Board a1 = single_function(ChipKind::tidewell3);
    a1.asic_revision = 1;
    Nic nic{a1};
    const auto with_length_byte = [](uint8_t length) {
        // The second byte of an IPv6 extension header is its length. The payload counts up from
        // the seed, so starting at length - 1 puts the wanted value there.
        return ip_frame({.ipv6 = true, .transport = hop_by_hop, .seed = length - 1u});
    };
    for (const uint8_t length : {0xFF, 0x01}) {
        const Frame frame = with_length_byte(length);
        EXPECT_EQ(nic.send({.bytes = frame, .vlan = {{9}}, .checksum = true}), Frames{tagged(frame, 9)});
        // The frame on the wire is the same for both lengths, so the header WRB has to tell who
        // inserted the tag. For 0xFF the driver wrote it into the frame and must not ask the
        // controller for a second one.
        EXPECT_EQ(nic.function().last_transmit_header().has_vlan_tag, length != 0xFF);
    }
    // A large send is dropped even where the length byte is 1, a value that still let the
    // controller insert the tag.
    EXPECT_TRUE(nic.send({.bytes = with_length_byte(1), .mss = 1000}).empty());
    EXPECT_EQ(nic.counter("txo0: tx_ipv6_extn_drops"), 1u);
}

TEST(TransmitVxlan, OffloadsApplyToTheInnerFrame)
{
    Nic nic{ChipKind::orvale};
    const Frame inner = ip_frame();
    const Frames sent = nic.send(
        {.bytes = vxlan_frame(station(2), 77, without_checksum(inner)), .checksum = true, .inner_offload = true});
    // The inner frame is the tail of the packet. It was handed over without its checksum, so
    // equality with the complete frame shows that the inner checksum was filled in, not just the
    // outer one.
    EXPECT_EQ(Frame(sent.at(0).end() - inner.size(), sent.at(0).end()), inner);
    EXPECT_EQ(nic.counter("txo0: vxlan_tx_pkts"), 1u);
}

TEST(TransmitToBmc, CopiesFollowTheFirmwaresFilters)
{
    Nic nic{ChipKind::orvale};
    constexpr uint16_t arp = 1 << 0, dhcp_server = 1 << 2, router_advertisement = 1 << 9;
    // With these two bits set, broadcast and multicast frames are copied only if a further bit
    // selects their kind. With no bits set, multicast is copied freely.
    constexpr uint16_t filtered = 1 << 7 | 1 << 15;
    const Frame dhcp_request = ip_frame({.to = broadcast, .transport = udp, .destination_port = 67});
    // The seed becomes the first payload byte, which in ICMPv6 is the type: 134 is a router
    // advertisement and 136 a neighbour advertisement.
    const auto icmp = [](uint8_t type) {
        return ip_frame({.to = multicast, .ipv6 = true, .transport = icmpv6, .seed = type});
    };
    // Until an event enables the feature nothing is copied, not even a broadcast.
    nic.send({.bytes = dhcp_request});
    EXPECT_TRUE(nic.chip().take_sent_to_management(0).empty());

    // The tagged ARP row makes sure that the type is looked up behind the VLAN tag. Its neighbour,
    // a plain multicast frame under the same filter, must stay out.
    const struct {
        uint16_t filters;
        Frame frame;
        bool copied;
    } cases[] = {
        {0, raw_frame(100, multicast), true},
        {0, raw_frame(100), false},
        {filtered, dhcp_request, false},
        {filtered | dhcp_server, dhcp_request, true},
        {filtered | arp, dhcp_request, true}, // every broadcast counts as ARP
        {filtered | arp, tagged(raw_frame(100, multicast, 0, ether_type_arp), 5), true},
        {filtered | arp, raw_frame(100, multicast), false},
        {filtered | router_advertisement, icmp(134), true},
        {filtered | router_advertisement, icmp(136), false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(&row - cases);
        post_event(nic, event_type_os2bmc, {.os2bmc = {.flags = os2bmc_event_enabled, .filters = row.filters}});
        EXPECT_EQ(nic.send({.bytes = row.frame}), Frames{row.frame});
        // The flag serves as the number of elements, so the expected list holds either one copy of
        // the frame or none.
        EXPECT_EQ(nic.chip().take_sent_to_management(0), Frames(row.copied, row.frame));
    }
    // The filters of the last row are still in force, so router advertisements are copied. The
    // copy must carry the tag like the frame on the wire, with and without headroom for it.
    for (const uint32_t headroom : {0, 16}) {
        EXPECT_EQ(nic.send({.bytes = icmp(134), .vlan = {{9}}, .headroom = headroom}), Frames{tagged(icmp(134), 9)});
        EXPECT_EQ(nic.chip().take_sent_to_management(0), Frames{tagged(icmp(134), 9)});
    }
}

TEST_P(Transmit, ErrorStatusIsCountedAndStrayCompletionIsDropped)
{
    Nic nic{GetParam()};
    nic.function().faults.transmit_completion = [](TxCompletion& entry) { entry.status = 3; };
    nic.send({.bytes = ip_frame()});
    // The same status value is counted under a different name on Korrin.
    EXPECT_EQ(nic.counter(GetParam() == ChipKind::korrin ? "txo0: tx_spoof_check_err" : "txo0: tx_dma_err"), 1u);

    // Index 60000 lies far outside the ring of 2048 WRBs, so it can belong to no packet.
    nic.function().faults.transmit_completion = [](TxCompletion& entry) { entry.last_wrb = 60000; };
    nic.send({.bytes = ip_frame()});
    EXPECT_TRUE(nic.log().contains("WRB 60000 does not end the packet"));
    // The packet with the error status was completed all the same; the one with the stray index
    // was not, and stays pending until the reset.
    EXPECT_EQ(nic.uplink().completed_count(), 1u);

    EXPECT_EQ(nic.uplink().reset(), VMK_OK);
    EXPECT_TRUE(carries_traffic(nic));
}

} // namespace
