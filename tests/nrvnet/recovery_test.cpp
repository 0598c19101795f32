// Resets, and recovery from errors of the chip.
#include "sim/chip/chip.h"
#include "sim/firmware/driver_sessions.h"
#include "sim/firmware/queues.h"
#include "tests/support/bring_up.h"

namespace {

using namespace std::chrono_literals;

// The shortest age at which an error is recovered from, a whole day after load. One minute less is
// refused below.
constexpr auto time_since_load = 1440min;
// The same kind of limit between two recoveries, three days. 4319 minutes are refused and 4320 are
// enough.
constexpr auto time_since_recovery = 4320min;
// Longer than the wait for the firmware, which by the test of the early error ends between 34 and
// 37 seconds, so that after it a recovery has either succeeded or been given up.
constexpr auto recovery_time = 40s;
constexpr char recovered[] = "Adapter recovery Successful";

SUITE_ON_CHIPS(UnrecoverableError, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);
SUITE_ON_EVERY_CHIP(Reset);
SUITE_ON_CHIPS(FailedReset, ChipKind::korrin, ChipKind::orvale);

bool link_is_up(Host& host, size_t nic = 0)
{
    return host.uplink(nic).link().state == VMK_LINK_STATE_UP;
}

// Lets time pass, raises the error and waits until its outcome is settled. A second call counts
// its minutes from the end of the first one's wait, and the seconds of that wait are too few to
// turn 4319 minutes into 4320.
void suffer(ColdHost& host, std::chrono::minutes after, const sim::UnrecoverableError& error = {})
{
    host.clock().jump(after);
    host.chip().raise_ue(error);
    host.clock().advance(recovery_time);
}

TEST_P(UnrecoverableError, FunctionZeroResetsTheChipAndBothFunctionsComeBack)
{
    ColdHost host{board(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    host.clock().jump(time_since_load);
    ASSERT_TRUE(link_is_up(host, 0) && link_is_up(host, 1));

    // 0x81 has bits 0 and 7 set and 0x2 has bit 1, which gives two names for the low word and one
    // for the high word. Both functions read the same registers, so each line appears twice.
    host.chip().raise_ue({.status_low = 0x81, .status_high = 0x2});
    // Long enough for the error to be noticed and short enough to look at the links before the
    // recovery brings them back.
    host.clock().advance(2s);
    EXPECT_FALSE(link_is_up(host, 0));
    EXPECT_FALSE(link_is_up(host, 1));
    for (const char* line : {"UE lo: CEV bit set", "UE lo: PTC  bit set", "UE hi: MGMT_MAC bit set"})
        EXPECT_EQ(host.log().count(line), 2U) << line;

    host.clock().advance(recovery_time);
    // Both functions recover, but the chip is shared and may be reset just once. Function 0 does
    // it and function 1 waits for the firmware to return.
    EXPECT_EQ(host.chip().soft_resets(), 1U);
    EXPECT_TRUE(host.log().contains("[vmnic0] Invoked Chip Soft Reset"));
    EXPECT_EQ(host.log().count(recovered), 2U) << host.log().text();
    for (const uint8_t nic : {0, 1}) {
        EXPECT_TRUE(carries_traffic(host, nic));
        // The whole history is compared, so a step that is missing, repeated or out of order
        // fails, even if the last value is right.
        EXPECT_EQ(host.uplink(nic).watchdog_timeouts(), (std::vector<uint32_t>{30000, 60000, 5000}));
    }
}

TEST_P(UnrecoverableError, TooSoonAfterAttachBothFunctionsGiveUp)
{
    ColdHost host{board(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    host.clock().jump(time_since_load - 1min);
    host.chip().raise_ue();

    // Function 0 knows the age of the driver and refuses at once. Function 1 waits for a chip
    // reset that nobody performs: 34 seconds after the error it is still waiting, and at 37 it has
    // timed out.
    host.clock().advance(3s);
    EXPECT_TRUE(host.log().contains("[vmnic0] Cannot recover within 1439 mins from driver load"));
    host.clock().advance(31s);
    EXPECT_FALSE(host.log().contains("Timedout waiting for f/w Ready."));
    host.clock().advance(3s);
    EXPECT_TRUE(host.log().contains("[vmnic1] Timedout waiting for f/w Ready."));

    EXPECT_EQ(host.chip().soft_resets(), 0U);
    EXPECT_FALSE(link_is_up(host, 0) || link_is_up(host, 1));
}

TEST(Recovery, GivesUpForGood)
{
    // Recovery needs the consent of driver and firmware, an error that can be recovered from and a
    // firmware that restarts in time. Each row takes away one of these and leaves the others as
    // they should be.
    const struct {
        kernel::ModuleParameters parameters;
        bool firmware_offers_recovery;
        sim::UnrecoverableError error;
        const char* line;
    } cases[] = {
        {{"tpe_recovery=0"}, true, {}, "Driver and FW do not support error recovery."},
        {{}, false, {}, "Driver and FW do not support error recovery."},
        {{}, true, {.recoverable = false}, "Unrecoverable HW error detected"},
        {{}, true, {.restart_time = 31s}, "Timedout waiting for f/w Ready."},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        ColdHost host{single_function(ChipKind::orvale)};
        host.topic<sim::DriverSessions>().offers_ue_recovery = row.firmware_offers_recovery;
        ASSERT_EQ(host.start(row.parameters), VMK_OK);
        suffer(host, time_since_load, row.error);
        EXPECT_EQ(host.log().count(row.line), 1U);

        // A skipped reset reports success as well, so the status alone proves nothing. The log
        // line and the link that stays down show that nothing was done.
        EXPECT_EQ(host.uplink().reset(), VMK_OK);
        EXPECT_TRUE(host.log().contains("adapter in Error State, Skip the Reset"));
        EXPECT_FALSE(link_is_up(host));
    }
}

TEST(Recovery, SecondErrorMustComeLateAndDiffer)
{
    constexpr uint16_t first_code = 0x123;
    const struct {
        std::chrono::minutes after;
        uint16_t code;
        const char* refusal;
    } cases[] = {
        {time_since_recovery - 1min, 0x124, "Recoverable error detected @4319 mins from previous recovery"},
        {time_since_recovery, first_code, "Error Code 0x123 same as last recovered error."},
        {time_since_recovery, 0x124, nullptr},
    };
    for (const auto& row : cases) {
        ColdHost host{single_function(ChipKind::tidewell3)};
        ASSERT_EQ(host.start(), VMK_OK);
        suffer(host, time_since_load, {.code = first_code});
        suffer(host, row.after, {.code = row.code});

        // The first error is recovered from in every row, which accounts for one success. A second
        // one appears only where nothing refuses.
        EXPECT_EQ(host.log().count(recovered), row.refusal ? 1U : 2U);
        EXPECT_EQ(bool(carries_traffic(host)), !row.refusal);
        EXPECT_TRUE(!row.refusal || host.log().contains(row.refusal)) << row.refusal;
    }
}

TEST(Recovery, MaskedBitsAndFailedReadsAreNoError)
{
    ColdHost host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.start(), VMK_OK);
    // Makes the second config read from now on fail, while the status register holds a bit that is
    // masked. Neither may be taken for an error.
    host.faults().fail("vmk_PCIReadConfig", 2);
    // No time has passed since load, so an error seen here would be refused as too early and the
    // traffic below would stop. A false alarm cannot hide behind a successful recovery.
    suffer(host, 0min, {.status_low = 0, .status_high = 0x80000000});

    EXPECT_TRUE(host.log().contains("at offset 164"));
    EXPECT_FALSE(host.log().contains("UE Detected"));
    EXPECT_TRUE(carries_traffic(host));
}

TEST(Recovery, LeavesQuiescedIoQuiesced)
{
    ColdHost host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.start(), VMK_OK);
    ASSERT_EQ(host.uplink().quiesce_io(), VMK_OK);
    suffer(host, time_since_load);

    EXPECT_TRUE(host.log().contains(recovered));
    // The adapter has recovered, but its queues stay away until start_io() asks for them, because
    // the platform had stopped I/O before the error.
    EXPECT_TRUE(host.topic<sim::Queues>().of(0).receive.empty());
    ASSERT_EQ(host.uplink().start_io(), VMK_OK);
    EXPECT_TRUE(carries_traffic(host));
}

TEST(Recovery, ErrorDuringAnMtuChangeIsSeenAtOnceAndIoComesBack)
{
    ColdHost host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.start(), VMK_OK);
    host.clock().jump(time_since_load);
    // The firmware never answers this command, which keeps set_mtu() waiting while the clock runs
    // on.
    host.firmware().inject({.opcode = op::nic::create_rx_queue, .silent = true});
    // Both steps are put on the clock beforehand, since set_mtu() does not return in time for
    // them. The error comes 1.5 seconds into the wait and must be logged by second 3, while the
    // call is still pending.
    host.clock().after(1500ms, [&] { host.chip().raise_ue(); });
    host.clock().after(3s, [&] { EXPECT_TRUE(host.log().contains("UE Detected")); });

    // The change itself fails, having lost its queue, but the recovery afterwards has to bring I/O
    // back all the same.
    EXPECT_EQ(host.uplink().set_mtu(9000), VMK_FAILURE);
    host.clock().advance(recovery_time);
    EXPECT_TRUE(carries_traffic(host));
}

TEST(Recovery, UnloadAtAnyStageLeavesNothing)
{
    // A fresh host for each second from 0 to 14, so the unload meets the recovery at a different
    // point every time. What was taken up to that point must be given back.
    for (auto stage = 0s; stage < 15s; ++stage) {
        ColdHost host{single_function(ChipKind::orvale)};
        ASSERT_EQ(host.start(), VMK_OK);
        host.clock().jump(time_since_load);
        host.chip().raise_ue();
        host.clock().advance(stage + 50ms); // so that one stage falls into the reset itself

        EXPECT_EQ(host.stop_driver(), VMK_OK);
        EXPECT_EQ(host.kernel().leaks(), "") << stage.count();
    }
}

TEST(Recovery, KorrinResetsOnlyThePortInError)
{
    ColdHost host{board(ChipKind::korrin)};
    ASSERT_EQ(host.start(), VMK_OK);
    // The second round follows at once and is recovered too: the waiting times for errors of the
    // whole chip do not hold for a port error. The counts equal the round, so there is one reset
    // per error.
    for (unsigned round = 1; round <= 2; ++round) {
        host.chip().function(1).raise_port_error(0x7, 0x9);
        host.clock().advance(recovery_time);
        EXPECT_EQ(host.log().count("[vmnic1] vhiport error1 0x7"), round);
        EXPECT_EQ(host.log().count("adapter reset successfully"), round);
        EXPECT_TRUE(carries_traffic(host, 0));
        EXPECT_TRUE(carries_traffic(host, 1));
    }
}

TEST_P(Reset, KeepsTheMtuAndTheWakeOnLanSetting)
{
    ColdHost host{single_function(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    ASSERT_EQ(host.uplink().set_mtu(9000), VMK_OK);
    // A zeroed state asks for no wake-up at all. It is what the last line of the test looks for
    // after the reset.
    vmk_UplinkWolState wol{};
    ASSERT_EQ(host.uplink().call(&vmk_UplinkWOLOps::setWOLState, &wol), VMK_OK);
    // Taken as a base, because attaching has already reset the function.
    const unsigned resets = host.topic<sim::DriverSessions>().of(0).function_resets;

    ASSERT_EQ(host.uplink().reset(), VMK_OK);
    EXPECT_EQ(host.topic<sim::DriverSessions>().of(0).function_resets, resets + 1);
    // 9032 is the MTU of 9000 plus 32 bytes. A reset that fell back to the default MTU would
    // create its rings with a smaller size.
    EXPECT_EQ(host.topic<sim::Queues>().of(0).receive.begin()->second.max_frame_size, 9032U);
    EXPECT_TRUE(carries_traffic(host));

    host.uplink().quiesce_io();
    host.device().quiesce();
    EXPECT_FALSE(host.device().pme_enabled());
}

TEST_P(Reset, IsSkippedWhileIoIsQuiesced)
{
    Host host{single_function(GetParam())};
    host.uplink().quiesce_io();
    // Quiescing sends commands of its own, so they are forgotten first. Any command found below
    // then comes from the reset.
    host.firmware().forget_received();

    EXPECT_EQ(host.uplink().reset(), VMK_OK);
    EXPECT_TRUE(host.firmware().received().empty());
    EXPECT_TRUE(host.uplink().watchdog_timeouts().empty());
}

// The platform stops the run when anything is freed twice.
TEST_P(FailedReset, DetachFreesEverythingOnceWhicheverStepFails)
{
    ColdHost host{single_function(GetParam())};
    host.kernel().settings().max_queues = 2;

    // The sweep would also pass if no reset ever failed. The bound of 50 at the end makes sure
    // that many different steps did.
    unsigned failed_resets = 0;
    host.sweep(
        {}, [&] { ASSERT_EQ(host.device().bring_up(), VMK_OK); },
        [&] { failed_resets += host.uplink().reset() == VMK_FAILURE; });
    EXPECT_GT(failed_resets, 50U);
}

TEST_P(FailedReset, IsNotRepeated)
{
    ColdHost host{single_function(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    // Set after the start, so that the first creation of an event queue to fail is the one in the
    // recovery.
    host.firmware().fail(op::common::create_eq, sim::failed(FW_DETAIL_INSUFFICIENT_RESOURCES));
    // Korrin reports an error of its port, which needs no minimum age. Orvale needs an error of
    // the chip, and that is recovered from only a day after load.
    if (GetParam() == ChipKind::korrin)
        host.chip().function(0).raise_port_error();
    else
        suffer(host, time_since_load);
    // A further 40 seconds in which a second attempt would show up as another "Starting re-init".
    host.clock().advance(recovery_time);

    EXPECT_EQ(host.log().count("Starting re-init"), 1U);
    EXPECT_EQ(host.log().count("Error in setting up tw controller"), 1U);
    EXPECT_FALSE(link_is_up(host));
    EXPECT_EQ(host.uplink().start_io(), VMK_FAILURE);
}

} // namespace
