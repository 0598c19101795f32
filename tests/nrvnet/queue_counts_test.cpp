// How many queues, interfaces and vectors a function ends up with.
#include "sim/chip/chip.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/queues.h"
#include "tests/support/bring_up.h"
#include "wire/controller.h"

namespace {

// The tests start a simulated host under given chips, module parameters and limits and count what
// the driver created in the firmware. Settings go into a ColdHost before start(), because the
// driver fixes its layout while it comes up. layout_of then reads the firmware's tables into a
// Layout, which is compared as a whole with the expected one. Most tests also pass traffic, so
// that a layout with the right numbers but no working queues does not get through.
struct Layout {
    // Counts the members of RSS sets too. In {12, 3, 9, 9}, three of the twelve rings are members
    // and nine are not.
    size_t rings;
    size_t rss_rings; // created as members of an RSS set
    size_t transmit_queues;
    size_t interfaces;

    bool operator==(const Layout&) const = default;

    // Lets a failed comparison print both layouts in words, in the order in which the rows of the
    // table give the numbers.
    friend std::ostream& operator<<(std::ostream& out, const Layout& layout)
    {
        return out << layout.rings << " rings, " << layout.rss_rings << " in RSS, " << layout.transmit_queues
                   << " transmit queues, " << layout.interfaces << " interfaces";
    }
};

Layout layout_of(ColdHost& host, uint8_t function = 0)
{
    const sim::FunctionQueues& queues = host.topic<sim::Queues>().of(function);
    // Each receive ring has an event queue of its own, while transmit queues add none.
    EXPECT_EQ(queues.event.size(), queues.receive.size());
    return {queues.receive.size(),
            size_t(std::ranges::count_if(queues.receive, [](const auto& entry) { return entry.second.rss; })),
            queues.transmit.size(), host.topic<sim::Interfaces>().of(function).ids_in(0).size()};
}

struct Case {
    const char* name;
    ChipKind chip;
    kernel::ModuleParameters parameters;
    Layout layout;
    const char* line = "";
    kernel::Limits limits;
    // More than the largest layout in the table needs, so the number of host queues limits only a
    // row that lowers it.
    uint32_t host_queues = 64;
};

using enum ChipKind;

// Orvale's default is 8 plain rings, 4 for RSS and 4 for DRSS, 16 in all. Nine are members,
// because ring 0 joins the DRSS set: 4 + 4 + 1. With fourteen vectors DRSS shrinks to 2, which
// gives 8 + 4 + 2 = 14 rings and 4 + 2 + 1 = 7 members. On Tidewell3 and Korrin the RSS queue's
// own ring is not a member, so RSS with 4 rings counts as 3.
const Case cases[] = {
    {"Tidewell2HasNoRss", tidewell2, {}, {8, 0, 8, 8}, "RSS is not supported on this interface."},
    {"Tidewell3PrefersRss", tidewell3, {}, {12, 3, 9, 9}, "Disabling DRSS.!"},
    {"Tidewell3WithDrssAskedFor", tidewell3, {"DRSS=1"}, {12, 4, 9, 8}, "Disabling RSS.!"},
    {"Korrin", korrin, {}, {16, 7, 9, 2}},
    {"KorrinWithDrssAlone", korrin, {"RSS=0"}, {12, 4, 9, 1}},
    {"KorrinShortOfRings", korrin, {"RSS=16", "DRSS=4"}, {16, 11, 5, 2}, "Reducing RSS Queues to 12"},
    {"Orvale", orvale, {}, {16, 9, 9, 9}},
    {"RssOff", orvale, {"RSS=0", "DRSS=0"}, {8, 0, 8, 8}, "RSS/DRSS is not enabled by user."},
    {"NegativeRss", orvale, {"RSS=-2", "DRSS=0"}, {8, 0, 8, 8}, "Invalid module param value (-2) for rss[0]"},
    {"NeverMoreThan32Rings", orvale, {"RSS=30", "DRSS=24"}, {32, 29, 5, 5}, "Reducing DRSS Queues to 4"},
    {"RssOverItsLimitIsCutAndLogged",
     orvale,
     {"RSS=25", "DRSS=0"},
     {32, 24, 9, 9},
     "Module param value (25) for rss[0] exceeds the limit. Reducing RSS Qs to 24\n"},
    {"FewProcessors", orvale, {}, {7, 0, 7, 7}, "does not have minimum required CPUs", {}, 7},
    {"FourteenVectors", orvale, {}, {14, 7, 9, 9}, "Reducing DRSS Queues to 2", {.short_grant = 14}},
    {"OneVectorForRssBecomesTwo", orvale, {}, {9, 2, 8, 8}, "DRSS cannot be supported", {.short_grant = 9}},
    {"DrssIsServedFirstWhenAskedFor",
     orvale,
     {"DRSS=6"},
     {14, 7, 9, 8},
     "RSS cannot be supported",
     {.short_grant = 14}},
    {"OneVector", orvale, {}, {1, 0, 1, 1}, "Alloced 1 MSIx vector", {.msix_vectors = 1}},
    {"MsixOff", korrin, {"msix=0"}, {1, 0, 1, 1}, "RSS cannot be supported when msix is disabled."},
};

using QueueCounts = testing::TestWithParam<Case>;
// The name of the row becomes part of the test's name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(, QueueCounts, testing::ValuesIn(cases), [](const auto& row) { return row.param.name; });

TEST_P(QueueCounts, AreInTheFirmwareAndSurviveAReset)
{
    const Case& row = GetParam();
    ColdHost host{single_function(row.chip)};
    // The limits stay in force after the start, so the reset further down has to reach the same
    // layout under them.
    host.device().limits = row.limits;
    host.kernel().settings().max_queues = row.host_queues;

    ASSERT_EQ(host.start(row.parameters), VMK_OK) << host.log().text();
    EXPECT_EQ(layout_of(host), row.layout);
    EXPECT_TRUE(host.log().contains(row.line)) << host.log().text();
    EXPECT_TRUE(carries_traffic(host));

    ASSERT_EQ(host.uplink().reset(), VMK_OK);
    EXPECT_EQ(layout_of(host), row.layout);
    EXPECT_TRUE(carries_traffic(host));
}

TEST(Queues, EachFunctionTakesItsOwnParameterEntry)
{
    ColdHost host{board(orvale)};
    // One value per parameter covers function 0 only. Function 1 has no entry and gets the default
    // layout of 16 rings.
    ASSERT_EQ(host.start({"RSS=0", "DRSS=0"}), VMK_OK);
    EXPECT_EQ(layout_of(host, 0).rings, 8U);
    EXPECT_EQ(layout_of(host, 1).rings, 16U);
}

TEST(Queues, Tidewell3GigabitPortHasOneRing)
{
    ColdHost host{board(tidewell3).with_ports(4).nic_only()};
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_EQ(layout_of(host, 2), (Layout{1, 0, 1, 1}));
    // Two of the four ports are gigabit ports, and each logs the line once.
    EXPECT_EQ(host.log().count("1G Port Capability: True"), 2U);
}

TEST(Queues, Tidewell2ShowsThePlatformOneTransmitQueue)
{
    Host host{single_function(tidewell2)};
    // The firmware holds eight transmit queues on this chip, as the first row of the table shows;
    // only the platform is told of one.
    EXPECT_EQ(host.uplink().shared().queue_info.maxTxQs, 1U);
}

TEST(Queues, MultiChannelModeHalvesTheNetQueueRings)
{
    ColdHost host{single_function(tidewell2)};
    // Adds the mode to those already set. It must be there before the start, when the driver asks
    // for it, and turns the usual 8 rings into 4.
    host.topic<sim::Identity>().function_mode |= function_mode_qmx;
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_EQ(layout_of(host).rings, 4U);
}

TEST(Vectors, RoceGetsWhatTheRingsLeaveOf32)
{
    const struct {
        kernel::ModuleParameters parameters;
        unsigned grant;
        const char* line;
    } rows[] = {
        {{}, 64, "Alloced 32(Nic: 16, RoCE: 16)"},
        {{"RSS=16", "DRSS=4"}, 64, "Alloced 32(Nic: 28, RoCE: 4)"},
        {{}, 11, "Alloced 11(Nic: 6, RoCE: 5)"},
    };
    for (const auto& row : rows) {
        ColdHost host{single_function(orvale)};
        host.topic<sim::Identity>().function_mode |= function_mode_roce;
        host.device().limits.short_grant = row.grant;
        ASSERT_EQ(host.start(row.parameters), VMK_OK);
        EXPECT_TRUE(host.log().contains(row.line)) << host.log().text();
        EXPECT_TRUE(carries_traffic(host));
    }
}

SUITE_ON_EVERY_CHIP(Interrupts);

TEST_P(Interrupts, WithMsixRefusedOneRingCarriesTrafficOnIntx)
{
    ColdHost host{single_function(GetParam())};
    host.device().limits.msix_vectors = 0;
    // Having no MSI-X vectors is not an error: the start succeeds with a single ring and without
    // RSS.
    ASSERT_EQ(host.start(), VMK_OK);

    EXPECT_EQ(host.chip().function(0).interrupt_mode(), kernel::InterruptMode::legacy);
    EXPECT_EQ(layout_of(host), (Layout{1, 0, 1, 1}));
    EXPECT_TRUE(carries_traffic(host));
}

TEST_P(Interrupts, FailedMsixRegistrationFallsBackToIntx)
{
    ColdHost host{single_function(GetParam())};
    host.faults().fail("vmk_NetPollInterruptSet", 4);
    ASSERT_EQ(host.start(), VMK_OK);

    // Exactly one name may be left, so the MSI-X interrupts registered before the failure must
    // have been given back.
    EXPECT_EQ(host.device().interrupt_names(), std::vector{host.device().name() + "-rxq"});
    // With one ring there is nothing to spread over, so no RSS command may have been sent.
    EXPECT_TRUE(host.firmware().received(op::nic::configure_rss).empty());
    EXPECT_TRUE(carries_traffic(host));
}

TEST(HostInterrupt, IsSwitchedByRegisterWhenTheFirmwareLacksTheCommand)
{
    ColdHost host{single_function(tidewell3)};
    // The command is refused each time, not just once, so that the quiesce at the end has to use
    // the register too.
    host.firmware().fail(op::common::set_interrupt_enable, sim::illegal_request, sim::Fault::always);
    // Reads the bit from the function's config space at each call, so it shows the present state
    // of the interrupt.
    const auto enabled = [&] {
        return (host.chip().function(0).read_config(pci_config::membar_control, sizeof(uint32_t)) &
                pci_config::membar_host_interrupt) != 0;
    };

    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(enabled());
    host.uplink().quiesce_io();
    EXPECT_FALSE(enabled());
}

} // namespace
