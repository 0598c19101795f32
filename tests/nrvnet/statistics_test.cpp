// The private statistics, as the host's tools and the network stack read them.
#include "tests/support/nic.h"
#include "tests/support/nic_management.h"

#include <gmock/gmock.h>

namespace {

using testing::Contains;
using testing::HasSubstr;

// Only the first count entries are copied, as the array has room for more. A name's index in the
// result is also the row of its value in the table of statistics.
std::vector<std::string> names_of(NicManagement& tool)
{
    const auto table = tool.get<nrvnet_mgmtStatStrings>(NRVNET_CB_CIM_GET_STAT_STRINGS);
    return {table.names, table.names + table.count};
}

SUITE_ON_EVERY_CHIP(Statistics);

TEST_P(Statistics, TheTablesAndTheTextAgreeAfterKnownTraffic)
{
    Nic nic{GetParam()};
    for (int i = 0; i < 3; ++i)
        nic.send({.bytes = frames::raw_frame(200)});
    for (int i = 0; i < 5; ++i)
        nic.receive(frames::raw_frame(100, frames::broadcast));

    NicManagement tool{nic};
    const std::vector<std::string> names = names_of(tool);
    const auto values = tool.get<nrvnet_mgmtStatValues>(NRVNET_CB_CIM_GET_STATS);
    ASSERT_EQ(tool.get<uint32_t>(NRVNET_CB_CIM_GET_STAT_COUNT), names.size());
    ASSERT_EQ(uint32_t{values.count}, names.size());

    // The V1 request carries the length of its own struct, set by hand before the call.
    tool.request.length = sizeof(nrvnet_mgmtStatsTextV1);
    const std::string text = tool.get<nrvnet_mgmtStatsTextV1>(NRVNET_CB_GET_PRIV_STATS_V1).text;
    // The search for each name goes on from where the last one was found, so the text must list
    // the names in the table's order. The newline in front ties a name to the start of a line,
    // which keeps "rx_pkts" of one ring from matching inside another word.
    size_t position = 0;
    for (const std::string& name : names)
        ASSERT_NE(position = text.find("\n" + name, position), std::string::npos) << name << " is out of order";

    // Three frames of 200 bytes make 600 bytes sent, and five of 100 make 500 received.
    const std::pair<std::string, uint64_t> expected[] = {
        {"txo0: tx_pkts:", 3}, {"txo0: tx_bytes:", 600}, {"rxo0: rx_pkts:", 5}, {"rxo0: rx_bytes:", 500}};
    for (const auto& [name, value] : expected) {
        // A missing name gives a row equal to names.size(), which the assertion stops before it is
        // used as an index.
        const size_t row = std::ranges::find(names, name) - names.begin();
        ASSERT_LT(row, names.size()) << name;
        EXPECT_EQ(uint64_t{values.values[row]}, value) << name;
        EXPECT_THAT(text, HasSubstr(name + " " + std::to_string(value) + "\n"));
    }
    EXPECT_THAT(text, testing::ContainsRegex("\nmcc0: cq-id: +[0-9]+ used: +0 head: +0 tail: +[0-9]+\n$"));
}

TEST(StatisticsNames, FollowTheKindOfRingAndTheFeatures)
{
    for (const bool vxlan : {false, true}) {
        Nic nic{ChipKind::orvale, {"RSS=2", "DRSS=2", vxlan ? "vxlan_offload=1" : "vxlan_offload=0"}};
        NicManagement tool{nic};
        const std::vector<std::string> names = names_of(tool);
        // MatchesRegex takes the whole name, so the first pattern does not count the drssq rows as
        // rssq rows.
        EXPECT_THAT(names, Contains(testing::MatchesRegex("rssq[0-9]+: rx_pkts:")).Times(2));
        EXPECT_THAT(names, Contains(testing::MatchesRegex("drssq[0-9]+: rx_pkts:")).Times(2));
        EXPECT_THAT(names, Contains("vxlanUdpPort:").Times(vxlan ? 1 : 0));
    }
}

TEST(StatisticsText, IsCutToTheCallersLength)
{
    Nic nic{ChipKind::orvale, {"RSS=16", "DRSS=4"}};
    // Ten bytes hold the newline, the eight letters of "port_num" and the terminator.
    char start[10];
    ASSERT_EQ(nic.uplink().call(&vmk_UplinkPrivStatsOps::privStatsGet, start, sizeof start), VMK_OK);
    EXPECT_STREQ(start, "\nport_num");

    NicManagement tool{nic};
    // The caller offers 40000 bytes, but the text ends after 12287 characters, which with the
    // terminator make 12288.
    tool.request.length = 40000;
    EXPECT_EQ(std::strlen(tool.get<nrvnet_mgmtStatsText>(NRVNET_CB_GET_PRIV_STATS).text), 12287U);
}

} // namespace
