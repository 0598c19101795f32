// The key-values of an uplink.
#include "sim/chip/chip.h"
#include "sim/firmware/domains.h"
#include "sim/firmware/objects.h"
#include "tests/support/bring_up.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::HasSubstr;

// Reading has to succeed here; tests that expect an error status call get_key directly.
std::string value_of(Host& host, const std::string& key)
{
    std::string value;
    EXPECT_EQ(host.uplink().get_key(key, value), VMK_OK) << key;
    return value;
}

// The order of the keys is checked as well. On Korrin, function 1 has the dump key but not the
// recovery keys, and on Orvale tpe_recovery=0 removes the recovery keys, which leaves the two
// common ones.
TEST(Keys, DependOnChipFunctionAndParameter)
{
    {
        Host host{board(ChipKind::korrin)};
        EXPECT_THAT(host.uplink(0).keys(), ElementsAre("Q_IDs", "VF_Link_State", "FirmwareDump", "TpeTsDrvrLoad",
                                                       "TpeTsLastRecovery", "TpeRecoverySummary"));
        EXPECT_THAT(host.uplink(1).keys(), ElementsAre("Q_IDs", "VF_Link_State", "FirmwareDump"));
    }
    Host host{single_function(ChipKind::orvale), {.parameters = {"tpe_recovery=0"}}};
    EXPECT_THAT(host.uplink().keys(), ElementsAre("Q_IDs", "VF_Link_State"));
}

// The third registration fails, so the two keys before it stay, none of the later ones is tried,
// and the start still succeeds.
TEST(Keys, FirstThatFailsEndsTheRegistrationButNotTheUplink)
{
    ColdHost host{single_function(ChipKind::orvale)};
    host.faults().fail("vmk_MgmtAddKey", 3);
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_THAT(host.uplink().keys(), ElementsAre("Q_IDs", "VF_Link_State"));
    EXPECT_TRUE(host.log().contains("Adding of TpeTsBoot Key-Value with mgmt failed status: 0x"));
}

TEST(Keys, QueueIdsAreTheFirmwaresAndBusyDuringAQuiesce)
{
    // With 24 queues requested for both parameters, the text comes close to its greatest length,
    // which the check of its last line relies on.
    Host host{single_function(ChipKind::orvale), {.parameters = {"RSS=24", "DRSS=24"}}};
    const sim::FunctionQueues& queues = host.firmware().topic<sim::Queues>().of(0);
    // Inserting into a temporary stream hands back the stream's own type, so str() can be called
    // on the result.
    const auto line = [](const char* name, uint32_t id) {
        return (std::ostringstream{} << name << " = 0x" << std::hex << id << '\n').str();
    };
    const std::string ids = value_of(host, "Q_IDs");
    const auto& [command_id, command_queue] = *queues.command.begin();
    EXPECT_THAT(ids, testing::StartsWith("\n" + line("mcc_q_id", command_id) + line("mcc_cq_id", command_queue.cq_id)));
    for (const auto& [id, queue] : queues.receive)
        EXPECT_THAT(ids, HasSubstr(line("]: rx_q_id", id)));
    // The last ring is listed with id 0. Finding it at the very end shows that the text was not
    // cut short.
    EXPECT_THAT(ids, testing::EndsWith("Ring[31]: tx_cq_id = 0x0\n")) << "the longest text fits";

    ASSERT_EQ(host.device().quiesce(), VMK_OK);
    std::string value;
    EXPECT_EQ(host.uplink().get_key("Q_IDs", value), VMK_BUSY);
}

// Tidewell2 is left out because it refuses to set the state, which a test of its own covers
// further down.
SUITE_ON_CHIPS(VfLinkState, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale);

// The first case differs from the initial state and each later one from its predecessor, so the
// first set_key of a round has something to send. Repeating it must leave the count of received
// commands unchanged. VF 1 is not addressed and keeps 0x101, which the table shows as following
// the physical link.
TEST_P(VfLinkState, ReachesTheFirmwareAndIsShown)
{
    Host host{single_function(GetParam()).with_vfs(8), {.parameters = {"max_vfs=2"}}};
    sim::Domains& domains = host.firmware().topic<sim::Domains>();
    const std::tuple<const char*, uint32_t, const char*> cases[] = {
        {"2 1", 0x001, "     2       1 (Always Up)\n"},
        {"2\t 2", 0x000, "     2       2 (Always Down)\n"},
        {"2 0", 0x101, "     2       0 (Follow Physical Link)\n"},
    };
    for (const auto& [value, flags, row] : cases) {
        host.firmware().forget_received();
        EXPECT_EQ(host.uplink().set_key("VF_Link_State", value), VMK_OK);
        const size_t sent = host.firmware().received().size();
        EXPECT_EQ(host.uplink().set_key("VF_Link_State", value), VMK_OK);
        EXPECT_EQ(host.firmware().received().size(), sent) << "a state that holds is not sent again";
        EXPECT_EQ(domains.of(0, 2).logical_link, flags);
        EXPECT_EQ(domains.of(0, 1).logical_link, 0x101u);
        EXPECT_THAT(value_of(host, "VF_Link_State"),
                    HasSubstr(std::string("-\n     1       0 (Follow Physical Link)\n") + row + "-"));
    }
}

TEST(Keys, VfLinkStateRefusesBadValuesAndStoresOnlyWhatTheFirmwareTook)
{
    Host host{single_function(ChipKind::orvale).with_vfs(8), {.parameters = {"max_vfs=2"}}};
    kernel::Uplink& uplink = host.uplink();
    const std::string before = value_of(host, "VF_Link_State");
    host.firmware().forget_received();
    // VFs count from 1, and two are enabled. Two values are there to catch truncation: 4294967297
    // is 2^32 + 1 and would become VF 1 in 32 bits, and 257 would become state 1 in 8 bits.
    for (const char* value : {"", "0 1", "3 1", "-1 1", "4294967297 1", "1 3", "1 -1", "1 257"})
        EXPECT_EQ(uplink.set_key("VF_Link_State", value), VMK_FAILURE) << value;
    EXPECT_TRUE(host.kernel().log().contains("Invalid VF number 3 (num_vfs_enabled: 2)"));
    EXPECT_TRUE(host.kernel().log().contains("Invalid VF State 3 for VF num 1\nSupported options are ...\n"));
    EXPECT_TRUE(host.firmware().received().empty());

    // Three refusals cover one and a half attempts. The first set_key loses both version 2 and
    // version 1 and must leave the shown state as it was; the second loses version 2 and succeeds
    // with version 1.
    host.firmware().fail(op::common::set_logical_link, sim::illegal_field, 3);
    EXPECT_EQ(uplink.set_key("VF_Link_State", "1 2"), FW_STATUS_ILLEGAL_FIELD);
    EXPECT_EQ(value_of(host, "VF_Link_State"), before);
    EXPECT_EQ(uplink.set_key("VF_Link_State", "1 2"), VMK_OK) << "version 1 follows a refused version 2";
    EXPECT_EQ(+host.firmware().received().back().header.version, 1);

    ASSERT_EQ(uplink.quiesce_io(), VMK_OK);
    // While I/O is quiesced, the value is accepted without effect: the firmware still holds 0 from
    // the earlier "1 2", not the 1 that "1 1" stands for, and reading gives an empty text.
    EXPECT_EQ(uplink.set_key("VF_Link_State", "1 1"), VMK_OK);
    EXPECT_EQ(value_of(host, "VF_Link_State"), "");
    EXPECT_EQ(host.firmware().topic<sim::Domains>().of(0, 1).logical_link, 0u);
}

// Reading still works on this chip and reports that there are no VFs; only setting fails.
TEST(Keys, Tidewell2HasNoVfLinkStateToSet)
{
    Host host{single_function(ChipKind::tidewell2)};
    EXPECT_THAT(value_of(host, "VF_Link_State"), HasSubstr("-\n<<     No VFs found on vmnic0     >>\n-"));
    EXPECT_EQ(host.uplink().set_key("VF_Link_State", "1 1"), VMK_FAILURE);
    EXPECT_TRUE(host.kernel().log().contains("Can not change VF Link State for TW2"));
}

// The rows build on each other, because a rejected value leaves the previous one in place: 9
// leaves the default 1440, and 1441 leaves the 10 set before it. The value 65556 is 65536 + 20 and
// would pass as 20 if cut to 16 bits. Of the 64-character value, 63 characters count, so 61 zeros
// and "123" give 12.
TEST(Keys, TimersKeepTheirValueOutsideTheRange)
{
    const std::tuple<const char*, std::string, const char*> cases[] = {
        {"TpeTsDrvrLoad", "9", "1440"},        {"TpeTsDrvrLoad", "10", "10"},
        {"TpeTsDrvrLoad", "1441", "10"},       {"TpeTsDrvrLoad", "65556", "10"},
        {"TpeTsDrvrLoad", "1440", "1440"},     {"TpeTsLastRecovery", "1441", "1441"},
        {"TpeTsLastRecovery", "4321", "1441"}, {"TpeTsLastRecovery", std::string(61, '0') + "123", "12"},
    };
    Host host{single_function(ChipKind::orvale)};
    for (const auto& [key, value, minutes] : cases) {
        // Rejected values return VMK_OK too, so the outcome has to be read back.
        EXPECT_EQ(host.uplink().set_key(key, value), VMK_OK);
        EXPECT_THAT(value_of(host, key), testing::EndsWith(std::string("Recovery = ") + minutes + " mins\n")) << value;
    }
    EXPECT_TRUE(host.kernel().log().contains("Value 4321 not within Range 10-4320\n"));
}

// Lowering the limit to 10 minutes makes the error after 11 minutes recoverable; with the default
// of 1440 it would come too early. The summary rounds down: 11 min + 30 s + 2 min is 13.5 minutes
// and is shown as 13.
TEST(Keys, ShortenedTimerAllowsARecoveryWhichTheSummaryShows)
{
    Host host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.uplink().set_key("TpeTsDrvrLoad", "10"), VMK_OK);
    host.clock().jump(11min);
    EXPECT_EQ(value_of(host, "TpeRecoverySummary"),
              "\nTime since Driver load = 11 mins\nNumber of Successful UE Recoveries = 0\n");

    host.chip().raise_ue({.code = 0x2A});
    host.clock().advance(30s);
    host.clock().jump(2min);
    EXPECT_EQ(value_of(host, "TpeRecoverySummary"),
              "\nTime since Driver load = 13 mins\nNumber of Successful UE Recoveries = 1\n"
              "Last Successful Recovery UE Code = 0x2a\nTime since Last Successful UE Recovery = 2 mins\n");
}

TEST(Keys, FirmwareDumpIsTakenDeletedAndNotAwaitedForEver)
{
    Host host{single_function(ChipKind::korrin)};
    const sim::Objects& objects = host.firmware().topic<sim::Objects>();
    // Deleting succeeds although no dump has been taken yet.
    EXPECT_EQ(host.uplink().set_key("FirmwareDump", "2"), VMK_OK);
    EXPECT_FALSE(objects.contents.contains("/dbg/dump.bin"));
    // The value is read as hexadecimal, so "a" arrives as 10. The bad option is logged, but the
    // call returns VMK_OK.
    EXPECT_EQ(host.uplink().set_key("FirmwareDump", "a"), VMK_OK);
    EXPECT_TRUE(host.kernel().log().contains("Invalid option 10, valid option 1 or 2"));
    EXPECT_EQ(host.uplink().set_key("FirmwareDump", "1"), VMK_OK);
    EXPECT_TRUE(objects.contents.contains("/dbg/dump.bin"));

    // A dump that does not finish is given up after 30 s, again with VMK_OK.
    host.chip().function(0).faults.dump_never_ends = true;
    const kernel::Duration start = host.clock().now();
    EXPECT_EQ(host.uplink().set_key("FirmwareDump", "1"), VMK_OK);
    EXPECT_EQ(host.clock().now() - start, 30s);
    EXPECT_EQ(host.kernel().log().count("Timed out waiting for the Korrin firmware dump"), 1u);
    const std::vector<uint32_t> timeouts = host.uplink().watchdog_timeouts();
    // The uplink's watchdog timeout is raised to 30000 ms for the wait and put back to 5000 ms
    // afterwards, so that the wait does not look like a hung uplink.
    EXPECT_THAT(std::span{timeouts}.last(2), ElementsAre(30000, 5000));
}

} // namespace
