// The simulated adapter must catch a driver that breaks its rules. Here the test is that driver, on queues that the
// real one has made.
#include "sim/chip/chip.h"
#include "tests/support/host.h"
#include "wire/nic_filters.h"

namespace {

// Plays the driver by handing a command straight to the firmware as function 0, with the header in
// front of the record as on the mailbox. The real driver isn't involved, so its own checks can't
// hide what the firmware would accept.
template <typename Record>
sim::Status send(Host& host, Opcode opcode, const Record& record, uint8_t domain = 0)
{
    sim::Bytes envelope;
    sim::append(envelope, IOCTL_REQUEST_HEADER{.opcode = opcode.number,
                                               .subsystem = opcode.subsystem,
                                               .domain = domain,
                                               .request_length = sizeof record});
    sim::append(envelope, record);
    return host.firmware().execute(0, sim::Channel::mailbox, envelope).status;
}

sim::FunctionQueues& queues_of(Host& host)
{
    return host.firmware().topic<sim::Queues>().of(0);
}

SUITE_ON_EVERY_CHIP(ChipRules);

TEST_P(ChipRules, TheDriverSendsNothingThatTheFirmwareRefusesOrDoesNotKnow)
{
    // Virtual functions are enabled as well, so that the commands sent on their behalf are among
    // those checked.
    Host host{board(GetParam()).with_vfs(4), {.parameters = {"max_vfs=0,2"}}};
    host.clock().advance(std::chrono::seconds{3});
    // Stopping first brings the teardown commands into the record too.
    ASSERT_EQ(host.stop_driver(), VMK_OK);

    EXPECT_TRUE(host.firmware().unknown_commands().empty());
    // Without this the loop below would pass on an empty record.
    EXPECT_FALSE(host.firmware().received().empty());
    // Refusals are tolerated only where they say that a request is illegal or not supported. The
    // unary plus makes byte-sized fields print as numbers.
    for (const sim::Received& command : host.firmware().received())
        EXPECT_TRUE(command.status == sim::success || command.status.code == FW_STATUS_ILLEGAL_REQUEST ||
                    command.status == sim::not_supported)
            << "opcode " << +command.header.opcode << " of function " << +command.function;
}

TEST_P(ChipRules, WhatIsInUseOrBelongsToAnotherIsRefused)
{
    Host host{board(GetParam())};
    host.clock().run_until_idle();
    // Follows the links that the driver has set up: a receive queue names its completion queue,
    // which names its event queue. Each of the three destroy commands below aims at something that
    // this chain still uses.
    const sim::ReceiveQueue queue = queues_of(host).receive.begin()->second;
    const auto cq_id = uint16_t(queue.cq_id);
    const auto eq_id = uint16_t(queues_of(host).completion.at(cq_id).eq_id);
    const sim::Status in_use = sim::failed(FW_DETAIL_INVALID_REQUEST);

    EXPECT_EQ(send(host, op::common::destroy_eq, QueueDestroyParams{{eq_id}}), in_use);
    EXPECT_EQ(send(host, op::common::destroy_cq, QueueDestroyParams{{cq_id}}), in_use);
    EXPECT_EQ(send(host, op::common::destroy_interface, InterfaceDestroyParams{{queue.interface_id}}), in_use);
    EXPECT_EQ(send(host, op::nic::destroy_rx_queue, QueueDestroyParams{{0}}), sim::illegal_field);
    // Sent for domain 1 while the interface belongs to domain 0, so ownership is the one thing
    // wrong with it.
    EXPECT_EQ(send(host, op::common::add_pmac, PmacAddParams{{queue.interface_id}}, 1), sim::illegal_field);
    EXPECT_EQ(send(host, op::common::delete_pmac, PmacDeleteParams{{queue.interface_id, 9}}), sim::illegal_field);
}

TEST(ChipRulesDeathTest, ADoorbellThatHardwareWouldNotSurviveStopsTheRun)
{
    // This style runs the test binary anew for each death test instead of going on from a fork,
    // which matters in a process that may have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using Queues = sim::FunctionQueues;
    // The first identifiers are compile-time constants, so the doorbell values can be built out
    // here although the host exists only inside ring().
    constexpr uint32_t first_cq = decltype(Queues::completion)::first_id;
    constexpr uint32_t first_rxq = decltype(Queues::receive)::first_id;
    constexpr uint32_t first_txq = decltype(Queues::transmit)::first_id;

    // Builds a fresh host for each case, within the statement that is expected to die, so no case
    // sees what another has rung.
    const auto ring = [](uint32_t offset, uint32_t value, int times = 1) {
        Host host{board(ChipKind::tidewell3)};
        while (times-- > 0)
            host.chip().function(0).write_bar(bar_doorbell, offset, sizeof value, value);
    };
    EXPECT_DEATH(ring(doorbell::cq, doorbell::cq_value(0, true, 0)), "names no event or completion queue");
    EXPECT_DEATH(ring(doorbell::cq, doorbell::cq_value(first_cq, true, 1)), "more entries than were written");
    // Rings 16 times with 64 buffers each. These 1024 come on top of what the driver has posted
    // itself, and the queue must overrun along the way.
    EXPECT_DEATH(ring(doorbell::rxq, doorbell::rxq_value(first_rxq, 64), 16), "receive queue overran");
    EXPECT_DEATH(ring(doorbell::txq, doorbell::wrbs_value(first_txq, 2)), "does not cover a whole packet");
}

} // namespace
