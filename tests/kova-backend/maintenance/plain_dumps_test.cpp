// The dump of the whole flash, and the firmware's answer to a command line.
#include "sim/firmware/flash.h"
#include "sim/firmware/pattern.h"
#include "tests/kova-backend/maintenance/saved_files.h"

#include <gmock/gmock.h>

namespace {

const std::string dump_path = "/scratch/dump.bin";

Result dump_flash(const Library& library)
{
    return library.run("Tidewell0/RetrieveVeltrixPCIDump", {{"PCIDumpFileName", dump_path}});
}

Result run_command_line(const Library& library, const std::string& line)
{
    return library.run("Tidewell0/RetrieveFwCliData", {{"CliOutputFileName", dump_path}, {"FWCliString", line}});
}

SUITE_ON_EVERY_CHIP(FlashDump);

TEST_P(FlashDump, EqualsTheFlash)
{
    Host host{board(GetParam())};
    host.firmware().set_recording(false);
    auto& flash = host.firmware().topic<sim::Flash>();
    flash.write(0, sim::pattern_bytes(1, 200000));
    flash.write(flash_size - 80000, sim::pattern_bytes(2, 80000));

    ASSERT_EQ(dump_flash(Library{host}), ok());
    EXPECT_TRUE(host.files.read(dump_path) == as_text(flash.read(0, 0x1000000)));
}

TEST(FlashDumps, FailOnAFailedChunkAndOnAFullDisk)
{
    Host host{board(ChipKind::orvale)};
    host.firmware().set_recording(false);
    const Library library{host};

    host.files.write(dump_path, "an earlier dump");
    host.firmware().inject({.opcode = op::common::read_flash, .skip = 2, .status = sim::not_supported});
    EXPECT_EQ(dump_flash(library).status, KOVA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(host.files.read(dump_path), "an earlier dump");

    for (const uint32_t calls : full_disk_calls) {
        fill_disk(calls, dump_path);
        EXPECT_EQ(dump_flash(library), failure(KOVA_STATUS_INVALID_FILE_PATH_NAME));
        EXPECT_EQ(host.files.read(dump_path), "an earlier dump");
        EXPECT_THAT(left_beside(host, dump_path), testing::IsEmpty());
    }
}

SUITE_ON_EVERY_CHIP(CommandLineDump);

TEST_P(CommandLineDump, IsTheFirmwaresAnswerThroughEitherDriver)
{
    for (const sim::Board& adapter : {board(GetParam()), board(GetParam()).nic_only()}) {
        Host host{adapter};
        const bool offered = GetParam() != ChipKind::korrin;
        const Result answered = run_command_line(Library{host}, "version");
        EXPECT_EQ(answered, offered ? ok() : failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN));
        EXPECT_EQ(answered.message, offered ? "" : "This operation is not supported on this controller.");
        EXPECT_EQ(host.files.read(dump_path),
                  offered ? adapter.model + " firmware " + adapter.firmware_version + "\n" : "");
    }
}

TEST(CommandLineDumps, ReportEachFailureAndNeverOverrunTheAnswer)
{
    constexpr size_t answer_status = 0, answer_length = 4;
    Host host{board(ChipKind::tidewell3)};
    const Library library{host};

    falsify_answer(host, op::low_level::get_coredump_segment, answer_length, UINT32_MAX);
    EXPECT_EQ(run_command_line(library, "functions"), ok());
    EXPECT_EQ(host.files.read(dump_path).size(), 64000u);

    EXPECT_EQ(run_command_line(library, "versio"), failure(KOVA_STATUS_INVALID_FWCLISTRING));
    falsify_answer(host, op::low_level::get_coredump_segment, answer_status, 1);
    EXPECT_EQ(run_command_line(library, "version"), failure(KOVA_STATUS_GET_SEGMENT_FAILED));
    host.firmware().fail(op::low_level::get_coredump_segment, sim::illegal_field);
    EXPECT_EQ(run_command_line(library, "version"), failure(KOVA_STATUS_GET_SEGMENT_FAILED));
    EXPECT_EQ(host.files.read(dump_path).size(), 64000u);

    fill_disk(user::file_write, dump_path);
    EXPECT_EQ(run_command_line(library, "version"), failure(KOVA_STATUS_INVALID_FILE_PATH_NAME));
    EXPECT_EQ(host.files.read(dump_path).size(), 64000u);
    EXPECT_THAT(left_beside(host, dump_path), testing::IsEmpty());
}

TEST(CommandLineDumps, AVirtualFunctionLeavesAnEarlierFileAlone)
{
    sim::Board passed_through = board(ChipKind::orvale).nic_only();
    passed_through.seen_from_guest = true;
    Host host{passed_through};
    host.files.write(dump_path, "an earlier answer");

    EXPECT_EQ(run_command_line(Library{host}, "version"), failure());
    EXPECT_EQ(host.files.read(dump_path), "an earlier answer");
}

} // namespace
