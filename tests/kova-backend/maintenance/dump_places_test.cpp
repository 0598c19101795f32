// Where a dump may be saved: never over the library's own files, and over a caller's file only once it is whole.
#include "sim/firmware/trace_log.h"
#include "tests/kova-backend/maintenance/saved_files.h"
#include "tests/support/iscsi.h"

#include <gmock/gmock.h>

namespace {

using testing::IsEmpty;

struct DumpCommand {
    const char* command;
    const char* file_parameter;
    Parameters more;
};

const DumpCommand dumps[] = {
    {"Tidewell0/RetrieveVeltrixPCIDump", "PCIDumpFileName", {}},
    {"Tidewell0/RetrieveVeltrixCoreDump", "CoreDumpFileName", {}},
    {"Tidewell0/RetrieveFwCliData", "CliOutputFileName", {{"FWCliString", "version"}}},
    {"Tidewell0/FATData/RetrieveFATData", "FATFileName", {}},
    {"Tidewell0/ExtFATData/RetrieveARMLog", "ARMLogFileName", {{"SnapshotMode", "RAM"}}},
};

const std::string caller_file = "/scratch/saved/dump.out";
constexpr char refusal[] =
    "The given file lies where the library keeps its own files. Please provide another file name or path name.";

// A host whose first initiator port is logged in to a target, which its records hold.
class DumpPlace : public testing::TestWithParam<ChipKind> {
protected:
    DumpPlace() : host(board(GetParam())), library(served(host))
    {
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(library.run(target0 + "/Login"), ok());
        host.firmware().topic<sim::TraceLog>().ram_records = sim::TraceLog::make_records(1, 3);
        records = host.files.read(target_file_path);
    }

    Result dump(const DumpCommand& dump, const std::string& path) const
    {
        Parameters parameters = dump.more;
        parameters.emplace_back(dump.file_parameter, path);
        return library.run(dump.command, parameters);
    }

    void expect_logins_kept()
    {
        EXPECT_EQ(host.files.read(target_file_path), records);
        library.restart();
        EXPECT_EQ(host.files.read(target_file_path), records);
        EXPECT_EQ(library.get(target0 + "/TargetISCSIName"), disk_name);
        EXPECT_EQ(library.get(target0 + "/Session0/SessionStatus"), "Open");
    }

    Host host;
    Library library;
    std::string records;

private:
    static Host& served(Host& host)
    {
        serve_target(host);
        host.files.write("/tmp/another.txt", "");
        host.files.link("/scratch/records", "config/NVQ/kova");
        return host;
    }
};

INSTANTIATE_TEST_SUITE_P(, DumpPlace,
                         testing::Values(ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale),
                         [](const auto& chip) { return std::string(sim::name_of(chip.param)); });

TEST_P(DumpPlace, NeverTakesTheLibrarysFiles)
{
    const std::string log = host.files.read("/var/log/NVQ/kova/kova2d.log");
    const std::vector<std::string> kept = host.files.list("/scratch/config/NVQ/kova");
    const std::string places[] = {
        target_file_path,
        "/scratch/config/NVQ/kova/../kova/savetgt.txt",
        "/scratch//config/NVQ/kova/savetgt.txt",
        "/scratch/records/savetgt.txt",
        "/scratch/config/NVQ/kova",
        "/scratch/Norvane/savetgt.txt",
        "/var/log/NVQ/kova/kova2d.log",
        "/tmp/kova_lock_init.txt",
        "/tmp/KOVA_ASIC_0001.txt",
    };
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        const bool offered = static_cast<bool>(dump(command, caller_file));
        for (const std::string& place : places) {
            const Result refused = dump(command, place);
            EXPECT_EQ(refused.status, KOVA_STATUS_FAILURE) << place;
            if (offered) {
                EXPECT_EQ(refused.message, refusal) << place;
            }
        }
    }
    EXPECT_TRUE(host.files.read("/var/log/NVQ/kova/kova2d.log").starts_with(log));
    EXPECT_FALSE(host.files.exists("/tmp/kova_lock_init.txt"));
    EXPECT_THAT(host.files.list("/tmp"), testing::ElementsAre("another.txt"));
    EXPECT_EQ(host.files.list("/scratch/config/NVQ/kova"), kept);
    expect_logins_kept();
}

TEST_P(DumpPlace, ReplacesACallersFileOnlyWhenWhole)
{
    for (const DumpCommand& command : dumps) {
        SCOPED_TRACE(command.command);
        for (const std::string& path : {caller_file, std::string("/tmp/kova_dump.bin")}) {
            host.files.write(path, "earlier");
            fill_disk(user::file_write, path);
            EXPECT_EQ(dump(command, path).status, KOVA_STATUS_FAILURE);
            Host::user().clear_faults();
            EXPECT_EQ(host.files.read(path), "earlier");
            EXPECT_THAT(left_beside(host, path), IsEmpty());

            if (dump(command, path)) {
                const std::string saved = host.files.read(path);
                EXPECT_NE(saved, "earlier");
                EXPECT_EQ(saved.starts_with("earlier"),
                          GetParam() == ChipKind::korrin && std::string(command.file_parameter) == "FATFileName");
            }
            EXPECT_THAT(left_beside(host, path), IsEmpty());
        }
    }
    expect_logins_kept();
}

// The copy that a Korrin's failure log is added to is that of the file itself, never of what a link names.
TEST(KorrinFatLogPlace, IsRefusedWhereALinkStands)
{
    Host host{board(ChipKind::korrin)};
    const Library library{host};
    host.files.write("/scratch/config/NVQ/kova/secret.txt", "kept");
    host.files.link(caller_file, "../config/NVQ/kova/secret.txt");

    EXPECT_EQ(library.run("Tidewell0/FATData/RetrieveFATData", {{"FATFileName", caller_file}}),
              failure(KOVA_STATUS_INVALID_FAT_FILE));
    EXPECT_EQ(host.files.read(caller_file), "kept");
    EXPECT_THAT(left_beside(host, caller_file), IsEmpty());
}

} // namespace
