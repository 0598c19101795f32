// What the driver does in the background: following the link and adapting the interrupt delay.
#include "sim/chip/chip.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/queues.h"
#include "tests/support/bring_up.h"

namespace {

using namespace std::chrono_literals;

SUITE_ON_EVERY_CHIP(Link);

TEST_P(Link, FollowsTheCarrierAndLogsEachChangeOnce)
{
    constexpr uint8_t over_temperature = 5;
    ColdHost host{single_function(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    sim::Ports& ports = host.topic<sim::Ports>();
    ASSERT_TRUE(carries_traffic(host));
    // The counts at the end of the test are exact, so whatever start-up has logged must go first.
    host.log().clear();

    ports.set_carrier(0, false, over_temperature);
    ports.report_link(0);
    host.clock().run_until_idle();
    EXPECT_EQ(host.uplink().link().state, VMK_LINK_STATE_DOWN);
    EXPECT_EQ(host.uplink().send({.bytes = sim::Frame(60)}).status, VMK_BUSY);
    EXPECT_EQ(host.log().count("vmnic0 : " + host.device().name() + " Link Down\n"), 1U);
    EXPECT_EQ(host.log().count("Link downbecause over temperature"), 1U);

    ports.set_carrier(0, true);
    ports.report_link(0);
    EXPECT_TRUE(carries_traffic(host));
    // The carrier stays up and only the speed changes, which must be logged as well: one line for
    // 10000 Mbps when the carrier came back, and one for 1000 Mbps now.
    ports.at(0).speed_code = port_speed_1g;
    ports.report_link(0);
    host.clock().run_until_idle();
    EXPECT_EQ(host.uplink().link().speed, 1000U);
    EXPECT_EQ(host.log().count("Link up - 10000 Mbps"), 1U);
    EXPECT_EQ(host.log().count("Link up - 1000 Mbps"), 1U);
}

TEST(InterruptDelay, GrowsAboveTheBandOfRatesAndShrinksBelowIt)
{
    ColdHost host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.start(), VMK_OK);
    host.clock().advance(1500ms);

    // Ring 1 has no other source of interrupts. A delay's multiplier is 65 % of it.
    constexpr unsigned vector = 1;
    const struct {
        // The rounds build on one another, so their order matters. Above 16000 a second the delay
        // grows: 10 gives a multiplier of 6, as the fraction is dropped, and 20 gives 13. Exactly
        // 16000 leaves it alone, and 13999 takes it back to 6.
        unsigned rate;
        uint32_t multiplier;
    } seconds[] = {{16001, 6}, {16001, 13}, {16000, 13}, {13999, 6}, {0, 0}};
    for (const auto& second : seconds) {
        for (unsigned i = 0; i < second.rate; ++i) {
            // Each interrupt is handled before the next is raised, so that two of them cannot
            // merge into one and lower the rate.
            host.chip().function(0).raise_interrupt(vector);
            host.clock().run_until_idle();
        }
        host.clock().advance(1s);
        const auto& events = host.topic<sim::Queues>().of(0).event;
        EXPECT_EQ(events.at(events.first_id + vector).delay_multiplier, second.multiplier) << second.rate;
    }
}

TEST(InterruptDelay, ChangesGoToTheFirmwareEightAtATime)
{
    ColdHost host{single_function(ChipKind::tidewell3)};
    ASSERT_EQ(host.start(), VMK_OK);
    const vmk_UplinkCoalesceParams fixed{.txUsecs = 100};
    ASSERT_EQ(host.uplink().call(&vmk_UplinkCoalesceParamsOps::setParams, &fixed), VMK_OK);
    // Even after three seconds there must be just two commands, so a delay that is already set is
    // not sent again.
    host.clock().advance(3s);

    std::vector<uint32_t> counts;
    for (const sim::Received& command : host.firmware().received(op::common::modify_eq_delay))
        counts.push_back(command.read<uint32_t>());
    // The first word of a command is the number of queues that it changes. Twelve queues make one
    // command for 8 and one for 4, and 65 % of the fixed 100 gives the multiplier below.
    EXPECT_EQ(counts, (std::vector<uint32_t>{8, 4}));
    for (const auto& [id, queue] : host.topic<sim::Queues>().of(0).event)
        EXPECT_EQ(queue.delay_multiplier, 65U);
}

} // namespace
