// The driver's threads against each other. These tests say most under the thread sanitizer: `make tsan`.
#include "sim/firmware/ports.h"
#include "tests/support/nic.h"
#include "tests/support/nic_management.h"
#include "vmk/world.h"

#include <atomic>
#include <list>

using namespace frames;
using namespace std::chrono_literals;

namespace {

// Every wait of the driver's, however short, ends together with a pause of this length.
constexpr kernel::Duration beat = 25ms;

// Unlike advancing the clock, this does not wait for the other threads to come to rest.
void pause_for(kernel::Duration time)
{
    vmk_WorldSleep(time.count());
}

// The reply is only somewhere to write to, and its content is dropped. It lives on the heap until
// the call has returned. Busy and not found are accepted because a reset may be going on at that
// moment.
template <typename Reply>
void ask(Nic& nic, NRVNET_MGMT_CB_TYPES callback)
{
    const vmk_Status status = NicManagement{nic}.call(callback, *std::make_unique<Reply>());
    EXPECT_TRUE(status == VMK_OK || status == VMK_BUSY || status == VMK_NOT_FOUND) << callback << ": " << status;
}

// What goes on around a driver. A reset takes queues and filters away, so any of it may be refused.
using Activity = void(Nic& nic, unsigned round);

// The outcome is ignored, as sends may be refused during a reset; the test checks later that some
// frames were completed.
void send(Nic& nic, unsigned)
{
    nic.uplink().send(std::vector<kernel::OutgoingFrame>(16, {.bytes = ip_frame()}));
}

void receive(Nic& nic, unsigned round)
{
    // Station 2 is the address that cycle_a_filter steers to the second queue, so its frames can
    // change rings while they arrive. The source port changes with the round, which varies the
    // flow.
    for (const uint8_t to : {1, 2})
        nic.chip().receive(0, ip_frame({.to = station(to), .source_port = uint16_t(round)}));
}

void flap_the_link(Nic& nic, unsigned round)
{
    // The firmware's lock is held while the port changes, since other threads use the same state.
    // The carrier is off in one round of eight, the first time in round 7.
    const auto held = nic.firmware().lock();
    nic.topic<sim::Ports>().set_carrier(0, round % 8 != 7);
}

void read_reports(Nic& nic, unsigned)
{
    ask<nrvnet_mgmtSbdf>(nic, NRVNET_CB_ENUMERATE_SBDF);
    ask<nrvnet_mgmtDrvInfo>(nic, NRVNET_CB_DRV_INFO);
    ask<nrvnet_mgmtLinkStatus>(nic, NRVNET_CB_CIM_GET_LINK_STATUS);
    ask<nrvnet_mgmtDriverStrings>(nic, NRVNET_CB_CIM_GET_DRVR_INFO);
    ask<nrvnet_mgmtPermMac>(nic, NRVNET_CB_CIM_GET_PERM_MAC);
    ask<nrvnet_mgmtWolState>(nic, NRVNET_CB_CIM_GET_WOL);
    ask<nrvnet_mgmtStatValues>(nic, NRVNET_CB_CIM_GET_STATS);
}

void read_keys(Nic& nic, unsigned)
{
    for (std::string value; const char* key : {"Q_IDs", "VF_Link_State"})
        nic.uplink().get_key(key, value);
}

void send_commands(Nic& nic, unsigned)
{
    // One command is passed through from the management side and the other comes from the driver's
    // own statistics, so both compete for the firmware.
    NicManagement{nic}.pass(op::common::get_flow_control, uint32_t{});
    ask<nrvnet_mgmtStatsTextV1>(nic, NRVNET_CB_GET_PRIV_STATS_V1);
}

void cycle_a_queue(Nic& nic, unsigned)
{
    // During a reset the allocation may fail, and then there is no queue to start or to free.
    // Otherwise the queue goes through its whole life in each round.
    if (vmk_UplinkQueueID queue = 0; nic.uplink().allocate_queue(VMK_UPLINK_QUEUE_TYPE_RX, queue) == VMK_OK) {
        nic.uplink().start_queue(queue);
        nic.uplink().quiesce_queue(queue);
        nic.uplink().free_queue(queue);
    }
}

constexpr vmk_UplinkQueueID second_queue = vmk_UplinkQueueMkQueueID(VMK_UPLINK_QUEUE_TYPE_RX, 1);

void cycle_a_filter(Nic& nic, unsigned)
{
    // Only a filter that was applied has an id to remove. The removal itself may still be refused
    // if a reset has dropped the filter meanwhile.
    if (const AppliedFilter filter = nic.apply_mac_filter(second_queue, station(2)); filter.status == VMK_OK)
        nic.remove_filter(second_queue, filter.id);
}

void program_rss(Nic& nic, unsigned)
{
    const vmk_UplinkQueueRSSHashKey key{.keySize = 40};
    const vmk_UplinkQueueRSSIndTable table{.tableSize = 128};
    nic.uplink().call(&vmk_UplinkQueueRSSDynOps::queueInitRSSState, &key, &table);
}

void set_pause(Nic& nic, unsigned round)
{
    vmk_UplinkPauseParams pause{};
    // The current parameters are read first, so that the call below changes nothing but the
    // receive side, which is on in odd rounds and off in even ones.
    nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsGet, &pause);
    pause.rxPauseEnabled = round % 2;
    nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsSet, &pause);
}

void query_the_uplink(Nic& nic, unsigned)
{
    vmk_UplinkTransceiverType transceiver;
    vmk_UplinkWolState wol;
    vmk_UplinkStats stats = nic.uplink().stats();
    nic.uplink().call(&vmk_UplinkTransceiverTypeOps::getTransceiverType, &transceiver);
    nic.uplink().call(&vmk_UplinkWOLOps::getWOLState, &wol);
    nic.uplink().call(&vmk_UplinkQueueOps::queueGetStats, second_queue, &stats);
}

// The first test below runs all of these at once and the second runs them one at a time, so an
// activity added here takes part in both.
constexpr Activity* activities[] = {send,        receive,       flap_the_link,   read_reports,
                                    read_keys,   send_commands, cycle_a_queue,   cycle_a_filter,
                                    program_rss, set_pause,     query_the_uplink};

// Repeats an activity on a thread of its own for as long as it lives.
class Repeater {
public:
    // The thread uses this object and the Nic by reference, so the Nic has to outlive the Repeater
    // and the Repeater must not move.
    Repeater(Nic& nic, Activity* activity, kernel::Duration pause = beat)
        : thread_([this, &nic, activity, pause] {
              for (unsigned round = 0; !done_.load(std::memory_order_relaxed); ++round) {
                  activity(nic, round);
                  pause_for(pause);
              }
          })
    {
    }
    ~Repeater() { done_ = true; }

private:
    // The flag has to stay declared before the thread: it is then initialised before the thread
    // first reads it, and destroyed only after the thread member.
    std::atomic<bool> done_ = false;
    kernel::Thread thread_;
};

// Enough for plain rings and both kinds of RSS.
void allow_twelve_queues(Nic& nic)
{
    nic.kernel().settings().max_queues = 12;
}

// Raises an error of the chip's, and tells whether the driver has reset the function within the time that it has.
bool recovers_from_an_error(Nic& nic, ChipKind chip)
{
    constexpr char done[] = "adapter reset successfully";
    // The log keeps the lines of earlier resets, so success is a rise in the count and not the
    // mere presence of the message.
    const size_t resets = nic.log().count(done);
    if (chip == ChipKind::korrin)
        nic.function().raise_port_error();
    else
        nic.chip().raise_ue({.restart_time = 1s});
    // The time is the sum of the pauses, at most a minute in steps of 250 ms. Clock time is left
    // to run, because the other threads stay busy and never come to rest.
    for (auto waited = 0ms; waited < 1min && nic.log().count(done) == resets; waited += 250ms)
        pause_for(250ms);
    return nic.log().count(done) > resets;
}

void expect_sound(Nic& nic)
{
    // The link may have been left without carrier by the last round of flapping. After a second
    // for the driver to notice, leftover frames are taken away in both directions so that the
    // traffic check sees only its own.
    nic.topic<sim::Ports>().set_carrier(0, true);
    nic.clock().advance(1s);
    nic.chip().take_sent(0);
    nic.uplink().take_received();
    EXPECT_TRUE(carries_traffic(nic));
    EXPECT_FALSE(nic.uplink().queue_stopped(nic.uplink().shared().queue_info.defaultTxQueueID));
}

SUITE_ON_EVERY_CHIP(Overlap);

TEST_P(Overlap, TrafficManagementMtuChangesAndARecoveryLeaveTheFunctionSound)
{
    Nic nic{GetParam(), {}, allow_twelve_queues};
    nic.clock().jump(24h); // an earlier error would not be recovered from
    nic.clock().overlap(beat);
    {
        // A list constructs each Repeater in place and never relocates it, which the captured
        // pointer needs. The enclosing block ends all of them before the checks that follow.
        std::list<Repeater> all;
        for (Activity* activity : activities)
            all.emplace_back(nic, activity);
        const Repeater mtu{nic, [](Nic& host, unsigned round) { host.uplink().set_mtu(round % 2 ? 1500 : 9000); }, 1s};

        pause_for(2s);
        EXPECT_TRUE(recovers_from_an_error(nic, GetParam())) << nic.log().text();
        pause_for(1s);
        // A reset requested through the uplink follows the recovery, while every activity is still
        // running.
        EXPECT_EQ(nic.uplink().reset(), VMK_OK);
        pause_for(1s);
    }
    EXPECT_GT(nic.uplink().completed_count(), 0u);
    EXPECT_GT(nic.uplink().received_count(), 0u);
    // Whether the last round left 1500 or 9000 is a matter of timing, so the MTU is set again
    // before a frame of 9000 bytes is expected on a ring.
    EXPECT_EQ(nic.uplink().set_mtu(9000), VMK_OK);
    expect_sound(nic);
    EXPECT_NE(nic.ring_of(raw_frame(9000)), -1);

    // Reports keep coming while the driver stops. Being declared after the Nic, this Repeater is
    // also gone before the Nic is.
    const Repeater reports{nic, read_reports};
    EXPECT_EQ(nic.stop_driver(), VMK_OK);
}

// In a crowd, a third thread's locks often order two that race, and the sanitizer then has nothing to report.
TEST(OverlapInPairs, EachActivityAloneMeetsARecovery)
{
    Nic nic{ChipKind::korrin, {}, allow_twelve_queues};
    nic.clock().overlap(beat);
    for (Activity* activity : activities) {
        // Each Repeater ends with its iteration, so a single activity meets each recovery, though
        // all of them use the same Nic in turn.
        const Repeater repeater{nic, activity};
        ASSERT_TRUE(recovers_from_an_error(nic, ChipKind::korrin)) << nic.log().text();
    }
    expect_sound(nic);
}

TEST(Detach, WaitsForTheManagementCallThatTheQuiesceGaveUpOn)
{
    Host host{single_function(ChipKind::korrin)};
    const Opcode slow = op::common::write_object; // it may take minutes
    host.firmware().inject({.opcode = slow, .status = sim::failed(FW_DETAIL_NONE), .delay = 1min});
    const kernel::Thread caller{[&] { NicManagement{host}.pass_bytes(slow, {}, 4); }};
    const kernel::Duration start = host.clock().now();
    // This brings the caller's command to the firmware before the teardown starts. The answer is a
    // minute away, so a teardown that returned sooner would have left the call behind.
    host.clock().run_until_idle();

    EXPECT_EQ(host.device().tear_down(), VMK_OK);
    EXPECT_TRUE(host.kernel().log().contains("Some Mgmt operations are still pending"));
    EXPECT_GE(host.clock().now() - start, 1min);
}

TEST(Senders, AreWaitedForBeforeAQuiesceTouchesTheQueues)
{
    Nic nic{ChipKind::orvale};
    std::optional<kernel::Thread> quiesce;
    // The hook runs on the sender's own thread, which is therefore still inside its send during
    // the 5 ms given to the quiesce. The link staying up shows that the quiesce is waiting.
    nic.function().faults.transmit_completion = [&](TxCompletion&) { // in the midst of the sender's first doorbell
        quiesce.emplace([&] { nic.uplink().quiesce_io(); });
        vmk_DelayUsecs(5000);
        EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_UP);
    };
    EXPECT_EQ(nic.uplink().send({{.bytes = ip_frame()}, {.bytes = ip_frame()}}).status, VMK_OK);
    // If the hook never ran there is no thread here, and value() throws instead of letting the
    // test pass.
    quiesce.value().join();
    EXPECT_EQ(nic.chip().take_sent(0).size(), 2u);
}

TEST(Senders, AreTurnedAwayWhileIoIsQuiescedThoughTheirQueueIsStarted)
{
    Nic nic{ChipKind::orvale};
    const vmk_UplinkQueueID queue = nic.open_queue(VMK_UPLINK_QUEUE_TYPE_TX);
    nic.uplink().free_queue(queue); // which leaves it started, and out of the quiesce's reach
    nic.uplink().quiesce_io();
    // The queue itself would still accept the frame, so the refusal can come only from the state
    // of the whole uplink.
    EXPECT_EQ(nic.uplink().send({.bytes = ip_frame(), .queue = queue}).status, VMK_BUSY);
}

TEST(EarlyEvent, NewSpeedMayComeBeforeTheUplinkExists)
{
    Nic nic{ChipKind::orvale, {}, [](Nic& host) {
                // The hook leaves the reply as it is and serves only to pick the moment: the event
                // is posted while the driver, still starting, waits for the details of its PHY.
                const auto announce = [&host](sim::Command&) {
                    host.topic<sim::Hardware>().post_event(0, EventCode::group5, event_type_qos_speed,
                                                           {.qos_speed = {.logical_speed = 100}});
                };
                host.firmware().inject({.opcode = op::common::get_phy_details, .tamper = announce});
            }};
    EXPECT_TRUE(carries_traffic(nic));
}

} // namespace
