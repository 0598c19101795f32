// The target record file: the check of the record files at start-up, the refresh of the model from it, and two
// processes that share it.
#include "kova-backend/backend/common/record_store.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "sim/firmware/management_service.h"
#include "tests/kova-backend/iscsi/initiator.h"
#include "tests/support/full_disk.h"
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;
using testing::UnorderedElementsAreArray;

// Starts the library on a simulated host and compares the places where a target can show: the
// record files, the firmware's persistent logins and the library's model. The first tests plant
// damaged or odd files before a start and look at what the start keeps, sets aside and logs. The
// later ones let forked processes share the files, and in many cases the firmware too, and kill,
// stop or pause them at chosen calls. A usual path is to prepare files or firmware, run a change,
// read all places back, and restart the library to see whether it comes to the same state from
// what was stored.
constexpr size_t name_field = 3;
// Positions count from zero over the comma-separated line: the three adapter names are 0 to 2, the
// target's name 3, its address 4, the port 5 and the qualifier 6. A line with an empty qualifier
// stands for a portal of the target, one with a qualifier for a session on it.
constexpr size_t qualifier_field = 6;

const std::string refresh_targets = logical_hba + "/Discovery/RefreshAvailableTargets";

// Gives one whole line of the target file, 22 fields and a line feed. With the qualifier left
// empty it is the line of a target's portal; with "3" it is the record of the session with that
// qualifier. The type lands in field 17, after the five CHAP fields 12 to 16.
std::string record(const std::string& name, const std::string& address, const std::string& qualifier = "",
                   const std::string& type = "Static")
{
    return "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0," + name + "," + address + ",3260," + qualifier +
           ",iqn.2020-01.com.example:host,Yes,Yes,None,None,None,,,,," + type + ",,,,True\n";
}

struct TargetRecords : testing::Test {
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
};

// The three record files, each with two sound lines whose CHAP settings the model shows after a start.
struct RecordFileCase {
    std::string path;
    std::string first;
    std::string second;
    std::string shown; // a property that comes from the first line
    // A path that exists only if the second line was kept too. It is empty for the initiator
    // options, whose second line belongs to another adapter, Tidewell1, so there the second line
    // is checked in the file alone.
    std::string shown_second;
};

// Builds the cases anew at each call, so a test may change its copy. The order counts: other tests
// take the target file by index 0 and the initiator options by index 2. The CHAP name "array" is
// what the shown property must give, and the secret "hidden-of-array" is a text that can be
// searched for in the log.
std::vector<RecordFileCase> record_file_cases()
{
    const std::string key = "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,";
    const std::string chap = "One-Way CHAP,,,array,hidden-of-array,";
    const std::string portal = "02-00-00-00-00-01,Yes,Yes,None,None," + chap + "Required,,\n";
    const std::string target_chap = ",iqn.2020-01.com.example:host,Yes,Yes,None,None," + chap;
    const std::string discovery = logical_hba + "/Discovery/SendTargetPortal";
    return {
        {target_file_path, key + disk_name + "," + disk_address + ",3260," + target_chap + "Static,Required,,,True\n",
         key + "iqn.2020-01.com.example:second,192.0.2.11,3260," + target_chap + "Static,,,,True\n",
         target0 + "/TargetLoginOptions/Authentication/TargetCHAPName", logical_hba + "/Target1/TargetISCSIName"},
        {"/scratch/config/NVQ/kova/savestp.txt", key + "192.0.2.20,3260," + portal, key + "192.0.2.21,3260," + portal,
         discovery + "0/SendTargetPortalLoginOptions/Authentication/TargetCHAPName", discovery + "1/IPAddress"},
        {"/scratch/config/NVQ/kova/intr_logopts.txt", key + "No,Yes,None,None," + chap + "Required,,\n",
         "Tidewell1,iSCSIPhysicalHBA0,LogicalHBA0,Yes,Yes,None,None," + chap + ",,\n",
         logical_hba + "/InitiatorLoginOptions/Authentication/TargetCHAPName", ""},
    };
}

// Holds a host but no library. The record files are checked at a start, so each test has to plant
// its files first and make its Library afterwards.
struct DamagedRecords : TargetRecords {
    DamagedRecords()
    {
        // Another tool's configuration would have the initiator's records dropped.
        host.firmware().topic<sim::ManagementService>().signature.config_change_source = 3;
        // Set before any start, because the tests read from the log which file was found damaged
        // and where its lines went.
        host.set_library_log_level(3);
    }

    // Turns a path of the simulated host into the path on the machine that runs the test, for the
    // system calls made here directly, such as truncate, mkfifo and open.
    std::string real(const std::string& path) const { return host.files.root() + path; }

    // Without the defaults that a start records for the second function.
    std::string recorded(const std::string& path) const
    {
        std::string content;
        for (const std::string& line : host.files.lines(path))
            if (!line.starts_with("Tidewell0,iSCSIPhysicalHBA1,"))
                content += line + "\n";
        return content;
    }

    // Puts all three files back to two sound lines each and removes the log, so that a round in a
    // loop sees neither the files nor the messages of the round before it.
    void write_sound_files() const
    {
        for (const RecordFileCase& file : record_file_cases())
            host.files.write(file.path, file.first + file.second, 0600);
        host.files.remove(log_path);
    }

    static constexpr char log_path[] = "/var/log/NVQ/kova/kova2d.log";
};

// Three files with seven kinds of damage make 21 starts on one host. Each round damages one file
// and checks that both sound lines stay, that the damaged text goes to the end of the side file,
// and that the other two files are left as they were.
TEST_F(DamagedRecords, ADamagedLineCostsOnlyItselfAndIsKeptBeside)
{
    for (const RecordFileCase& file : record_file_cases()) {
        std::string line = file.first;
        // Takes off the line feed, so that a damage can be added to the end of the line or cut
        // from it and the line ended again.
        line.pop_back();
        // Each entry makes exactly one damaged line, which is the "(1)" expected in the log. The
        // missing field is made by cutting at the last comma: a line that ends in ",,,True" then
        // ends in ",," and has 21 fields in place of 22. The repeated line is sound by itself and
        // is damage only because the same line stands before it.
        const std::pair<const char*, std::string> damages[] = {
            {"an empty line", "\n"},
            {"a missing field", line.substr(0, line.rfind(',')) + "\n"},
            {"an extra field", line + ",extra\n"},
            {"a NUL", line + std::string(1, '\0') + "\n"},
            {"a last line cut in half", line.substr(0, line.size() / 2)},
            {"a repeated line", file.first},
            {"a field of 3,000 characters", line.substr(0, line.rfind(',') + 1) + std::string(3000, 'x') + "\n"},
        };
        for (const auto& [kind, damaged] : damages) {
            SCOPED_TRACE(file.path + " with " + kind);
            const std::string side = file.path + ".damaged";
            write_sound_files();
            // The line cut in half has no line feed. Put between the two sound lines it would run
            // into the second one and spoil it as well, so it goes to the end of the file, as a
            // write that broke off would leave it.
            const bool at_end = !damaged.ends_with('\n');
            host.files.write(file.path,
                             at_end ? file.first + file.second + damaged : file.first + damaged + file.second, 0600);
            // The side file exists beforehand with other content and with mode 0644. The checks
            // below thus show that damage is appended and not written over, and that the mode is
            // narrowed to 0600 even for a file that was there already.
            host.files.write(side, "earlier damage\n", 0644);

            const Library library{host};
            ASSERT_EQ(recorded(file.path), file.first + file.second);
            EXPECT_EQ(library.get(file.shown), "array");
            if (!file.shown_second.empty()) {
                EXPECT_TRUE(library.has(file.shown_second));
            }
            // A cut line gets a line feed in the side file, so that damage added later starts on a
            // line of its own.
            EXPECT_EQ(host.files.read(side), "earlier damage\n" + damaged + (at_end ? "\n" : ""));
            EXPECT_EQ(host.files.mode(side), 0600);
            for (const RecordFileCase& other : record_file_cases()) {
                if (other.path != file.path) {
                    EXPECT_EQ(recorded(other.path), other.first + other.second);
                }
            }

            const std::string log = host.library_log();
            EXPECT_THAT(log, HasSubstr(file.path +
                                       " corrupted. So keeping its sound lines, and moving the damaged ones (1) to " +
                                       side));
            // The lines planted here carry the CHAP secret "hidden-of-array". A message that
            // quoted a damaged line would bring it into the log.
            EXPECT_THAT(log, testing::Not(HasSubstr("hidden-")));
            host.files.remove(side);
        }
    }
}

// name_of takes the value of a kind as an index into its list of names, so the two lists must keep
// the same order and a new kind needs its name at the same place.
enum class Planted { huge_file, just_too_large_file, fifo, link, folder };

struct PlantedInPlace : DamagedRecords, testing::WithParamInterface<Planted> {};

std::string name_of(const testing::TestParamInfo<Planted>& planted)
{
    constexpr const char* names[] = {"HugeFile", "JustTooLargeFile", "Fifo", "Link", "Folder"};
    return names[static_cast<int>(planted.param)];
}

INSTANTIATE_TEST_SUITE_P(, PlantedInPlace,
                         testing::Values(Planted::huge_file, Planted::just_too_large_file, Planted::fifo, Planted::link,
                                         Planted::folder),
                         name_of);

// None of these can be treated line by line. Opening a FIFO to read it can block until somebody
// writes, a link leads to a file that is not the library's, and a folder has no lines. So the
// thing itself must be moved aside, and the start must go on with an empty target file and the two
// other files as usual.
TEST_P(PlantedInPlace, IsSetAsideWholeAndANewFileIsWritten)
{
    const std::string elsewhere = "/elsewhere/secret";
    const std::string damaged = std::string(target_file_path) + ".damaged";
    const std::string path = real(target_file_path);
    write_sound_files();
    host.files.write(elsewhere, "not the library's\n", 0600);
    host.files.remove(target_file_path);
    switch (GetParam()) {
    // Truncating an empty file upwards makes it large without writing its content. The huge one
    // has 3 GiB, 3,221,225,472 bytes, which is more than a signed 32-bit size can hold; the other
    // is one byte over the limit, the smallest size that must be refused.
    case Planted::huge_file:
    case Planted::just_too_large_file:
        host.files.write(target_file_path, "", 0644);
        ASSERT_EQ(
            truncate(path.c_str(), static_cast<off_t>(GetParam() == Planted::huge_file ? uint64_t{3} << 30
                                                                                       : max_record_file_size + 1)),
            0);
        break;
    case Planted::fifo:
        ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        break;
    case Planted::link:
        ASSERT_EQ(symlink(real(elsewhere).c_str(), path.c_str()), 0);
        break;
    case Planted::folder:
        // Writing a file below the path makes the path itself a folder, and one that is not empty,
        // which a plain removal of a folder would refuse.
        host.files.write(std::string(target_file_path) + "/inside", "x");
        break;
    }
    // Taken before the start, for comparison with what is set aside. symlink_status looks at the
    // link itself, where status would follow it and report a regular file.
    const std::filesystem::file_type type = std::filesystem::symlink_status(path).type();

    // What an earlier start set aside stays.
    host.files.write(damaged, "earlier damage\n", 0600);

    // The name with ".damaged" is taken by the earlier damage, so the planted thing has to go to
    // ".damaged.1". The target file then holds nothing, and target0 must not be in the model.
    Library library{host};
    EXPECT_FALSE(library.has(target0));
    ASSERT_EQ(std::filesystem::symlink_status(real(damaged + ".1")).type(), type);
    // The two regular files were planted with mode 0644. What is set aside may hold CHAP secrets,
    // so it must end up readable to its owner alone.
    if (type == std::filesystem::file_type::regular) {
        EXPECT_EQ(host.files.mode(damaged + ".1"), 0600);
    }
    EXPECT_EQ(host.files.read(damaged), "earlier damage\n");
    EXPECT_THAT(host.library_log(), HasSubstr(std::string(target_file_path) +
                                              " cannot be a record file. So moving it to " + damaged + ".1."));
    EXPECT_EQ(library.get(logical_hba + "/Discovery/SendTargetPortal0/IPAddress"), "192.0.2.20");

    // Shows that the place is free again for a regular file: the library records a new target
    // there and finds it after a restart. The link's old goal must still have its own content and
    // mode, so nothing was written through the link.
    ASSERT_EQ(add_target(library), ok());
    EXPECT_THAT(records_in(host), testing::Contains(testing::Contains(disk_name)));
    library.restart();
    EXPECT_TRUE(library.has(target0));
    EXPECT_EQ(host.files.read(elsewhere), "not the library's\n");
    EXPECT_EQ(host.files.mode(elsewhere), 0600);
}

// Damaged lines can be appended to a regular file, but here ".damaged" is a FIFO and ".damaged.1"
// a folder. The start must pass over both and write to ".damaged.2", where the one damaged line,
// an empty one, gives the content "\n". The FIFO must still be in its place afterwards.
TEST_F(DamagedRecords, DamagedLinesGoPastWhatWasSetAside)
{
    const RecordFileCase file = record_file_cases()[0];
    const std::string damaged = file.path + ".damaged";
    write_sound_files();
    host.files.write(file.path, file.first + "\n" + file.second, 0600);
    ASSERT_EQ(mkfifo(real(damaged).c_str(), 0600), 0);
    host.files.write(damaged + ".1/inside", "x");

    const Library library{host};
    EXPECT_EQ(host.files.read(file.path), file.first + file.second);
    EXPECT_EQ(host.files.read(damaged + ".2"), "\n");
    EXPECT_TRUE(std::filesystem::is_fifo(real(damaged)));
}

TEST_F(DamagedRecords, ALineMayEndInACarriageReturnAndALineFeed)
{
    // Puts a carriage return before each line feed. The search goes on at end + 2 because the
    // insertion moves the line feed to end + 1: in "a\nb\n" it is found at 1, the text becomes
    // "a\r\nb\n", and the next search starts at 3 and finds 4. Starting at end + 1 would find the
    // same line feed for ever.
    const auto crlf = [](std::string lines) {
        for (size_t end = lines.find('\n'); end != std::string::npos; end = lines.find('\n', end + 2))
            lines.insert(end, "\r");
        return lines;
    };
    write_sound_files();
    for (const RecordFileCase& file : record_file_cases())
        host.files.write(file.path, crlf(file.first + file.second), 0600);

    Library library{host};
    for (const RecordFileCase& file : record_file_cases()) {
        EXPECT_FALSE(host.files.exists(file.path + ".damaged")) << file.path;
        EXPECT_EQ(library.get(file.shown), "array");
    }
    // The initiator and portal lines end in an empty field. A carriage return that was not taken
    // off would become the value of that field, so the options that come from the end of the line
    // are checked as well as the CHAP name.
    const std::string initiator_data_level = logical_hba + "/InitiatorLoginOptions/DataParam";
    EXPECT_EQ(library.get(initiator_data_level), "Prohibited");
    EXPECT_EQ(library.get(logical_hba + "/Discovery/SendTargetPortal0/SendTargetPortalLoginOptions/DataParam"),
              "Prohibited");

    // A rewrite ends each line with a line feed alone, and changes no field of another line.
    const RecordFileCase initiator = record_file_cases()[2];
    const std::string initiator_digest = logical_hba + "/InitiatorLoginOptions/DataDigest";
    // Setting one option makes the library rewrite the whole file, including the line of
    // Tidewell1, which its model does not change.
    ASSERT_TRUE(library.set(initiator_digest, "CRC32C"));
    std::string changed = initiator.first;
    // The first "None,None," in the line holds the two digests. Its 10 characters are replaced so
    // that only the second, the data digest, becomes CRC32C; the rest of the line must come out as
    // it was written.
    changed.replace(changed.find("None,None,"), 10, "None,CRC32C,");
    EXPECT_EQ(recorded(initiator.path), changed + initiator.second);
    library.restart();
    EXPECT_EQ(library.get(initiator_digest), "CRC32C");
    EXPECT_EQ(library.get(initiator_data_level), "Prohibited");
}

// Each field may be as long as what it goes into in the firmware's records, or a model value where it goes into none,
// as long as the line fits a record.
TEST(StartUpCheck, AFieldLongerThanItsRecordTakesIsDamage)
{
    const Host host{std::vector<sim::Board>{}};
    const std::string key = "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,";
    const std::string chap = "Mutual CHAP,initiator,initiator-secret,target,target-secret,";
    const struct {
        const char* path;
        std::string line;
        // The keys are field positions from zero, the values the greatest lengths. In the target
        // file, for example, 3 and 7 are the target's and the initiator's names with 223
        // characters, and 14 and 16 the two secrets with 34, enough for "0x" and 32 digits.
        std::map<size_t, size_t> longest; // the others hold 255
    } files[] = {
        {target_file_path,
         key + "iqn.2020-01.com.example:disk,192.0.2.10,3260,1,iqn.2020-01.com.example:host,Yes,Yes,None,None," + chap +
             "Static,,,,True",
         {{3, 223}, {4, 39}, {5, 5}, {6, 5}, {7, 223}, {14, 34}, {16, 34}}},
        {portal_file_path,
         key + "192.0.2.20,3260,02:00:00:00:00:01,Yes,Yes,None,None," + chap + ",,",
         {{3, 39}, {4, 5}, {5, 17}, {12, 34}, {14, 34}}},
        {initiator_file_path, key + "Yes,Yes,None,None," + chap + ",,", {{9, 34}, {11, 34}}},
    };
    // Puts the fields together again with commas and a line feed. The comma is left out while the
    // line is still empty, so the first field must not be empty; here it is the adapter's name or
    // a longer form of it.
    const auto join = [](const std::vector<std::string>& fields) {
        std::string line;
        for (const std::string& field : fields)
            line += (line.empty() ? "" : ",") + field;
        return line + "\n";
    };
    for (const auto& file : files) {
        SCOPED_TRACE(file.path);
        std::vector<std::string> fields;
        // Splits at each comma and keeps empty fields. At the last field find gives npos, substr
        // takes the rest of the line, and the loop ends before the start computed from npos is
        // used.
        for (size_t start = 0, end = 0; end != std::string::npos; start = end + 1) {
            end = file.line.find(',', start);
            fields.push_back(file.line.substr(start, end - start));
        }
        std::string content = file.line + "\n";
        std::string sound = content;
        std::string damaged;
        std::vector<std::string> overlong = fields;
        // Walks through the fields one at a time and leaves the others at their sound values, so
        // that a line can be damaged by this field alone.
        for (size_t field = 0; field < fields.size(); ++field) {
            const size_t longest = file.longest.contains(field) ? file.longest.at(field) : 255;
            for (const size_t length : {longest, longest + 1}) {
                std::vector<std::string> changed = fields;
                // Fills up with x, whatever the field means: the port "3260" becomes "3260x" at
                // its longest and "3260xx" beyond it. The first still counts as sound, as this
                // check judges lengths and not meanings.
                changed[field].resize(length, 'x');
                // A field that already has its greatest length gives the original line again,
                // which would be damage as a repeated line. That is so for the address
                // "02:00:00:00:00:01" in the portal file, with 17 characters.
                if (changed == fields)
                    continue;
                content += join(changed);
                (length == longest ? sound : damaged) += join(changed);
            }
            // Brings each field without a limit of its own to 255 characters. No field is then too
            // long by itself, but the line as a whole is longer than a record, which must be
            // damage too.
            if (!file.longest.contains(field))
                overlong[field].resize(255, 'x');
        }
        // Makes sure of the case before it is used: the joined line counts its line feed, so it
        // has to be longer than the greatest length plus one.
        ASSERT_GT(join(overlong).size(), RecordLine::max_length + 1);
        content += join(overlong);
        damaged += join(overlong);

        host.files.write(file.path, content, 0600);
        KOVA_check_for_corrupted_database();
        EXPECT_EQ(host.files.read(file.path), sound);
        EXPECT_EQ(host.files.read(std::string(file.path) + ".damaged"), damaged);
    }
}

// A line longer than any record is set aside whole and costs only itself, however large it makes the file: only the
// lines that a record can be count toward the limit. The long line here is a hole of the file, which reads as NULs.
TEST_F(DamagedRecords, ALineLongerThanAnyRecordCostsOnlyItselfWhateverTheFileSize)
{
    // One MiB, 1,048,576 bytes, over the limit for a whole file. The file is thus too large by its
    // size, though its sound lines take only a few hundred bytes.
    constexpr off_t long_line = static_cast<off_t>(max_record_file_size) + (off_t{1} << 20);
    for (const RecordFileCase& file : record_file_cases()) {
        SCOPED_TRACE(file.path);
        const std::string damaged = file.path + ".damaged";
        write_sound_files();
        host.files.remove(damaged);
        host.files.write(file.path, file.first, 0600);
        {
            const int descriptor = open(real(file.path).c_str(), O_WRONLY | O_APPEND);
            ASSERT_GE(descriptor, 0);
            // Growing the file leaves a hole after the first line without writing it. The
            // descriptor was opened to append, so the write that follows goes to the new end and
            // not to the start of the hole.
            ASSERT_EQ(ftruncate(descriptor, static_cast<off_t>(file.first.size()) + long_line), 0);
            // The line feed in front ends the long line, so that the second sound line starts on a
            // line of its own. It is also the one byte that the size of the side file below has
            // over the hole.
            const std::string rest = "\n" + file.second;
            EXPECT_EQ(write(descriptor, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
            close(descriptor);
        }

        const Library library{host};
        EXPECT_EQ(recorded(file.path), file.first + file.second);
        EXPECT_EQ(library.get(file.shown), "array");
        for (const RecordFileCase& other : record_file_cases()) {
            EXPECT_EQ(recorded(other.path), other.first + other.second) << other.path;
        }
        EXPECT_EQ(std::filesystem::file_size(real(damaged)), static_cast<uintmax_t>(long_line) + 1);
        EXPECT_EQ(host.files.mode(damaged), 0600);
        EXPECT_THAT(host.library_log(), HasSubstr(file.path +
                                                  " corrupted. So keeping its sound lines, and moving the "
                                                  "damaged ones (1) to " +
                                                  damaged + "."));
    }
}

// Sound lines of another adapter's function, which no model shows.
std::string filling(uint64_t size)
{
    std::string content;
    content.reserve(size);
    for (int n = 0; content.size() < size; ++n)
        content += "Tidewell9,iSCSIPhysicalHBA0,LogicalHBA0,iqn.2020-01.com.example:" + std::to_string(n) +
                   ",192.0.2.10,3260,,iqn.2020-01.com.example:host,Yes,Yes,None,None,None,,,,,Static,,,,True\n";
    return content;
}

// The file grows after the start, so the check at the start has passed and the limit must be kept
// by the change itself. The two sound lines and at least the limit in further ones make it too
// large; the add must then leave its size alone and say why in the log.
TEST_F(DamagedRecords, AFileTooLargeByItsSoundLinesIsNeitherReadNorGrownLater)
{
    write_sound_files();
    const Library library{host};
    const std::string content = host.files.read(target_file_path) + filling(max_record_file_size);
    host.files.write(target_file_path, content, 0600);

    add_target(library, "iqn.2020-01.com.example:third");
    EXPECT_EQ(std::filesystem::file_size(real(target_file_path)), content.size());
    EXPECT_THAT(host.library_log(), HasSubstr(std::string(target_file_path) + " is too large to be a record file."));
}

// Fills the name, the CHAP names, the secrets and the address of one record with long values at
// once. The portal is added last, so its line takes over all the options set before. The file must
// be the same byte for byte after the restart: a line taken for damage or cut while it is read
// would change it.
TEST_F(TargetRecords, TheLongestRecordSurvivesARestart)
{
    std::string name = "iqn.2020-01.com.example:";
    name.resize(223, 'n');
    const std::string authentication = target0 + "/TargetLoginOptions/Authentication";
    Library library{host};
    ASSERT_EQ(add_target(library, name), ok());
    ASSERT_TRUE(library.run(authentication + "/ConfigureCHAP", {{"AuthenticationMethod", "Mutual CHAP"},
                                                                {"InitiatorCHAPName", std::string(255, 'i')},
                                                                {"InitiatorSecret", "0x" + std::string(32, '1')},
                                                                {"TargetCHAPName", std::string(255, 't')},
                                                                {"TargetSecret", "0x" + std::string(32, '2')}}));
    ASSERT_TRUE(library.set(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName", name));
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "2001:db8::a"}}), ok());
    const std::string recorded = host.files.read(target_file_path);
    EXPECT_GT(host.files.lines(target_file_path).back().size(), 1022U);

    library.restart();
    EXPECT_EQ(host.files.read(target_file_path), recorded);
    EXPECT_EQ(library.get(target0 + "/TargetISCSIName"), name);
    EXPECT_EQ(library.get(authentication + "/InitiatorCHAPName"), std::string(255, 'i'));
    EXPECT_EQ(library.get(authentication + "/TargetCHAPName"), std::string(255, 't'));
}

// Begins with two targets, one of them with two portals. The file is then replaced as another
// process would do it, and the refresh has to drop a target, drop a portal, change a type and add
// a target with its session.
TEST_F(TargetRecords, ARefreshFollowsWhatAnotherProcessRecorded)
{
    const std::string prefix = "iqn.2020-01.com.example:di";
    const std::string found = "iqn.2020-01.com.example:found";
    const std::string other_address = "192.0.2.11";
    host.files.write(target_file_path,
                     record(prefix, disk_address) + record(found, disk_address) + record(found, other_address));
    serve_target(host);
    Library library{host};
    ASSERT_THAT(library.instances(logical_hba, "Target"), SizeIs(2));

    // Only a session record that is the first of its target makes the refresh log in.
    host.files.write(target_file_path, record(found, other_address, "", "Discovered") +
                                           record(found, other_address, "3") + record(disk_name, disk_address, "7"));
    library.run(refresh_targets);

    std::map<std::string, std::string> by_name;
    // Collects the instances by name, because the numbers that the targets get in the model are
    // not what this test is about.
    for (const std::string& target : library.instances(logical_hba, "Target"))
        by_name[library.get(target + "/TargetISCSIName")] = target;
    ASSERT_THAT(by_name, ElementsAre(testing::Key(disk_name), testing::Key(found)));
    EXPECT_EQ(library.get(by_name[found] + "/TargetType"), "Discovered");
    // The portal that stays keeps its number 1 though portal 0 is gone; the instances are not
    // numbered again.
    EXPECT_THAT(library.instances(by_name[found], "TargetPortal"), ElementsAre(by_name[found] + "/TargetPortal1"));
    EXPECT_EQ(library.get(by_name[disk_name] + "/Session0/SessionStatus"), "Open");
    // Just the login to disk_name. A second session would mean that the record with qualifier 3
    // had been logged in as well.
    EXPECT_THAT(firmware_sessions(host), SizeIs(1));
}

// What the adds and changes below can leave: instances, persistent logins and records.
struct Stored {
    std::vector<std::string> model;
    std::vector<std::string> logins;
    std::vector<std::string> files;

    bool operator==(const Stored&) const = default;
};

// GoogleTest prints the two sides of a failed comparison through this operator, with each entry on
// its own line.
std::ostream& operator<<(std::ostream& stream, const Stored& stored)
{
    for (const auto* part : {&stored.model, &stored.logins, &stored.files})
        for (const std::string& line : *part)
            stream << "\n  " << line;
    return stream;
}

// Begins with a target and a SendTargets portal, and with a remote side that lists more: the
// portal at disk_address lists a target with two portals, and the one at second_address lists
// another target. A refresh or a discovery therefore has something new to record.
class UnrecordedChanges : public InitiatorTest {
protected:
    UnrecordedChanges()
    {
        remote_targets(host).discovery[{disk_address}].listing = {
            {tape_name, {{{disk_address}, 1}, {{second_address}, 1}}}};
        remote_targets(host).discovery[{second_address}].listing = {{third_name, {{{second_address}, 1}}}};
        serve_target(host);
        EXPECT_TRUE(add_target(library));
        EXPECT_TRUE(add_portal(disk_address));
    }

    // Takes a picture of all three places in a form that can be compared. The logins are sorted,
    // so the order in which the firmware lists them does not matter. The model and the files keep
    // their order, and the files are read whole, so a changed byte in a record shows as a
    // difference.
    Stored stored() const
    {
        Stored now;
        for (const std::string& target : library.instances(logical_hba, "Target")) {
            for (const std::string& portal : library.instances(target, "TargetPortal"))
                now.model.push_back(library.get(target + "/TargetISCSIName") + " " +
                                    library.get(portal + "/TargetIPAddress"));
            for (const std::string& session : library.instances(target, "Session"))
                now.model.push_back(library.get(target + "/TargetISCSIName") + " session " +
                                    library.get(session + "/ISIDQualifier"));
        }
        for (const std::string& address : values(discovery_group, "SendTargetPortal", "IPAddress"))
            now.model.push_back("send targets " + address);
        for (const sim::Session& session : firmware_sessions(const_cast<Host&>(host)))
            if (session.registration || session.login)
                now.logins.push_back(session.key.target_name + " " + std::to_string(session.key.qualifier) +
                                     (session.registration ? " registered" : "") + (session.login ? " open" : ""));
        std::ranges::sort(now.logins);
        for (const char* path : {target_file_path, portal_file_path, initiator_file_path})
            now.files.push_back(host.files.read(path));
        return now;
    }

    // Gives the shared check the type to compare and the way to get it. The leading colons are
    // needed, because inside the class the plain name finds this method itself.
    void expect_all_or_nothing(const std::function<Result()>& change, KOVA_status_t own_status)
    {
        ::expect_all_or_nothing<Stored>(change, own_status, [this] { return stored(); });
    }

    static constexpr char second_address[] = "192.0.2.11";
    static constexpr char third_address[] = "192.0.2.12";
    static constexpr char tape_name[] = "iqn.2020-01.com.example:tape";
    static constexpr char third_name[] = "iqn.2020-01.com.example:third";
};

// Lists each change with the status that it must answer when its record cannot be written: one
// status for adds, discoveries and logins, another for options, and a third for removals.
TEST_F(UnrecordedChanges, EachAnswersItsOwnStatusAndLeavesEverythingAsItWas)
{
    // The returned function copies the three strings. They are parameters of this call and are
    // gone by the time the table's entries run.
    const auto remove = [&](const std::string& group, const std::string& command, const std::string& instance) {
        return [=, this] { return library.run(group + "/" + command, {{"InstanceNumber", instance}}); };
    };
    // The order of the entries counts, since they all run on one fixture. The constructor adds one
    // target and one SendTargets portal, both number 0. DiscoverTargets uses SendTargetPortal1,
    // which the entry before it adds, and the deletions of target 1 and portal 1 likewise need
    // what AddTarget and AddTargetPortal leave.
    const struct {
        const char* change;
        std::function<Result()> run;
        KOVA_status_t status;
    } changes[] = {
        {"AddTarget", [&] { return add_target(library, "iqn.2020-01.com.example:new"); },
         KOVA_STATUS_ADD_PERSIST_FAILED},
        {"AddTargetPortal",
         [&] {
             return library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}});
         },
         KOVA_STATUS_ADD_PERSIST_FAILED},
        {"RefreshAvailableTargets", [&] { return library.run(discovery_group + "/RefreshAvailableTargets"); },
         KOVA_STATUS_ADD_PERSIST_FAILED},
        {"AddSendTargetPortal", [&] { return add_portal(second_address); }, KOVA_STATUS_ADD_PERSIST_FAILED},
        {"DiscoverTargets", [&] { return library.run(discovery_group + "/SendTargetPortal1/DiscoverTargets"); },
         KOVA_STATUS_ADD_PERSIST_FAILED},
        {"ConfigureCHAP", [&] { return require_chap(initiator_options); }, KOVA_STATUS_CANNOT_SET},
        {"a login option", [&] { return library.set(portal0 + "/SendTargetPortalLoginOptions/DataDigest", "CRC32C"); },
         KOVA_STATUS_CANNOT_SET},
        {"Login",
         [&] {
             return library.run(target0 + "/Login", {{"ISIDQualifier", "5"}});
         },
         KOVA_STATUS_ADD_PERSIST_FAILED},
        {"Logout", [&] { return library.run(target0 + "/Logout"); }, KOVA_STATUS_DEL_PERSIST_FAILED},
        {"DeleteTargetPortal", remove(target0, "DeleteTargetPortal", "1"), KOVA_STATUS_DEL_PERSIST_FAILED},
        {"DeleteTarget", remove(logical_hba, "DeleteTarget", "1"), KOVA_STATUS_DEL_PERSIST_FAILED},
        {"DeleteSendTargetPortal", remove(discovery_group, "DeleteSendTargetPortal", "0"),
         KOVA_STATUS_DEL_PERSIST_FAILED},
    };
    for (const auto& [change, run, status] : changes) {
        SCOPED_TRACE(change);
        expect_all_or_nothing(run, status);
    }
}

// A logout or a deletion killed at any point: each view of the session, compared after a restart, shows it as it was
// before or as the change leaves it, and all of them alike.
struct KilledRemoval : TargetRecords {
    KilledRemoval() { serve_target(host); }

    // Whether the firmware holds the target's persistent login, whether its records and its session record are there,
    // and whether the model shows the target and a session of it.
    std::vector<bool> views()
    {
        bool registered = false;
        for (const sim::Session& session : firmware_sessions(host))
            registered = registered || (session.key.target_name == disk_name && session.registration);
        bool target_recorded = false;
        bool session_recorded = false;
        for (const Fields& fields : records_in(host)) {
            if (fields[name_field] != disk_name)
                continue;
            (fields[qualifier_field].empty() ? target_recorded : session_recorded) = true;
        }
        const bool shown = library.has(target0);
        // The sessions are asked for only if the target is shown, so no instance is listed below a
        // path that is gone.
        return {registered, target_recorded, session_recorded, shown,
                shown && !library.instances(target0, "Session").empty()};
    }

    Library library{host};
};

// The sweep repeats each change and kills it at one call after another. After each kill a restart
// must bring the five views to one of the two full lists. A mix, such as a login gone from the
// firmware with its session record still there, matches neither.
TEST_F(KilledRemoval, LeavesEveryViewAsItWasOrAsTheChangeLeavesIt)
{
    const auto logged_in = [&] {
        return library.has(target0) && !library.instances(target0, "Session").empty() &&
               library.get(target0 + "/Session0/SessionStatus") == "Open";
    };
    const struct {
        const char* change;
        std::function<void()> prepare;
        std::function<void()> run;
        std::vector<bool> before;
        std::vector<bool> after;
    } changes[] = {
        {"Logout",
         [&] {
             // A killed run may have stopped before or after its effect, so the state that this
             // meets is not known. It adds the target or logs in only where that is missing, and
             // so reaches the same state from both.
             if (!library.has(target0)) {
                 ASSERT_TRUE(add_target(library));
             }
             if (!logged_in()) {
                 ASSERT_TRUE(library.run(target0 + "/Login"));
             }
         },
         [&] { library.run(target0 + "/Logout"); },
         {true, true, true, true, true},
         {false, true, false, true, false}},
        {"DeleteTarget",
         [&] {
             // From a target whose persistent login is registered but not logged in, as an add leaves it.
             if (library.has(target0) && library.instances(target0, "Session").empty()) {
                 ASSERT_TRUE(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}));
             }
             if (!library.has(target0)) {
                 ASSERT_TRUE(add_target(library));
             }
         },
         [&] {
             library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
         },
         {true, true, true, true, true},
         {false, false, false, false, false}},
    };
    for (const auto& [change, prepare, run, before, after] : changes) {
        SCOPED_TRACE(change);
        const Swept swept =
            sweep_kills(host, {.prepare = prepare, .change = run, .check = [&](const KillPoint& point, bool killed) {
                                   // The views are taken after a restart, as a new process would
                                   // find them, and not from a model that existed before the kill.
                                   library.restart();
                                   const std::vector<bool> now = views();
                                   if (killed) {
                                       EXPECT_THAT(now, testing::AnyOf(before, after)) << "killed at " << point;
                                   } else {
                                       EXPECT_EQ(now, after);
                                   }
                               }});
        // Guards against a sweep that kills nothing of interest: a change that made hardly any
        // file or management calls would pass without showing anything.
        EXPECT_GT(swept.file_calls, 3) << swept;
        EXPECT_GT(swept.management_calls, 3) << swept;
    }
}

// Adds targets and deletes every other one, with a copy of the adapter but the same files. Returns whether each
// change was acknowledged, unless it is to be killed in a further one.
bool add_and_delete(const Library& library, const std::string& name, int targets, bool killed)
{
    const auto delete_target = [&](int number) {
        return library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", std::to_string(number)}});
    };
    for (int i = 0; i < targets; ++i)
        if (!add_target(library, name + std::to_string(i)) || (i % 2 == 0 && !delete_target(i / 2)))
            return false;
    // This deletion is meant to die at the rename that would put the new file in place of the old
    // one. The target stays recorded, so a later reader must still find it.
    if (killed) {
        die_at({.calls = user::file_rename});
        delete_target(0);
    }
    return true;
}

// Both processes write the same target file while one dies in the middle of a rewrite. Of the
// victim's 8 targets 4 must stay and of the survivor's 20 targets 10, each with a target line and
// a session line, which makes 28 lines.
TEST_F(TargetRecords, TwoProcessesLoseNothingThoughOneIsKilled)
{
    const std::pair<std::string, int> victim{"iqn.victim", 8};
    const std::pair<std::string, int> survivor{"iqn.survivor", 20};
    Library library{host};
    Child victim_process(host, [&] { return add_and_delete(library, victim.first, victim.second, true); });
    Child survivor_process(host, [&] { return add_and_delete(library, survivor.first, survivor.second, false); });

    EXPECT_EQ(victim_process.wait(), -1);
    EXPECT_EQ(survivor_process.wait(), 0);

    std::vector<std::string> acknowledged;
    // The targets with odd numbers are the ones that add_and_delete does not delete. The victim's
    // number 1 is among them, since its deletion was killed before it was acknowledged.
    for (const auto& [name, targets] : {victim, survivor})
        for (int i = 1; i < targets; i += 2)
            for (const char* kind : {" target", " session"})
                acknowledged.push_back(name + std::to_string(i) + kind);

    library.restart();
    std::vector<std::string> recorded;
    for (const Fields& fields : records_in(host))
        recorded.push_back(fields[name_field] + (fields[qualifier_field].empty() ? " target" : " session"));
    // Compared without regard to order, because the turns that the two processes take at the file
    // differ from run to run.
    EXPECT_THAT(recorded, UnorderedElementsAreArray(acknowledged));
}

// Whether a start of the library succeeds. One that waits for a lock longer than its limit, as on a machine far too
// busy, fails.
bool restarted(Library& library)
{
    try {
        library.restart();
        return true;
    } catch (const std::runtime_error&) {
        return false;
    }
}

} // namespace

// A target with a session logged in on one portal and a closed one on another, while other processes share its files.
struct SharedRecords {
    // Leaves two registered logins and two session records: the one at disk_address is logged in,
    // the one at second_address is not. The tests count on this state, and a logout from here
    // leaves just second_address.
    SharedRecords()
    {
        remote.portals.push_back({{second_address}, 2});
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}), ok());
        EXPECT_EQ(library.run(target0 + "/Login", {{"IPAddress", disk_address}}), ok());
    }

    static constexpr char second_address[] = "192.0.2.11";
    static constexpr char third_address[] = "192.0.2.12";
    static constexpr char lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";

    // Counts the deletions of logins that reached the firmware. A test compares it with an earlier
    // count to tell whether a change has got past that step.
    size_t deletions() { return host.firmware().received(op::iscsi_initiator::delete_persistent_login).size(); }

    // Another process adds a portal to the target, with a persistent login that this process's model does not show.
    bool add_portal_elsewhere()
    {
        remote.portals.push_back({{third_address}, 3});
        Child other(
            host,
            [&] {
                return static_cast<bool>(library.run(target0 + "/AddTargetPortal", {{"IPAddress", third_address}}));
            },
            Reach::socket);
        return other.wait() == 0;
    }

    // The portals of the logins that the firmware holds, and of the session records.
    std::vector<std::string> registered()
    {
        std::vector<std::string> portals;
        for (const sim::Session& session : firmware_sessions(host))
            if (session.registration)
                portals.push_back(session.key.portal.address.text());
        std::ranges::sort(portals);
        return portals;
    }
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> portals;
        for (const Fields& fields : records_in(host))
            if (!fields[qualifier_field].empty())
                portals.push_back(fields[4]);
        std::ranges::sort(portals);
        return portals;
    }
    // Counts a target that is not in the model as one with no sessions, so that a test can compare
    // it with an expected count after a deletion too.
    size_t shown() const { return library.has(target0) ? library.instances(target0, "Session").size() : 0; }

    // The members are built in the order in which they are declared. The remote target and the
    // library both need the host, and the target is served before the library starts.
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    sim::MemoryTarget& remote = serve_target(host);
    Library library{host};
};

struct ReleasingChange {
    const char* name;
    std::function<void(SharedRecords&)> prepare;
    std::function<Result(SharedRecords&)> run;
    std::vector<std::string> left; // the portals whose logins stay
};

// Each change here releases exactly one login. The logout releases the one at disk_address and the
// removal of portal 1 the one at second_address. The deletion of the target is preceded by a
// logout, so it finds only the login at second_address.
const ReleasingChange releasing_changes[] = {
    {"Logout",
     [](SharedRecords&) {},
     [](SharedRecords& shared) { return shared.library.run(target0 + "/Logout"); },
     {SharedRecords::second_address}},
    {"DeleteTargetPortal",
     [](SharedRecords&) {},
     [](SharedRecords& shared) {
         return shared.library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "1"}});
     },
     {disk_address}},
    {"DeleteTarget",
     [](SharedRecords& shared) { ASSERT_TRUE(shared.library.run(target0 + "/Logout")); },
     [](SharedRecords& shared) {
         return shared.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
     },
     {}},
};

// From the firmware's deletion of a login to the end of the rewrite of the records, another process finds the record
// file's lock taken at every file call and management call. A start in another process that comes in between waits for
// the change, and so finds the records without the login and registers nothing again.
TEST(SharedRecords, ALoginIsReleasedUnderTheRecordLock)
{
    for (const bool start_between : {false, true}) {
        for (const ReleasingChange& change : releasing_changes) {
            SCOPED_TRACE(std::string(change.name) + (start_between ? " with a start" : ""));
            SharedRecords shared;
            change.prepare(shared);
            // Read after the preparation, which for DeleteTarget contains a logout and so may
            // already have sent a deletion of its own.
            const size_t before = shared.deletions();
            const std::vector<std::string> names = shared.recorded();
            int probed = 0;
            int open = 0;
            std::optional<Child> start;
            bool start_waited = false;
            const auto start_beside = [&] {
                start.emplace(
                    shared.host, [&] { return restarted(shared.library); }, Reach::socket);
                start_waited = start->run_until_it_waits_for(SharedRecords::lock_path);
            };
            // With error 0 the calls go on as usual, and the function just looks on before each of
            // them.
            Host::user().inject({.calls = user::any_file_call | user::management_call,
                                 .times = user::Fault::always,
                                 .error = 0,
                                 .first = [&] {
                                     // Lets through only the time between the two steps: the
                                     // firmware has been told to delete the login, and the file
                                     // still has the old session records. Calls before and after
                                     // that time are not counted.
                                     if (shared.deletions() == before || shared.recorded() != names)
                                         return;
                                     ++probed;
                                     open += !shared.host.files.is_locked(SharedRecords::lock_path);
                                     // The start is begun once, at the first call inside that
                                     // time. The change stands still in this function until the
                                     // other process has come to wait for the lock, so the two are
                                     // sure to meet.
                                     if (start_between && !start)
                                         start_beside();
                                 }});
            EXPECT_TRUE(change.run(shared));
            Host::user().clear_faults();
            // If no call fell into the time watched, the count of open locks would be zero without
            // meaning anything.
            EXPECT_GT(probed, 3);
            EXPECT_EQ(open, 0) << "of " << probed;
            if (start_between) {
                ASSERT_TRUE(start);
                EXPECT_TRUE(start_waited) << "the start did not wait for the change";
                // A start that could not have the lock in time has failed, and registered nothing.
                EXPECT_NE(start->wait(), -1);
                // Looked at before this process restarts, because that restart reads the records
                // and could itself change what the firmware holds.
                EXPECT_EQ(shared.registered(), change.left);
                EXPECT_EQ(shared.recorded(), change.left);
            }

            shared.library.restart();
            EXPECT_EQ(shared.registered(), change.left);
            EXPECT_EQ(shared.recorded(), change.left);
            EXPECT_EQ(shared.shown(), change.left.size());
        }
    }
}

// A start lists the firmware's targets and writes their records under the record file's lock. Another process that
// deletes a target while the start lists it therefore either deletes it first, and the firmware lists it no more, or
// waits and deletes it after the records are written: at each management call of the listing, no record of the deleted
// target comes back, and it can be added again.
TEST(SharedRecords, AStartWritesBackNoTargetThatAnotherProcessDeletesMeanwhile)
{
    constexpr char second_address[] = "192.0.2.11";
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    serve_target(host).portals.push_back({{second_address}, 2});
    Library library{host};
    // Gives four records, a target line and a session line for each of the two portals. It serves
    // to set up the test and to restore the same state after each round.
    const auto add_both_portals = [&] {
        return add_target(library) == ok() &&
               library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}) == ok();
    };
    ASSERT_TRUE(add_both_portals());
    // Runs in the other process. It starts the library anew to get a model of its own, and looks
    // the target up by name because the number may differ there. The number is what follows the
    // last "Target" in the path, six characters further on: ".../Target0" gives "0".
    const auto delete_by_name = [&] {
        if (!restarted(library))
            return false;
        for (const std::string& target : library.instances(logical_hba, "Target"))
            if (library.get(target + "/TargetISCSIName") == disk_name)
                return static_cast<bool>(library.run(logical_hba + "/DeleteTarget",
                                                     {{"InstanceNumber", target.substr(target.rfind("Target") + 6)}}));
        return false;
    };
    const auto recorded = [&] {
        std::vector<std::string> portals;
        for (const Fields& fields : records_in(host))
            if (fields[name_field] == disk_name)
                portals.push_back(fields[4] + (fields[qualifier_field].empty() ? " target" : " session"));
        std::ranges::sort(portals);
        return portals;
    };
    const auto registered = [&] {
        size_t logins = 0;
        for (const sim::Session& session : firmware_sessions(host))
            logins += session.registration && session.key.target_name == disk_name;
        return logins;
    };
    const std::vector<std::string> whole = recorded();
    ASSERT_THAT(whole, SizeIs(4));

    // The listing's calls run from the read of the discovery parameters to the listing of the sessions.
    const auto sent = [&](Opcode opcode) { return host.firmware().received(opcode).size(); };
    int waited = 0;
    int deletions = 0;
    // Each round lets the deletion run at a later call of the listing: round 0 at the first call,
    // round 1 at the second. The loop ends with the first round whose number is greater than the
    // calls that the listing makes, since the deletion is then not begun.
    for (int point = 0;; ++point) {
        SCOPED_TRACE("deleted at call " + std::to_string(point) + " of the listing");
        const size_t parameters_before = sent(op::iscsi_common::get_discovery_parameters);
        const size_t sessions_before = sent(op::iscsi_initiator::get_all_session_ids);
        int listing_calls = 0;
        // Forked before the start, the other process starts as one of its own would when it is let run.
        Child deletion(host, delete_by_name, Reach::socket);
        bool started = false;
        Host::user().inject({.calls = user::management_call, .times = user::Fault::always, .error = 0, .first = [&] {
                                 // The order of the conditions matters. The counter goes up only
                                 // when the earlier ones have found that the listing has begun and
                                 // has not ended, so calls outside it do not move the point.
                                 if (started || sent(op::iscsi_common::get_discovery_parameters) == parameters_before ||
                                     sent(op::iscsi_initiator::get_all_session_ids) != sessions_before ||
                                     listing_calls++ != point)
                                     return;
                                 started = true;
                                 // Lets the other process run until it ends or waits for the lock.
                                 // It cannot be waited for to its end here, as it may need the
                                 // lock that this start is holding.
                                 waited += deletion.run_until_it_waits_for(SharedRecords::lock_path);
                             }});
        // On a machine too busy the deletion may hold the lock past the start's limit; the start then fails, and
        // writes nothing back either.
        restarted(library);
        Host::user().clear_faults();
        if (!started)
            break;
        const bool deleted = deletion.wait() == 0;

        library.restart();
        // A refused deletion must have changed nothing: all four records and both logins are
        // there, and the next round can begin without adding them again.
        if (!deleted) {
            // Only a wait for the lock that outlasts its limit, on a machine too busy, refuses the deletion.
            EXPECT_EQ(recorded(), whole);
            EXPECT_EQ(registered(), 2U);
            continue;
        }
        ++deletions;
        EXPECT_THAT(recorded(), IsEmpty());
        EXPECT_EQ(registered(), 0U);
        EXPECT_FALSE(library.has(target0));
        ASSERT_TRUE(add_both_portals());
        EXPECT_EQ(recorded(), whole);
    }
    // Both counts are needed. The first shows that deletions took place at all, the second that at
    // least one of them met the lock while the start held it.
    EXPECT_GT(deletions, 0);
    EXPECT_GT(waited, 0);
}

// A deletion releases the logins of all the records that it removes, those of a portal that another process added too.
TEST(SharedRecords, ADeletionReleasesTheLoginsThatAnotherProcessRegistered)
{
    SharedRecords shared;
    ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
    ASSERT_TRUE(shared.add_portal_elsewhere());
    ASSERT_EQ(shared.registered(),
              (std::vector<std::string>{SharedRecords::second_address, SharedRecords::third_address}));
    ASSERT_EQ(shared.shown(), 1U);

    EXPECT_EQ(shared.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}), ok());
    EXPECT_THAT(shared.registered(), IsEmpty());
    EXPECT_THAT(records_in(shared.host), IsEmpty());
    shared.library.restart();
    EXPECT_THAT(shared.registered(), IsEmpty());
    EXPECT_FALSE(shared.library.has(target0));
}

// Records that cannot be read may hold a login that another process registered. A deletion that cannot read them
// fails and removes no record; one that succeeds leaves the firmware no login of the target.
TEST(SharedRecords, ADeletionThatCannotReadTheRecordsRemovesNothing)
{
    SharedRecords shared;
    ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
    ASSERT_TRUE(shared.add_portal_elsewhere());
    ASSERT_EQ(shared.shown(), 1U);
    const std::string records = shared.host.files.read(target_file_path);

    int failures = 0;
    // Fails one open or read of the record file in each round, first the first one, then the
    // second and so on, until a deletion succeeds. Each failed round must leave the file byte for
    // byte as it was, because the next round starts from it.
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "read " << skip);
        Host::user().inject({.calls = user::file_open | user::file_read, .subject = "/kova/savetgt.txt", .skip = skip});
        const Result result = shared.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
        Host::user().clear_faults();
        if (result) {
            EXPECT_THAT(shared.registered(), IsEmpty());
            EXPECT_THAT(records_in(shared.host), IsEmpty());
            break;
        }
        ++failures;
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS) << result;
        ASSERT_EQ(shared.host.files.read(target_file_path), records);
    }
    // Makes sure that at least one failed read was met; a deletion that succeeded in the first
    // round would show nothing.
    EXPECT_GT(failures, 0);
    shared.library.restart();
    EXPECT_FALSE(shared.library.has(target0));
    EXPECT_THAT(shared.registered(), IsEmpty());
}

// Once another tool has configured the adapter, a login that it removed stays removed, at this start and the next. An
// adapter made blank was configured by none, and gets back from the records every login that it lost. Either way the
// initiators' recorded login options go.
TEST(SharedRecords, ALostLoginComesBackUnlessAnotherToolRemovedIt)
{
    const struct {
        const char* adapter;
        uint32_t signature;
        std::vector<std::string> left;
    } cases[] = {
        {"configured by another tool", 5, {}},
        {"made blank", 0, {SharedRecords::second_address}},
    };
    for (const auto& [adapter, signature, left] : cases) {
        SCOPED_TRACE(adapter);
        SharedRecords shared;
        ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
        ASSERT_EQ(shared.recorded(), std::vector<std::string>{SharedRecords::second_address});
        // Both cases lose the login in the same way and differ only in the signature that the
        // start finds.
        shared.host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions.clear();
        shared.host.firmware().topic<sim::ManagementService>().signature.config_change_source = signature;
        shared.host.files.write(initiator_file_path,
                                "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,No,Yes,CRC32C,None,"
                                "None,,,,,,Required,\n",
                                0600);

        // The second start is the harder one for the first case. The signature then no longer
        // names another tool, so a session record that the first start had left in the file would
        // bring the login back. The target itself stays shown in both cases.
        for (int start = 0; start < 2; ++start) {
            SCOPED_TRACE(start);
            shared.library.restart();
            EXPECT_EQ(shared.registered(), left);
            EXPECT_EQ(shared.recorded(), left);
            EXPECT_EQ(shared.shown(), left.size());
            EXPECT_TRUE(shared.library.has(target0));
            // The recorded line held No, so Yes shows that the recorded login options were
            // dropped.
            EXPECT_EQ(shared.library.get(logical_hba + "/InitiatorLoginOptions/InitialR2T"), "Yes");
        }
        EXPECT_EQ(shared.host.firmware().topic<sim::ManagementService>().signature.config_change_source, 3U);
    }
}

// A start reads the records and the firmware's logins, and registers a lost one again, under the record file's lock.
TEST(SharedRecords, AStartRegistersALostLoginUnderTheRecordLock)
{
    SharedRecords shared;
    ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
    shared.host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions.clear();
    int probed = 0;
    int open = 0;
    // Looks at the lock from inside the firmware, at the command that reads a session and at the
    // one that registers a login. This covers the reading as well as the repair.
    for (const Opcode opcode : {op::iscsi_initiator::get_session, op::iscsi_initiator::add_persistent_login})
        shared.host.firmware().inject({.opcode = opcode, .times = sim::Fault::always, .tamper = [&](sim::Command&) {
                                           ++probed;
                                           open += !shared.host.files.is_locked(SharedRecords::lock_path);
                                       }});
    shared.library.restart();
    shared.host.firmware().clear_faults();
    EXPECT_EQ(shared.registered(), std::vector<std::string>{SharedRecords::second_address});
    EXPECT_GE(probed, 2);
    EXPECT_EQ(open, 0) << "of " << probed;
}

// A process whose model still shows a target that another process deleted changes nothing of it: not the firmware's
// logins, nor the records, nor what a start finds.
TEST(SharedRecords, AChangeOfATargetThatAnotherProcessDeletedChangesNothing)
{
    const std::string authentication = target0 + "/TargetLoginOptions/Authentication";
    const std::pair<const char*, std::function<Result(const Library&)>> changes[] = {
        {"Login", [](const Library& library) { return library.run(target0 + "/Login"); }},
        {"ConfigureCHAP",
         [&](const Library& library) {
             return library.run(authentication + "/ConfigureCHAP", {{"AuthenticationMethod", "One-Way CHAP"},
                                                                    {"TargetCHAPName", "initiator"},
                                                                    {"TargetSecret", "twelve-chars"}});
         }},
        {"HeaderDigest",
         [](const Library& library) { return library.set(target0 + "/TargetLoginOptions/HeaderDigest", "CRC32C"); }},
        {"AddTargetPortal",
         [](const Library& library) {
             return library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.12"}});
         }},
        {"DeleteTargetPortal",
         [](const Library& library) {
             return library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}});
         }},
        {"Logout", [](const Library& library) { return library.run(target0 + "/Logout"); }},
        {"ConfigureBootTarget",
         [](const Library& library) {
             // The session comes from the outdated model, which still lists one although its
             // record and its login are gone.
             return library.run(library.instances(target0, "Session").at(0) + "/ConfigureBootTarget",
                                {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}});
         }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        SharedRecords shared;
        ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
        Child other(
            shared.host,
            [&] {
                shared.library.restart();
                return static_cast<bool>(shared.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}));
            },
            Reach::socket);
        ASSERT_EQ(other.wait(), 0);
        ASSERT_THAT(shared.registered(), IsEmpty());
        // Adds up the commands that would change something in the firmware. The count is taken
        // once the other process has ended, because its own deletion reaches the same firmware and
        // must not be laid to this change.
        const auto changes_sent = [&] {
            size_t sent = 0;
            for (const Opcode opcode : {op::iscsi_initiator::login, op::iscsi_initiator::add_persistent_login,
                                        op::iscsi_initiator::delete_persistent_login, op::iscsi_initiator::logout,
                                        op::iscsi_initiator::set_boot_target})
                sent += shared.host.firmware().received(opcode).size();
            return sent;
        };
        const size_t sent = changes_sent();

        EXPECT_EQ(change(shared.library), failure(KOVA_STATUS_TARGET_NOT_FOUND));
        EXPECT_EQ(changes_sent(), sent);
        EXPECT_THAT(records_in(shared.host), IsEmpty());
        shared.library.restart();
        EXPECT_FALSE(shared.library.has(target0));
        EXPECT_THAT(shared.registered(), IsEmpty());
    }
}

// A target that the records do not hold, in a process alone: what tells whether a change of it goes on.
struct Unrecorded {
    // Forgets the commands of the add, so that a test can count those of its own change from zero.
    Unrecorded()
    {
        EXPECT_EQ(add_target(library), ok());
        host.firmware().forget_received();
    }

    // A persistent login that another tool registered while the library ran, which a refresh brings into the model.
    // As a discovered target that no SendTargets portal found, it gets no record.
    std::string listed_only()
    {
        serve_target(host, other_name, disk_address);
        const std::string initiator = library.get(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName");
        host.firmware().topic<sim::IscsiSessions>().add_persistent_login(
            first_iscsi_function, {other_name, sim::Portal{disk_address}, 9, initiator});
        EXPECT_TRUE(library.run(refresh_targets));
        for (const std::string& target : library.instances(logical_hba, "Target"))
            if (library.get(target + "/TargetISCSIName") == other_name) {
                for (const Fields& fields : records_in(host))
                    EXPECT_NE(fields[name_field], other_name);
                return target;
            }
        ADD_FAILURE() << "the refresh shows no " << other_name;
        // After the failure has been noted, the caller still gets a path that exists and can go
        // on.
        return target0;
    }

    // How many of the firmware's persistent logins are of the target.
    size_t registrations(const std::string& name)
    {
        size_t found = 0;
        for (const sim::Session& session : firmware_sessions(host))
            found += session.registration && session.key.target_name == name;
        return found;
    }

    static constexpr char other_name[] = "iqn.2020-01.com.example:other";
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    sim::MemoryTarget& remote = serve_target(host);
    Library library{host};
};

// Only a target that this process saw recorded, and whose last line it did not remove itself, is one that another
// process deleted. One that it never saw recorded is changed while the firmware lists it, and a missing record file
// proves no deletion.
TEST(SharedRecords, ATargetWithoutARecordIsChangedUnlessItWasDeleted)
{
    // The logout comes first, then the last portal goes and its records with it. The model still
    // shows the target, now without any portal.
    const auto without_portals = [](Unrecorded& unrecorded) {
        EXPECT_TRUE(unrecorded.library.run(target0 + "/Logout"));
        EXPECT_TRUE(unrecorded.library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}}));
        EXPECT_THAT(records_in(unrecorded.host), IsEmpty());
        return target0;
    };
    const auto listed_only = [](Unrecorded& unrecorded) { return unrecorded.listed_only(); };
    const auto file_removed = [](Unrecorded& unrecorded) {
        unrecorded.host.files.remove(target_file_path);
        return target0;
    };
    const auto delete_target = [](const Library& library, const std::string& target) {
        return library.run(logical_hba + "/DeleteTarget",
                           {{"InstanceNumber", target.substr(target.rfind("Target") + 6)}});
    };
    const struct {
        const char* name;
        // Runs before the change, and its answer is handed to both the change and the check, since
        // a target that only the firmware lists does not have a number known beforehand.
        std::function<std::string(Unrecorded&)> prepare; // gives the target
        std::function<Result(const Library&, const std::string& target)> change;
        std::function<void(Unrecorded&, const std::string& target)> check;
    } cases[] = {
        {"a portal added to a target whose last portal this process deleted", without_portals,
         [](const Library& library, const std::string& target) {
             return library.run(target + "/AddTargetPortal", {{"IPAddress", disk_address}});
         },
         [](Unrecorded& unrecorded, const std::string&) {
             // The new portal brings back a target line and a session line, so the target is
             // recorded again and a restart finds it.
             EXPECT_THAT(records_in(unrecorded.host), SizeIs(2));
             EXPECT_EQ(unrecorded.registrations(disk_name), 1U);
             unrecorded.library.restart();
             ASSERT_TRUE(unrecorded.library.has(target0));
             EXPECT_EQ(unrecorded.library.get(target0 + "/TargetISCSIName"), disk_name);
         }},
        {"an option written to a target whose last portal this process deleted", without_portals,
         [](const Library& library, const std::string& target) {
             return library.set(target + "/TargetLoginOptions/ImmediateData", "No");
         },
         [](Unrecorded& unrecorded, const std::string& target) {
             EXPECT_EQ(unrecorded.library.get(target + "/TargetLoginOptions/ImmediateData"), "No");
         }},
        {"a deletion of a target whose last portal this process deleted", without_portals, delete_target,
         [](Unrecorded& unrecorded, const std::string&) { EXPECT_FALSE(unrecorded.library.has(target0)); }},
        {"a login to a target that only the firmware lists", listed_only,
         [](const Library& library, const std::string& target) { return library.run(target + "/Login"); },
         [](Unrecorded& unrecorded, const std::string& target) {
             EXPECT_EQ(unrecorded.library.get(target + "/Session0/SessionStatus"), "Open");
         }},
        {"a deletion of a target that only the firmware lists", listed_only, delete_target,
         [](Unrecorded& unrecorded, const std::string&) {
             EXPECT_EQ(unrecorded.registrations(Unrecorded::other_name), 0U);
         }},
        {"a boot mark of a target that only the firmware lists", listed_only,
         [](const Library& library, const std::string& target) {
             return library.set(target + "/Session0/iSCSIBoot", "True");
         },
         [](Unrecorded& unrecorded, const std::string& target) {
             EXPECT_EQ(unrecorded.library.get(target + "/Session0/iSCSIBoot"), "True");
         }},
        {"a deletion while the record file is missing", file_removed, delete_target,
         [](Unrecorded& unrecorded, const std::string&) {
             EXPECT_EQ(unrecorded.registrations(disk_name), 0U);
             // Exactly one command, for the one login that the add registered. With no records to
             // go by, the deletion still has to find that login.
             EXPECT_EQ(unrecorded.host.firmware().received(op::iscsi_initiator::delete_persistent_login).size(), 1U);
             unrecorded.library.restart();
             EXPECT_FALSE(unrecorded.library.has(target0));
         }},
    };
    for (const auto& [name, prepare, change, check] : cases) {
        SCOPED_TRACE(name);
        Unrecorded unrecorded;
        const std::string target = prepare(unrecorded);
        EXPECT_EQ(change(unrecorded.library, target), ok());
        check(unrecorded, target);
    }
}

// A target that this process never saw recorded, and that the firmware no longer lists, is not found; a listing or a
// read of the records that fails fails the change. None of them changes anything.
TEST(SharedRecords, ATargetThatNothingShowsIsNotFoundAndAFailedReadFails)
{
    const struct {
        const char* name;
        std::function<void(Unrecorded&)> prepare;
        Result answer;
    } cases[] = {
        {"listed no more",
         [](Unrecorded& unrecorded) {
             // Removes the login from the firmware behind the library's back, while the model
             // still shows the target from the refresh.
             auto& sessions = unrecorded.host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions;
             std::erase_if(sessions,
                           [](const auto& entry) { return entry.second.key.target_name == Unrecorded::other_name; });
         },
         failure(KOVA_STATUS_TARGET_NOT_FOUND)},
        {"a listing that fails",
         [](Unrecorded& unrecorded) {
             unrecorded.host.firmware().fail(op::iscsi_initiator::get_all_target_ids, sim::illegal_request,
                                             sim::Fault::always);
         },
         failure(KOVA_STATUS_GET_TARGET_ID_FAILED)},
        {"a report that fails",
         [](Unrecorded& unrecorded) {
             // The size of the report comes first, from the same command.
             unrecorded.host.firmware().inject({.opcode = op::iscsi_initiator::report_target,
                                                .skip = 1,
                                                .times = sim::Fault::always,
                                                .status = sim::illegal_request});
         },
         failure(KOVA_STATUS_GET_TARGET_FAILURE)},
        {"a read of the records that fails",
         [](Unrecorded&) {
             Host::user().inject({.calls = user::file_read, .subject = "savetgt.txt", .times = user::Fault::always});
         },
         failure(KOVA_STATUS_FAILURE)},
    };
    for (const auto& [name, prepare, answer] : cases) {
        SCOPED_TRACE(name);
        Unrecorded unrecorded;
        const std::string target = unrecorded.listed_only();
        const std::string recorded = unrecorded.host.files.read(target_file_path);
        unrecorded.host.firmware().forget_received();

        prepare(unrecorded);
        // Counted after the preparation, because the first case removes the login itself: the
        // count is then 0, and in the others it is still 1. What matters is that the change does
        // not move it.
        const size_t registered = unrecorded.registrations(Unrecorded::other_name);
        const Result result = unrecorded.library.run(target + "/Login");
        // These faults were set to last, and those of Host::user() do not belong to one host, so
        // they would reach into the next round.
        Host::user().clear_faults();
        unrecorded.host.firmware().clear_faults();
        EXPECT_EQ(result, answer);
        EXPECT_THAT(unrecorded.host.firmware().received(op::iscsi_initiator::login), IsEmpty());
        EXPECT_THAT(unrecorded.host.firmware().received(op::iscsi_initiator::add_persistent_login), IsEmpty());
        EXPECT_EQ(unrecorded.host.files.read(target_file_path), recorded);
        EXPECT_EQ(unrecorded.registrations(Unrecorded::other_name), registered);
    }
}

// A process stopped while it holds the records' lock holds up the others for a bounded time only, on the host's clock.
TEST(SharedRecords, ALockThatAStoppedProcessHoldsIsWaitedForABoundedTime)
{
    SharedRecords shared;
    ASSERT_TRUE(shared.library.run(target0 + "/Logout"));
    shared.host.set_library_log_level(3);
    shared.library.restart();
    StoppedHolder holder(shared.host, SharedRecords::lock_path);
    const std::vector<std::string> recorded = shared.recorded();

    // Measures on the host's clock, by which the library waits, and not by the time that the test
    // itself takes.
    const auto waited = [&](const std::function<Result()>& change) {
        const auto started = shared.host.clock().now();
        EXPECT_EQ(change(), failure(KOVA_STATUS_IN_USE));
        return shared.host.clock().now() - started;
    };
    const std::chrono::seconds limit{30};
    for (const auto& change : std::initializer_list<std::function<Result()>>{
             [&] {
                 return shared.library.run(target0 + "/Login", {{"IPAddress", disk_address}});
             },
             [&] {
                 return shared.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
             }}) {
        // Each change gets the full wait of 30 seconds and gives up less than one second later, so
        // the limit holds for the change as a whole and is not spent several times over.
        const auto duration = waited(change);
        EXPECT_GE(duration, limit);
        EXPECT_LT(duration, limit + std::chrono::seconds(1));
    }
    EXPECT_THAT(shared.host.library_log(),
                HasSubstr("Another process holds /scratch/config/NVQ/kova/savetgt.txt, and has not released it in 30 "
                          "seconds."));
    EXPECT_EQ(shared.recorded(), recorded);
    EXPECT_EQ(shared.registered(), recorded);

    // Once the holder is gone, the same login succeeds with no restart, so the failed waits have
    // left nothing behind that blocks this process.
    holder.end();
    EXPECT_EQ(shared.library.run(target0 + "/Login", {{"IPAddress", disk_address}}), ok());
}
