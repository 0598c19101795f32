/*
 * Exercises the comma-separated record files that keep iSCSI settings, through reads, appends,
 * removals and changes of single fields. A change takes the file's lock, reads the old content,
 * writes a temporary file and renames it over the old one, so a failure at any step must leave the
 * old content whole. The tests check this with injected file faults, with a process killed before
 * its rename, and with two processes writing at once. Others pin down how keys match and which
 * lines are accepted.
 */
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova/last_status.h"
#include "kova/log.h"
#include "tests/support/kills.h"

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAreArray;

// The faults below pick this file and its temporary file by parts of their names, "savetgt.txt"
// and "temp_tgt", so another file here needs other subjects there.
constexpr RecordFile file = target_file;

class RecordStore : public testing::Test {
protected:
    // The file exists but is empty at the start of each test; a test that needs it missing has to
    // remove it.
    RecordStore() { host.files.write(file.path, ""); }

    std::string content() const { return host.files.read(file.path); }

    Host host{std::vector<sim::Board>{}};
};

// A read ends whole, missing or failed, and only a missing file is empty. One that failed, also behind a folder that
// the walk refused, gives no records, names the file in the last status, and lets no change be written.
TEST_F(RecordStore, AReadThatFailsIsNoEmptyFile)
{
    host.files.write(file.path, "a,1\n");
    EXPECT_EQ(Records::read(file)->text(), "a,1\n");

    host.files.remove(file.path);
    const std::optional<Records> missing = Records::read(file);
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->missing());
    EXPECT_TRUE(missing->empty());

    const auto expect_failed = [&](const char* how) {
        SCOPED_TRACE(how);
        // The status is cleared first, so that the code and message checked below can only stem
        // from this read.
        reset_last_status();
        EXPECT_FALSE(Records::read(file));
        KOVA_status_t code = 0;
        char message[KOVA_MESSAGE_SIZE] = {};
        kova_get_last_status(&code, message);
        EXPECT_NE(code, KOVA_STATUS_SUCCESS);
        EXPECT_THAT(message, testing::HasSubstr(file.path));
        EXPECT_EQ(append_record(file, {"b", "2"}), KOVA_STATUS_FAILURE);
        EXPECT_EQ(remove_records(file, {"a"}), KOVA_STATUS_FAILURE);
        Host::user().clear_faults();
    };
    host.files.write(file.path, "a,1\n");
    for (const uint32_t calls : {uint32_t{user::file_open}, uint32_t{user::file_read}}) {
        // The fault has to last, since expect_failed reads the file three times: directly, for the
        // append and for the removal. It clears the fault itself at the end.
        Host::user().inject({.calls = calls, .subject = "savetgt.txt", .times = user::Fault::always});
        expect_failed(calls == user::file_open ? "its open fails" : "its read fails");
        EXPECT_EQ(content(), "a,1\n");
    }

    // A folder that others may write hides what may lie in it.
    const std::string folder = host.files.root() + "/scratch/config";
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    expect_failed("behind a refused folder");
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    EXPECT_EQ(content(), "a,1\n");
}

TEST_F(RecordStore, KeysMatchWholeFields)
{
    host.files.write(file.path, "a,3260,1,first\na,3260,12,second\nA,3260,,third\na,32601,1,fourth");

    // The last argument is the number of leading fields that form the key. With 3, "a,3260,1" is
    // already there and counts as a duplicate, while "a,3260," differs from "A,3260," in case and
    // is added as a new record.
    EXPECT_EQ(append_record(file, {"a", "3260", "1", "duplicate"}, 3), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(append_record(file, {"a", "3260", "", "other case"}, 3), KOVA_STATUS_SUCCESS);
    // Just the first line goes: 12 and 32601 merely start like the fields of the key.
    EXPECT_EQ(remove_records(file, {"a", "3260", "1"}), KOVA_STATUS_SUCCESS);
    // Unlike the append, this ignores case, and it changes each match, so both the "A" and the "a"
    // record get the value. Fields count from 0: "third" is field 3, field 4 is filled in blank,
    // and x becomes field 5.
    EXPECT_EQ(set_record_field(file, {"a", "3260", ""}, 5, "x"), KOVA_STATUS_SUCCESS);

    EXPECT_THAT(host.files.lines(file.path),
                ElementsAre("a,3260,12,second", "A,3260,,third,,x", "a,32601,1,fourth", "a,3260,,other case,,x"));
}

TEST_F(RecordStore, TakesLinesOfFullLengthAndPassesUnreadableOnesOn)
{
    // The four characters of "key," and the filling make exactly max_length.
    const std::string longest = "key," + std::string(RecordLine::max_length - 4, 'x');
    // One line is a character too long and the other holds a NUL. The explicit length of 10 is
    // needed because a string built from a plain literal would end at that NUL. Both lines start
    // with the key searched for, so find must pass over them, and a rewrite must copy them
    // unchanged.
    const std::string unreadable = longest + "y\n" + std::string("key,\0,nul\n", 10);
    host.files.write(file.path, unreadable + longest + "\ngone\n");

    EXPECT_EQ(Records::read(file)->find({"key"})->text().view(), longest);
    EXPECT_EQ(remove_records(file, {"gone"}), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(content(), unreadable + longest + "\n");
}

TEST_F(RecordStore, ALineEndsInALineFeedOrInACarriageReturnAndALineFeed)
{
    // The last line ends in a carriage return without a line feed, and that must not become part
    // of the value "3" either.
    host.files.write(file.path, "a,1\r\nb,2\nc,3\r");
    const std::optional<Records> records = Records::read(file);
    for (const auto& [key, value] : {std::pair{"a", "1"}, {"b", "2"}, {"c", "3"}})
        EXPECT_STREQ((*records->find({key}))[1], value) << key;
    EXPECT_FALSE(records->has_empty_line());

    host.files.write(file.path, "a,1\r\n\r\nb,2\r\n");
    EXPECT_TRUE(Records::read(file)->has_empty_line());
}

TEST_F(RecordStore, AKeyIsComparedFieldByFieldAndOnlyAMatchIsTaken)
{
    host.files.write(kova_log_path, "");
    open_log();
    const int level = std::exchange(kova_debug_level, log_debug);
    const std::string line = "a,b,c,hidden";

    // The starting text shows whether a mismatch touches the output record.
    RecordLine record{"prepared"};
    const bool mismatch = KOVA_get_iscsi_data_from_file(line, {"A", "x", "c"}, record);
    const std::string after_mismatch = record.text().c_str();
    const bool match = KOVA_get_iscsi_data_from_file(line, {"A", "B"}, record);
    // The level is put back and the log closed before the first expectation, so a failed check
    // cannot leave them changed.
    kova_debug_level = level;
    close_log();

    EXPECT_FALSE(mismatch);
    EXPECT_EQ(after_mismatch, "prepared");
    EXPECT_TRUE(match);
    EXPECT_EQ(record.text().view(), line);

    std::vector<std::string> compared;
    std::istringstream log(host.library_log());
    for (std::string entry; std::getline(log, entry);)
        compared.push_back(entry.substr(entry.find(":loginopts_prop") + 1));
    // The first key stops at x against b, so its third field is never compared. The field "hidden"
    // is outside both keys and must not show up in the log.
    EXPECT_THAT(compared, ElementsAre("loginopts_prop[0] = A, login_options_props[0] = a",
                                      "loginopts_prop[1] = x, login_options_props[1] = b",
                                      "loginopts_prop[0] = A, login_options_props[0] = a",
                                      "loginopts_prop[1] = B, login_options_props[1] = b"));
}

TEST_F(RecordStore, RefusesWhatWouldBreakALine)
{
    host.files.write(file.path, "key,old\n");
    // The last text is one character too long: "new," or "key," takes four, and four plus
    // max_length - 3 is max_length + 1.
    for (const std::string& text :
         {std::string("a,b"), std::string("a\nb"), std::string("a\r"), std::string(RecordLine::max_length - 3, 'x')}) {
        EXPECT_EQ(append_record(file, {"new", text}), KOVA_STATUS_FAILURE);
        // With one key field the record "key" already exists. The text must be checked before the
        // search, or the call would report success for a duplicate.
        EXPECT_EQ(append_record(file, {"key", text}, 1), KOVA_STATUS_FAILURE) << "as a duplicate";
        EXPECT_EQ(set_record_field(file, {"key"}, 1, text), KOVA_STATUS_FAILURE);

        // What is left of a spoilt key must not match everything that starts like it.
        remove_records(file, {"key", text});
        EXPECT_EQ(content(), "key,old\n");
    }
}

TEST_F(RecordStore, FilesHaveTheirModeFromCreation)
{
    // The two masks pull in opposite directions: 0077 would take the read bits from the 0644 of
    // the profile file, and 0 would let a too generous creation mode through.
    const mode_t mask = umask(0077);
    EXPECT_EQ(append_record(profile_file, {"a"}), KOVA_STATUS_SUCCESS);
    umask(0);
    // A leftover with mode 0666 must not pass its mode on to the new content.
    host.files.write(file.temporary_path, "left behind", 0666);
    mode_t mode_before_first_byte = 0;
    // The callback runs as the fault strikes the first write, so it sees the mode before any
    // record is in the file. That append fails, and the next one succeeds.
    host.user().inject({.calls = user::file_write, .subject = "temp_tgt", .first = [&] {
                            mode_before_first_byte = host.files.mode(file.temporary_path);
                        }});
    EXPECT_EQ(append_record(file, {"a"}), KOVA_STATUS_FAILURE);
    EXPECT_EQ(append_record(file, {"a"}), KOVA_STATUS_SUCCESS);
    umask(mask);

    EXPECT_EQ(mode_before_first_byte, 0600);
    EXPECT_EQ(host.files.mode(file.path), 0600);
    EXPECT_EQ(host.files.mode(profile_file.path), 0644);
}

TEST_F(RecordStore, AnyFailureLeavesTheOldFile)
{
    const std::string before = "one,1\ntwo,2\n";
    const std::pair<KOVA_status_t (*)(), std::string> changes[] = {
        {[] {
             return append_record(file, {"three", "3"}, 1);
         },
         before + "three,3\n"},
        {[] { return remove_records(file, {"one"}); }, "two,2\n"},
    };
    for (const auto& [change, after] : changes) {
        for (const user::Calls call : {user::allocation, user::file_open, user::file_lock, user::file_read,
                                       user::file_write, user::file_sync, user::file_close, user::file_rename}) {
            int refused = 0;
            // Each round lets one more call of this kind pass before the fault strikes. The loop
            // ends with the first round in which none struck, so each such call of the change has
            // failed once by then. Starting struck at 1 only lets the loop begin.
            for (int skip = 0, struck = 1; struck != 0; ++skip) {
                host.files.write(file.path, before);
                host.user().inject({.calls = call, .skip = skip, .error = ENOSPC});
                const bool changed = change() == KOVA_STATUS_SUCCESS;
                struck = host.user().faults_struck();
                host.user().clear_faults();

                // A struck call need not fail the change. What counts is that the result and the
                // content agree, and that each kind of call makes the change fail at least once.
                refused += !changed;
                EXPECT_EQ(content(), changed ? after : before) << "call " << call << " after " << skip;
                EXPECT_FALSE(host.files.exists(file.temporary_path));
            }
            EXPECT_GT(refused, 0) << "call " << call;
        }
    }
}

// Each change adds a record and then rewrites it. The process ends with 0 when all were acknowledged.
bool write_records(const std::string& name, int changes, bool killed_in_next_rewrite)
{
    for (int change = 0; change < changes; ++change) {
        // The key has two fields, so "done" goes into field 2 and the finished record reads, for
        // example, "victim,0,done".
        const RecordLine key{name, std::to_string(change)};
        if (append_record(file, key, key.size()) || set_record_field(file, key, key.size(), "done"))
            return false;
    }
    if (killed_in_next_rewrite) {
        // At the rename the new content is already written but not yet in place, so this removal
        // must have no effect.
        die_at({.calls = user::file_rename});
        remove_records(file, {name});
    }
    return true;
}

// A change with steps outside the file holds its lock throughout, and the updates within it keep it.
TEST_F(RecordStore, AHeldLockLastsThroughEveryUpdateWithinIt)
{
    const std::string lock = std::string(file.path) + ".lock";
    {
        const RecordLock held(file);
        ASSERT_TRUE(held.locked());
        EXPECT_TRUE(host.files.is_locked(lock));
        {
            // The inner lock joins the one already held, and its end must not release the outer
            // one.
            const RecordLock again(file);
            EXPECT_TRUE(again.locked());
        }
        EXPECT_EQ(append_record(file, {"first"}), KOVA_STATUS_SUCCESS);
        EXPECT_TRUE(host.files.is_locked(lock));
        EXPECT_EQ(remove_records(file, {"first"}), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(append_record(file, {"second"}), KOVA_STATUS_SUCCESS);
        EXPECT_TRUE(host.files.is_locked(lock));
        EXPECT_TRUE(RecordLock::is_held(file));
    }
    EXPECT_FALSE(RecordLock::is_held(file));
    EXPECT_FALSE(host.files.is_locked(lock));
    EXPECT_THAT(host.files.lines(file.path), ElementsAre("second"));
}

TEST_F(RecordStore, TwoProcessesLoseNothingThoughOneIsKilled)
{
    constexpr int victim_changes = 15;
    constexpr int survivor_changes = 40;
    Child victim(host, [] { return write_records("victim", victim_changes, true); });
    Child survivor(host, [] { return write_records("survivor", survivor_changes, false); });

    // The killed process must not leave a lock behind that blocks the survivor or the append
    // below.
    EXPECT_EQ(victim.wait(), -1);
    EXPECT_EQ(survivor.wait(), 0);
    EXPECT_EQ(append_record(file, {"later"}), KOVA_STATUS_SUCCESS);

    std::vector<std::string> acknowledged{"later"};
    for (const auto& [name, changes] : {std::pair{"victim,", victim_changes}, {"survivor,", survivor_changes}})
        for (int change = 0; change < changes; ++change)
            acknowledged.push_back(name + std::to_string(change) + ",done");
    // The order depends on how the processes interleave, but the count does not: 15 and 40 records
    // and the later one make 56 lines.
    EXPECT_THAT(host.files.lines(file.path), UnorderedElementsAreArray(acknowledged));
}

} // namespace
