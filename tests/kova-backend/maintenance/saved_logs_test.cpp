// The logs that are saved to files: failure analysis (FAT) and the ARM firmware's trace.
#include "sim/firmware/failure_log.h"
#include "sim/firmware/objects.h"
#include "sim/firmware/pattern.h"
#include "sim/firmware/trace_log.h"
#include "tests/kova-backend/maintenance/saved_files.h"

#include <filesystem>

namespace {

const std::string log_path = "/scratch/saved.log";
const std::string table_path = "/arm_string_table.bin";
const std::string fat_valid = "Tidewell0/FATData/FATDataValid";

Result retrieve_fat(const Library& library, const std::string& adapter = "Tidewell0")
{
    return library.run(adapter + "/FATData/RetrieveFATData", {{"FATFileName", log_path}});
}

Result retrieve_arm_log(const Library& library, const std::string& mode)
{
    return library.run("Tidewell0/ExtFATData/RetrieveARMLog", {{"ARMLogFileName", log_path}, {"SnapshotMode", mode}});
}

sim::Bytes& dump_object(sim::Firmware& firmware)
{
    return firmware.topic<sim::Objects>().contents.at("/dbg/dump.bin");
}

SUITE_ON_CHIPS(FatLog, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(FatLog, IsSavedFromItsFifthByteUntilItIsCleared)
{
    Host host{board(GetParam())};
    const Library library{host};
    host.files.write(log_path, "an earlier log");

    EXPECT_EQ(library.get(fat_valid), "Yes");
    ASSERT_EQ(retrieve_fat(library), ok());
    EXPECT_TRUE(host.files.read(log_path) == as_text(host.firmware().topic<sim::FailureLog>().contents).substr(4));

    host.files.remove(log_path);
    ASSERT_EQ(library.run("Tidewell0/FATData/ClearFATData"), ok());
    EXPECT_EQ(library.get(fat_valid), "No");
    EXPECT_EQ(retrieve_fat(library), ok(KOVA_STATUS_NO_FAT_DATA));
    EXPECT_FALSE(host.files.exists(log_path));

    host.firmware().topic<sim::FailureLog>().contents = {1, 2, 3};
    EXPECT_EQ(retrieve_fat(library), ok());
    EXPECT_EQ(host.files.read(log_path), "");
}

TEST(FatLogs, FailedCommandWritesNoFile)
{
    Host host{board(ChipKind::orvale).nic_only()};
    const Library library{host};

    // Two queries of the size, and then two chunks, which pass their own status on.
    for (const int passing : {0, 1, 2, 3}) {
        host.firmware().inject({.opcode = op::common::manage_fat, .skip = passing, .status = sim::not_supported});
        EXPECT_EQ(retrieve_fat(library),
                  (Result{passing < 2 ? KOVA_STATUS_FAILURE : KOVA_STATUS_NOT_SUPPORTED, KOVA_STATUS_FAT_DATA}));
        EXPECT_FALSE(host.files.exists(log_path));
    }
    host.firmware().fail(op::common::manage_fat, sim::not_supported);
    EXPECT_EQ(library.run("Tidewell0/FATData/ClearFATData"), failure(KOVA_STATUS_FAT_DATA));
}

TEST(FatLogs, FullDiskIsReported)
{
    for (const ChipKind chip : {ChipKind::tidewell3, ChipKind::korrin}) {
        Host host{board(chip)};
        const Library library{host};
        for (const uint32_t calls : {user::file_open, user::file_write, user::file_close}) {
            fill_disk(calls, log_path);
            EXPECT_EQ(retrieve_fat(library), failure(KOVA_STATUS_INVALID_FAT_FILE));
        }
    }
}

// The Korrin's iSCSI function has the row in its port table that the other adapter has in the NIC table.
TEST(FatLogs, KorrinAppendsItsOwnDumpObject)
{
    Host host{{board(ChipKind::korrin).nic_only(), board(ChipKind::korrin)}};
    const Library library{host};
    dump_object(host.firmware(1)) = sim::pattern_bytes(1, 70001);
    host.files.write(log_path, "earlier");

    ASSERT_EQ(retrieve_fat(library), ok());
    EXPECT_TRUE(host.files.read(log_path) == "earlier" + as_text(dump_object(host.firmware(1))));
}

TEST(FatLogs, KorrinTakesShortAndLongAnswersButNoEmptyOne)
{
    constexpr size_t answer_length = 0;
    constexpr int length_queries = 2;
    Host host{board(ChipKind::korrin)};
    const Library library{host};

    for (const uint32_t claimed : {100u, UINT32_MAX}) {
        falsify_answer(host, op::common::read_object, answer_length, claimed, length_queries);
        EXPECT_EQ(retrieve_fat(library), ok());
        EXPECT_TRUE(host.files.read(log_path) == as_text(dump_object(host.firmware())));
        host.files.remove(log_path);
    }
    falsify_answer(host, op::common::read_object, answer_length, 0, length_queries);
    EXPECT_EQ(retrieve_fat(library), failure(KOVA_STATUS_NO_DATA_AVAILABLE));
    host.firmware().inject({.opcode = op::common::read_object, .skip = length_queries, .status = sim::illegal_field});
    EXPECT_EQ(retrieve_fat(library), failure(KOVA_STATUS_FAT_DATA));

    dump_object(host.firmware()).clear();
    EXPECT_EQ(retrieve_fat(library), ok(KOVA_STATUS_NO_FAT_DATA));
}

SUITE_ON_CHIPS(ArmLog, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(ArmLog, IsTheStringTableAndThenEveryRecordInOrder)
{
    Host host{board(GetParam())};
    const Library library{host};
    auto& trace = host.firmware().topic<sim::TraceLog>();
    trace.string_table = sim::pattern_bytes(1, 128000);
    trace.ram_records = sim::TraceLog::make_records(2, 2 * 998 + 5);
    trace.flash_records = sim::TraceLog::make_records(3, 998 + 1);

    for (const std::string mode : {"RAM", "DDR", "FLASH"}) {
        ASSERT_EQ(retrieve_arm_log(library, mode), ok());
        EXPECT_TRUE(host.files.read(log_path) ==
                    as_text(trace.string_table) + as_text(mode == "FLASH" ? trace.flash_records : trace.ram_records));
        EXPECT_FALSE(host.files.exists(table_path));
    }
    EXPECT_EQ(host.firmware().received(op::common::configure_ext_fat_snapshot).size(), 2u);
}

TEST(ArmLogs, EachFailureHasItsStatusAndLeavesNoTemporaryFile)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    const auto expect_failure = [&](const char* mode, KOVA_status_t status) {
        EXPECT_EQ(retrieve_arm_log(library, mode), failure(status)) << mode;
        EXPECT_FALSE(host.files.exists(table_path));
    };

    const std::tuple<Opcode, const char*, KOVA_status_t> refusals[] = {
        {op::common::read_ext_fat_string_table, "RAM", KOVA_STATUS_READ_STRING_TABLE},
        {op::common::read_ext_fat_string_table, "FLASH", KOVA_STATUS_INVALID_FILE_PATH_NAME},
        {op::common::configure_ext_fat_snapshot, "RAM", KOVA_STATUS_EXTFAT_CONFIGURE_SNAPSHOT},
        {op::common::retrieve_ext_fat_snapshot, "RAM", KOVA_STATUS_RETRIEVE_EXTFAT_DATA},
        {op::common::retrieve_ext_fat_snapshot, "FLASH", KOVA_STATUS_RETRIEVE_EXTFAT_DATA},
    };
    for (const auto& [opcode, mode, status] : refusals) {
        host.firmware().fail(opcode, sim::illegal_field);
        expect_failure(mode, status);
    }

    for (const uint32_t calls : full_disk_calls) {
        fill_disk(calls, log_path);
        expect_failure("RAM", KOVA_STATUS_INVALID_FILE_PATH_NAME);
    }
    Host::user().clear_faults();

    // A table that cannot be held is no table.
    host.firmware().inject({.opcode = op::common::read_ext_fat_string_table,
                            .tamper = [](sim::Command&) { Host::user().inject({.calls = user::allocation}); }});
    expect_failure("RAM", KOVA_STATUS_INSUFFICIENT_MEMORY);

    auto& trace = host.firmware().topic<sim::TraceLog>();
    trace.ram_records.clear();
    trace.flash_records = sim::TraceLog::make_records(1, 1);
    expect_failure("RAM", KOVA_STATUS_NO_EXTFAT_DATA);
    expect_failure("FLASH", KOVA_STATUS_NO_EXTFAT_DATA);
}

// The string table is held by the library alone while the log is written: no name is the table's, not even the one
// that it once had in the current folder, and nothing that stands there is touched.
TEST(ArmLogs, TheStringTableHasNoFileOfItsOwn)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    auto& trace = host.firmware().topic<sim::TraceLog>();
    const std::string saved = as_text(trace.string_table) + as_text(trace.ram_records);
    for (const std::string& path : {table_path, table_path.substr(1)}) {
        EXPECT_EQ(
            library.run("Tidewell0/ExtFATData/RetrieveARMLog", {{"ARMLogFileName", path}, {"SnapshotMode", "RAM"}}),
            ok());
        EXPECT_TRUE(host.files.read(table_path) == saved) << path;
        host.files.remove(table_path);
    }

    host.files.write("/scratch/kept.txt", "kept");
    host.files.link(table_path, "/scratch/kept.txt");
    ASSERT_EQ(retrieve_arm_log(library, "RAM"), ok());
    EXPECT_TRUE(host.files.read(log_path) == saved);
    EXPECT_EQ(host.files.read("/scratch/kept.txt"), "kept");
    EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + table_path));
}

TEST(ArmLogs, CountsThatExceedTheAnswerAreCutToIt)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    falsify_answer(host, op::common::read_ext_fat_string_table, 0, UINT32_MAX);
    falsify_answer(host, op::common::retrieve_ext_fat_snapshot, 0, UINT32_MAX);

    ASSERT_EQ(retrieve_arm_log(library, "RAM"), ok());
    EXPECT_EQ(host.files.read(log_path).size(), 62992u + 998 * 64);
}

} // namespace
