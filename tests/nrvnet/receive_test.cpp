// Frames from the wire to the network stack, driven by interrupts.
#include "sim/firmware/profiles.h"
#include "sim/firmware/queues.h"
#include "tests/support/nic.h"

using namespace frames;
using namespace std::chrono_literals;

namespace {

SUITE_ON_EVERY_CHIP(Receive);

// Three times round a ring of 1024 is 3072 frames. The loop tests only the start of a burst, so
// the last one begins at 3050 and ends with frame 3099, past the third wrap.
TEST_P(Receive, FramesArriveUnchangedAndInOrderThroughSeveralRingWraps)
{
    Nic nic{GetParam()};
    constexpr unsigned ring_size = 1024, burst = 50;
    for (unsigned first = 0; first < 3 * ring_size; first += burst) {
        std::vector<Frame> sent, arrived;
        // Lengths run from 60 to 1514 bytes and start again at 60 when n reaches 1455. The number
        // also goes into the frame, so two frames of equal length can be told apart and a swap
        // shows.
        for (unsigned n = first; n < first + burst; ++n)
            nic.chip().receive(0, sent.emplace_back(raw_frame(60 + n % 1455, station(1), n)));
        for (const kernel::ReceivedFrame& frame : nic.uplink().take_received())
            arrived.push_back(frame.bytes);
        ASSERT_TRUE(arrived == sent) << "in the burst from " << first;
    }
}

TEST_P(Receive, MoreThanOneBudgetOfFramesNeedsNoFurtherInterrupt)
{
    Nic nic{GetParam()};
    // These four frames are taken from the uplink by receive() itself, which is why the count at
    // the end is 300 and not 304.
    for (int refill = 0; refill < 4; ++refill)
        nic.receive(raw_frame(60));
    {
        // The lock has a scope of its own, so that all 300 frames are waiting before it is
        // released and the lock is gone before the uplink is asked for them.
        const auto before_the_driver_looks = nic.firmware().lock();
        for (int n = 0; n < 300; ++n)
            nic.chip().receive(0, raw_frame(60));
    }
    EXPECT_EQ(nic.uplink().take_received().size(), 300u);
}

TEST_P(Receive, RuntIsFilledUpTo60Bytes)
{
    Nic nic{GetParam()};
    EXPECT_EQ(nic.receive(raw_frame(40)).at(0).bytes, padded(raw_frame(40), 60));
}

TEST_P(Receive, TagIsHandedUpBesideTheFrame)
{
    Nic nic{GetParam()};
    // The tag leaves the bytes and travels in vlan: id 0x123 with priority 5. The untagged frame
    // after it must carry no tag left over from this one.
    const kernel::ReceivedFrame frame = nic.receive(tagged(ip_frame(), 0x123, 5)).at(0);
    EXPECT_EQ(frame.bytes, ip_frame());
    EXPECT_EQ(frame.vlan, (kernel::VlanTag{0x123, 5}));
    EXPECT_FALSE(nic.receive(ip_frame()).at(0).vlan);

    // VLAN ids have 12 bits and 4095 is reserved, so a frame that carries it is dropped and logged
    // instead of being handed up.
    EXPECT_TRUE(nic.receive(tagged(ip_frame(), 4095)).empty());
    EXPECT_TRUE(nic.log().contains("repeated 1 times: Invalid vtag 4095, pkt dropped"));
}

TEST(ReceiveTags, ThoseThatOnlyNameTheChannelAreHidden)
{
    constexpr uint16_t channel = 300;
    for (const MultiChannelType mode : {mc_type_qmx, mc_type_qsweave}) {
        Nic nic{ChipKind::orvale, Nic::without_rss,
                [&](Nic& cold) { cold.topic<sim::Profiles>().set_channel(0, mode, channel); }};
        EXPECT_FALSE(nic.receive(tagged(ip_frame(), channel)).at(0).vlan);
        // In qmx mode a tag other than 300 is the guest's own and stays visible. In qsweave mode
        // the channel tag is the outer one, so hiding it has to leave the inner 7. Both cases
        // therefore expect 7.
        const Frame guests = mode == mc_type_qmx ? tagged(ip_frame(), 7) : tagged(tagged(ip_frame(), 7), channel);
        EXPECT_EQ(nic.receive(guests).at(0).vlan, kernel::VlanTag{7});
    }
}

TEST_P(Receive, OnlySoundChecksumsAreVouchedFor)
{
    Nic nic{GetParam()};
    // Flips the lowest bit of one byte in its own copy of the frame, leaving the checksums as they
    // were.
    const auto spoilt = [](Frame frame, size_t at) { return frame[at] ^= 1, frame; };
    // Byte 22 is 14 bytes of Ethernet header plus 8 into the IPv4 header. The TTL is covered by
    // the IP header checksum alone, so the two offsets break one checksum each.
    constexpr size_t time_to_live = 22, in_payload = 100;
    const std::pair<Frame, bool> cases[] = {
        {ip_frame(), true},
        {ip_frame({.ipv6 = true, .transport = udp}), true},
        {spoilt(ip_frame(), in_payload), false},
        {spoilt(ip_frame(), time_to_live), false},
        {raw_frame(100), false},
    };
    // A bad checksum is no reason to drop: at(0) throws if the frame is missing, so the unverified
    // ones must come up too, merely without the flag.
    for (const auto& [frame, verified] : cases)
        EXPECT_EQ(nic.receive(frame).at(0).checksum_verified, verified) << &frame - &cases[0].first;
}

TEST_P(Receive, BadCompletionsCostOnlyTheirOwnFrame)
{
    Nic nic{GetParam()};
    const bool korrin = GetParam() == ChipKind::korrin;
    const struct {
        void (*fault)(RxCompletionNative&);
        const char* counter;
    } cases[] = {
        {[](RxCompletionNative& entry) { entry.error = 1; }, "rxo0: rx_compl_err"},
        {[](RxCompletionNative& entry) { entry.num_frags = 2; }, "rxo0: rx_multi_frag_drops"},
        {[](RxCompletionNative& entry) { entry.length = 0; }, nullptr},
        {[](RxCompletionNative& entry) { entry.length = 5000; }, nullptr},
        {[](RxCompletionNative& entry) { entry.frag_index = 1000; }, nullptr}, // leaves a buffer behind in the ring
    };
    // The test does not clear the fault before the good frame, so a fault has to strike a single
    // completion. The same Nic serves every row, which also shows that the ring goes on working
    // after each kind of damage.
    for (const auto& [fault, counter] : cases) {
        nic.function().faults.receive_completion = fault;
        EXPECT_TRUE(nic.receive(ip_frame()).empty());
        // Rows without a counter pass here at once, before a null name could be looked up.
        EXPECT_TRUE(!counter || nic.counter(counter) == 1) << counter;
        EXPECT_EQ(nic.receive(ip_frame({.seed = 1})).at(0).bytes, ip_frame({.seed = 1}));
    }
    EXPECT_TRUE(nic.log().contains("curr_idx=1000"));
    EXPECT_EQ(nic.log().count("Generate Korrin firmware dump"), korrin ? 2u : 0u);

    // Korrin takes the frame whatever port the completion names. The other chips regard port 1 as
    // a copy meant for someone else, drop it and count it.
    nic.function().faults.receive_completion = [](RxCompletionNative& entry) { entry.port = 1; };
    EXPECT_EQ(nic.receive(ip_frame()).size(), korrin ? 1u : 0u);
    EXPECT_EQ(nic.counter("rxo0: rx_replicated_pkts"), korrin ? 0u : 1u);
}

TEST(ReceiveRing, ThatRanDryIsRefilledByTheWorker)
{
    for (const char* call : {"vmk_PktAllocForDMAEngine", "vmk_DMAMapElem"}) {
        Nic nic{ChipKind::orvale};
        // Set after the ring was filled at start, so the failure hits the refills: 64 frames use
        // up the buffers and the next one finds none.
        nic.faults().fail(call, 1, kernel::Faults::always);
        for (int posted = 0; posted < 64; ++posted)
            ASSERT_EQ(nic.ring_of(ip_frame()), 0);
        // The calls work again from here, yet the frame that follows is still lost. With no buffer
        // left nothing arrives to trigger a refill, so it takes the worker, within the next
        // second.
        nic.faults().clear();
        EXPECT_EQ(nic.ring_of(ip_frame()), -1);

        nic.clock().advance(1s);
        EXPECT_EQ(nic.ring_of(ip_frame()), 0);
        EXPECT_GE(nic.counter("rxo0: rx_post_fail"), 64u);
    }
}

TEST(ReceiveRing, WithoutItsFlushCompletionIsGivenUpAfter51Ms)
{
    Nic nic{ChipKind::tidewell3};
    // Counted while the rings still exist, since quiescing takes them down.
    const size_t rings = nic.topic<sim::Queues>().of(0).receive.size();
    nic.function().faults.no_flush_completion = true;
    const kernel::Duration start = nic.clock().now();
    EXPECT_EQ(nic.uplink().quiesce_io(), VMK_OK);
    EXPECT_EQ(nic.log().count("did not receive flush compl"), rings);
    // Rings are waited for one after another, so the time grows with their number. Four rings, for
    // example, would take 208 ms, or 52 for each.
    EXPECT_EQ((nic.clock().now() - start) / 1ms / rings, 1u + 51);
}

TEST_P(Receive, NetdumpMovesFramesWithoutInterrupts)
{
    Nic nic{GetParam()};
    nic.uplink().set_panicked(true);
    const vmk_UplinkQueueID any_queue = vmk_UplinkQueueMkQueueID(VMK_UPLINK_QUEUE_TYPE_RX, 0);
    EXPECT_EQ(nic.uplink().panic_send({.bytes = ip_frame(), .queue = any_queue}).status, VMK_OK);
    EXPECT_EQ(nic.chip().take_sent(0), std::vector<Frame>{ip_frame()});
    nic.chip().receive(0, ip_frame({.seed = 1}));
    EXPECT_EQ(nic.uplink().panic_poll().at(0).bytes, ip_frame({.seed = 1}));
    nic.uplink().set_panicked(false);
    // Read once the panic is over: the completion of the frame sent above was handled although no
    // interrupt announced it.
    EXPECT_EQ(nic.counter("txo0: tx_compl"), 1u);
}

} // namespace
