// Starting and quiescing I/O, and changing the MTU, also when a step fails.
#include "sim/firmware/ports.h"
#include "sim/firmware/queues.h"
#include "tests/support/nic.h"
#include "vmk/world.h"

#include <atomic>
#include <thread>

using namespace frames;
using namespace std::chrono_literals;

namespace {

constexpr sim::Status refused = sim::failed(FW_DETAIL_NONE);

SUITE_ON_EVERY_CHIP(UplinkIo);

TEST_P(UplinkIo, QuiesceTakesTheLinkDownAndStartBringsItBack)
{
    Nic nic{GetParam(), {}};
    // A second quiesce finds nothing running and must still succeed; the same goes for the second
    // start below.
    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(nic.uplink().quiesce_io(), VMK_OK);
    EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_DOWN);
    EXPECT_TRUE(nic.topic<sim::Queues>().of(0).receive.empty());

    for (int twice = 0; twice < 2; ++twice)
        EXPECT_EQ(nic.uplink().start_io(), VMK_OK);
    EXPECT_TRUE(carries_traffic(nic));
    EXPECT_EQ(nic.uplink().link().speed, 10000u);
}

TEST_P(UplinkIo, FailedStartLeavesNoQueueBehindAndTheNextOneWorks)
{
    Nic nic{GetParam()};
    nic.uplink().quiesce_io();
    const sim::FunctionQueues& queues = nic.topic<sim::Queues>().of(0);
    // Some completion queues may outlive a quiesce, so the count taken here is the mark to return
    // to, while the receive queues must be gone altogether.
    const size_t completion_queues = queues.completion.size();
    nic.kernel().settings().other_modules = {"nrvroce"}; // which holds up only the platform's own quiesce

    // Each entry stops the start at a different stage: at the second receive queue, with the first
    // already made, at the second interrupt, and at the link query. They are functions so that
    // each one is armed just before its own start.
    const std::function<void()> faults[] = {
        [&] { nic.firmware().inject({.opcode = op::nic::create_rx_queue, .skip = 1, .status = refused}); },
        [&] { nic.faults().fail("vmk_IntrEnable", 2); },
        [&] { nic.firmware().fail(op::common::query_link_status, refused); },
    };
    for (const auto& inject : faults) {
        inject();
        EXPECT_EQ(nic.uplink().start_io(), VMK_FAILURE);
        nic.clock().run_until_idle();
        EXPECT_TRUE(queues.receive.empty());
        // The same Nic goes through all three failures, so a queue left behind by one would also
        // upset the next.
        EXPECT_EQ(queues.completion.size(), completion_queues);
    }
    EXPECT_EQ(nic.uplink().start_io(), VMK_OK);
    // A quiesce that is refused must leave I/O running, as the traffic check after it shows.
    EXPECT_EQ(nic.uplink().quiesce_io(), VMK_FAILURE);
    EXPECT_TRUE(carries_traffic(nic));
    // The entry is removed before nic goes out of scope, as a platform quiesce fails while it is
    // there.
    nic.kernel().settings().other_modules.clear();
}

// The firmware answers the start's link query with the link as it was, and the event of a change that follows at once
// is taken in the same pass over the completions, before the answer is read.
TEST_P(UplinkIo, ALinkChangeJustAfterTheStartsLinkQueryIsKept)
{
    for (const bool comes_up : {true, false}) {
        Nic nic{GetParam()};
        auto& ports = nic.topic<sim::Ports>();
        nic.uplink().quiesce_io();
        // The carrier starts as the opposite of the final state, so a stale answer that overwrites
        // the event gives the wrong result in either direction.
        ports.set_carrier(0, !comes_up);
        nic.firmware().inject({.opcode = op::common::query_link_status,
                               .tamper = [&](sim::Command&) { ports.set_carrier(0, comes_up); }});

        EXPECT_EQ(nic.uplink().start_io(), VMK_OK);
        nic.clock().advance(2s);
        EXPECT_EQ(nic.firmware().faults_struck(), 1);
        EXPECT_EQ(nic.uplink().link().state, comes_up ? VMK_LINK_STATE_UP : VMK_LINK_STATE_DOWN) << comes_up;
    }
}

TEST_P(UplinkIo, ResetWhoseLinkQueryFailsReturns)
{
    Nic nic{GetParam()};
    nic.firmware().fail(op::common::query_link_status, refused);
    // The start inside the reset fails at the link query. The reset has to report this and come
    // back with the link down, not wait for an answer.
    EXPECT_EQ(nic.uplink().reset(), VMK_FAILURE);
    EXPECT_TRUE(nic.log().contains("Link status query failed"));
    EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_DOWN);
}

TEST_P(UplinkIo, JumboFramesArriveAfterAnMtuChangeUnderTraffic)
{
    Nic nic{GetParam(), {}};
    // 8960 bytes of payload and 20 each for the IP and TCP headers make exactly 9000, the MTU set
    // later. At the initial MTU the frame must not arrive.
    const Frame jumbo = ip_frame({.payload = 8960});
    EXPECT_TRUE(nic.receive(jumbo).empty());

    // The flag is atomic because both threads use it at the same time. The plain counter is enough
    // for taken, which is read here only after the join.
    std::atomic<bool> done = false;
    size_t taken = 0;
    kernel::Thread traffic{[&] {
        for (uint16_t flow = 0; !done; ++flow) {
            nic.chip().receive(0, ip_frame({.source_port = flow}));
            // Sends may be refused while the queues are rebuilt, so only accepted packets are
            // counted, and each of those must be completed in the end.
            taken += nic.uplink().send({.bytes = ip_frame()}).status == VMK_OK;
            vmk_WorldSleep(200);
        }
    }};
    nic.clock().advance(10ms);
    EXPECT_EQ(nic.uplink().set_mtu(9000), VMK_OK);
    nic.clock().advance(10ms);
    done = true;
    traffic.join();

    // One round every 200 microseconds over twice 10 ms gives about 100 frames, so the bound
    // leaves room for a few lost around the change.
    EXPECT_GT(nic.uplink().take_received().size(), 90u);
    EXPECT_EQ(nic.uplink().completed_count(), taken);
    EXPECT_EQ(nic.receive(jumbo).at(0).bytes, jumbo);
    EXPECT_EQ(nic.uplink().shared().data.mtu, 9000u);
    EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_UP);
    // The watchdog is first given a long timeout, so that the rebuild is not taken for a hung
    // queue, and then the normal one again.
    EXPECT_EQ(nic.uplink().watchdog_timeouts(), (std::vector<uint32_t>{60000, 5000}));
}

TEST_P(UplinkIo, CompletionsThatComeDuringARebuildAreReaped)
{
    Nic nic{GetParam()};
    const size_t in_flight = nic.fill_transmit_ring();
    // The held completions are let go in the middle of the rebuild, when the receive queues are
    // being created. None may be lost, or their packets would never return to the stack.
    nic.firmware().inject({.opcode = op::nic::create_rx_queue,
                           .tamper = [&](sim::Command&) { nic.function().hold_transmit_completions(false); }});
    EXPECT_EQ(nic.uplink().set_mtu(9000), VMK_OK);
    nic.clock().run_until_idle();
    EXPECT_EQ(nic.uplink().completed_count(), in_flight);
    EXPECT_TRUE(carries_traffic(nic));
}

TEST_P(UplinkIo, AfterAFailedRebuildANewStartWorksWithTheOldSizes)
{
    // Skipping one command makes the second queue the one that fails, so the rebuild stops
    // half-way, either taking down or building up.
    for (const Opcode failing : {op::nic::destroy_rx_queue, op::nic::create_rx_queue}) {
        Nic nic{GetParam()};
        nic.firmware().inject({.opcode = failing, .skip = 1, .status = refused});
        EXPECT_EQ(nic.uplink().set_mtu(9000), VMK_FAILURE);
        EXPECT_EQ(nic.uplink().shared().data.mtu, 1500u);
        EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_DOWN);

        EXPECT_EQ(nic.uplink().start_io(), VMK_OK);
        EXPECT_TRUE(carries_traffic(nic));
        // 1932 is the frame size that goes with the old MTU. A start that used the sizes of the
        // failed change would show a larger one.
        EXPECT_EQ(nic.topic<sim::Queues>().of(0).receive.begin()->second.max_frame_size, 1932u);
        // Filling and draining the whole ring shows that the transmit side, too, came through the
        // failed rebuild with all its entries.
        nic.fill_transmit_ring();
        nic.function().hold_transmit_completions(false);
        nic.clock().run_until_idle();
        EXPECT_TRUE(carries_traffic(nic));
    }
}

TEST(Mtu, ALinkReportThatIsOvertakenDoesNotHaveTheLastWord)
{
    Nic nic{ChipKind::orvale};
    bool staged = false;
    // Just before the thread that changes the MTU reports the link, the carrier drops and that
    // news is processed in full. The older report then goes through last. Only the first call from
    // this thread sets this up, since the newer report passes through the same function and must
    // not start it again.
    nic.faults().before("vmk_UplinkUpdateLinkState", [&, setter = std::this_thread::get_id()] {
        if (std::this_thread::get_id() != setter || std::exchange(staged, true))
            return;
        nic.topic<sim::Ports>().set_carrier(0, false);
        nic.clock().run_until_idle();
    });

    ASSERT_EQ(nic.uplink().set_mtu(9000), VMK_OK);
    // The time lets the driver notice that its last report was out of date and put it right.
    nic.clock().advance(2s);
    EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_DOWN);
    // The hook refers to staged, which is destroyed before nic, so it must be gone before nic is
    // torn down.
    nic.faults().clear();
}

TEST(Mtu, RebuildsOnlyWhenRunningQueuesNeedOtherBuffers)
{
    Nic nic{ChipKind::orvale};
    // The steps build on each other, as each starts from the MTU the last one left. 64 to 9000 is
    // the valid range. Up to 1900 the small buffers do, so 1901 forces a rebuild, 9000 then needs
    // none, and 64 goes back to small ones.
    const struct {
        uint32_t mtu;
        vmk_Status status;
        bool rebuilds;
    } steps[] = {{63, VMK_BAD_PARAM, false}, {9001, VMK_BAD_PARAM, false}, {1900, VMK_OK, false},
                 {1901, VMK_OK, true},       {9000, VMK_OK, false},        {64, VMK_OK, true}};
    for (const auto& [mtu, status, rebuilds] : steps) {
        // Earlier commands are forgotten, so a queue creation found below belongs to this step.
        nic.firmware().forget_received();
        EXPECT_EQ(nic.uplink().set_mtu(mtu), status) << mtu;
        EXPECT_EQ(!nic.firmware().received(op::nic::create_rx_queue).empty(), rebuilds) << mtu;
    }

    nic.uplink().quiesce_io();
    // With the queues stopped the new MTU is only kept, and the next start builds its buffers for
    // it, as the 9000-byte frame shows.
    EXPECT_EQ(nic.uplink().set_mtu(9000), VMK_OK);
    nic.uplink().start_io();
    EXPECT_EQ(nic.ring_of(raw_frame(9000)), 0);

    nic.chip().raise_ue({.recoverable = false});
    // The driver needs this time to notice the unrecoverable error; from then on an MTU change is
    // refused.
    nic.clock().advance(3s);
    EXPECT_EQ(nic.uplink().set_mtu(1500), VMK_FAILURE);
    EXPECT_TRUE(nic.log().contains("Can not set MTU now"));
}

} // namespace
