// The firmware's event log in the model.
#include "sim/firmware/event_log.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class EventLog : public testing::Test {
protected:
    explicit EventLog(const sim::Board& plan = board(ChipKind::tidewell3).iscsi_only()) : host(plan) {}

    Result refresh() { return library.run("Tidewell0/EventLog/RefreshEventLog"); }
    Result clear() { return library.run("Tidewell0/EventLog/ClearEventLog"); }
    std::vector<std::string> entries() { return library.instances("Tidewell0/EventLog", "EventLogEntry"); }

    std::vector<std::string> column(const std::string& property)
    {
        std::vector<std::string> values;
        for (const std::string& entry : entries())
            values.push_back(library.get(entry + "/" + property));
        return values;
    }

    Host host;
    Library library{host};
    sim::EventLog& log = host.firmware().topic<sim::EventLog>();
};

TEST_F(EventLog, RefreshShowsEveryEntryAndReportsItsNewGroups)
{
    EXPECT_THAT(column("Description"), ElementsAre("Management firmware load successful"));
    const std::string full_text(48, 'x');
    log.add(40, 1, {2});
    log.add(7, 2, {0xA, 0xB, 0xC, 0xD, 0xFFFFFFFF}).time_stamp = UINT32_MAX;
    log.add_text("%s%n", 3).error_code = 95;
    log.add_text(full_text, 0);
    log.add(1, 4);

    const Result result = refresh();

    ASSERT_EQ(result, ok());
    EXPECT_THAT(column("Description"),
                ElementsAre("Management firmware load successful", "Ethernet link is down on Port :2",
                            "Ioctl failed: page code:a, subsystem:b, IRB:c, status:d, addnl status:ffffffff", "%s%n",
                            full_text, "INVALID Description!!"));
    EXPECT_THAT(column("Severity"),
                ElementsAre("Informational", "Warning", "Error", "Fatal", "Informational", "INVALID SEVERITY LEVEL!"));
    EXPECT_THAT(column("ErrorCode"), ElementsAre("0", "40", "7", "95", "96", "1"));
    EXPECT_THAT(column("SequenceNumber"), ElementsAre("1", "2", "3", "4", "5", "6"));
    EXPECT_THAT(column("TimeStamp"), ElementsAre("100", "200", "-1", "400", "500", "600"));

    std::vector<std::string> reported;
    for (const node_tag_t tag : result.new_tags)
        reported.push_back(library.path_of(tag));
    EXPECT_EQ(reported, entries());
}

TEST_F(EventLog, AFailedClearKeepsTheEntriesAndAFailedReadLeavesNone)
{
    host.firmware().fail(op::iscsi_common::clear_event_log, sim::not_supported);
    EXPECT_EQ(clear(), (Result{KOVA_STATUS_NOT_SUPPORTED, KOVA_STATUS_CLEAR_EVENTLOG_FAILED}));
    EXPECT_EQ(entries().size(), 1U);

    host.firmware().fail(op::iscsi_common::read_event_log, sim::illegal_request);
    EXPECT_EQ(refresh(), failure(KOVA_STATUS_GET_EVENTLOG_FAILED));
    EXPECT_THAT(entries(), IsEmpty());
}

struct EventLogOfANic : EventLog {
    EventLogOfANic() : EventLog(board(ChipKind::orvale).nic_only()) {}
};

TEST_F(EventLogOfANic, ALongLogIsCutAndClearingEmptiesFirmwareAndModel)
{
    while (log.entries.size() < 1100)
        log.add(GEN_LOG_INVALID_IRB, severity_error);

    ASSERT_TRUE(refresh());
    ASSERT_EQ(entries().size(), 1023U);
    EXPECT_EQ(library.get("Tidewell0/EventLog/EventLogEntry1022/SequenceNumber"), "1023");

    EXPECT_EQ(clear(), ok());
    EXPECT_TRUE(log.entries.empty());
    EXPECT_THAT(entries(), IsEmpty());
}

struct EventLogOfAKorrin : EventLog {
    EventLogOfAKorrin() : EventLog(board(ChipKind::korrin).iscsi_only()) {}
};

TEST_F(EventLogOfAKorrin, IsNeverAskedFor)
{
    EXPECT_EQ(refresh(), failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN));
    EXPECT_EQ(clear(), failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN));
    EXPECT_THAT(host.firmware().received(op::iscsi_common::read_event_log), IsEmpty());
}

struct EventLogOfAGuest : EventLog {
    static sim::Board passed_through()
    {
        sim::Board plan = board(ChipKind::orvale).nic_only();
        plan.seen_from_guest = true;
        return plan;
    }
    EventLogOfAGuest() : EventLog(passed_through()) {}
};

TEST_F(EventLogOfAGuest, IsOutOfReach)
{
    EXPECT_EQ(refresh(), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM));
    EXPECT_EQ(clear().last_status, KOVA_STATUS_CLEAR_EVENTLOG_FAILED);
    EXPECT_EQ(log.entries.size(), 1U);
}

} // namespace
