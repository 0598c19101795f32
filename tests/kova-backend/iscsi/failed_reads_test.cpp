// A record file or the configuration file that is there and cannot be read is no empty one: what would follow from
// taking it for one (a rewrite, a level written over, a list answered short) does not happen, and the log says which
// file it was.
#include "sim/firmware/management_service.h"
#include "tests/kova-backend/iscsi/initiator.h"

#include <sys/stat.h>

namespace {

using testing::HasSubstr;

constexpr char kova_folder[] = "/scratch/config/NVQ/kova/";
constexpr char other_portal[] = "192.0.2.21";
constexpr char other_target[] = "iqn.2020-01.com.example:recorded-elsewhere";

const char* const kept_files[] = {"savetgt.txt", "savestp.txt", "intr_logopts.txt", "libkova.conf"};

class FailedReads : public InitiatorTest {
protected:
    FailedReads()
    {
        host.set_library_log_level(3);
        library.restart();
        EXPECT_EQ(add_target(library), ok());
        EXPECT_EQ(add_portal("192.0.2.20"), ok());
    }

    std::map<std::string, std::string> stored() const
    {
        std::map<std::string, std::string> files;
        for (const char* name : kept_files)
            files[name] = host.files.read(std::string(kova_folder) + name);
        return files;
    }

    bool shows_all_recorded() const
    {
        return target_names() == std::vector<std::string>{disk_name} &&
               values(discovery_group, "SendTargetPortal", "IPAddress") == std::vector<std::string>{"192.0.2.20"};
    }

    // Another process's record, which this process's model does not hold yet.
    void record_elsewhere(const std::string& file, const std::string& line) const
    {
        const std::string path = std::string(kova_folder) + file;
        host.files.write(path, host.files.read(path) + line + "\n", 0600);
    }

    // Fails the n-th open or read of the file, and tells whether it came to that.
    static void strike(const std::string& file, int skip)
    {
        Host::user().inject({.calls = user::file_open | user::file_read, .subject = "/kova/" + file, .skip = skip});
    }
    static bool struck()
    {
        const bool struck = Host::user().faults_struck() > 0;
        Host::user().clear_faults();
        return struck;
    }
};

// Each open or read of each kept file fails in turn at a start. The start changes no file, the log names the record
// file that it could not read, and the next start brings back all that the files hold.
TEST_F(FailedReads, AStartChangesNothingThatItCannotReadAndSaysWhich)
{
    const std::map<std::string, std::string> before = stored();
    for (const char* file : kept_files) {
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(testing::Message() << file << ", read " << skip);
            const size_t logged = host.library_log().size();
            strike(file, skip);
            library.restart();
            if (!struck())
                break;
            EXPECT_EQ(stored(), before);
            // A start that shows less than the files hold says why.
            if (!shows_all_recorded()) {
                EXPECT_THAT(host.library_log().substr(logged), HasSubstr(std::string(kova_folder) + file));
            }

            library.restart();
            EXPECT_TRUE(shows_all_recorded());
            EXPECT_EQ(library.get("KOVADebugLevel"), "3");
        }
    }
}

// A list read from a record file that cannot be read is no short list: the call fails, and takes nothing out of the
// model; without the fault it shows what another process recorded.
TEST_F(FailedReads, AListThatCannotBeReadIsNoShortOne)
{
    const std::string key = first_key;
    record_elsewhere("savestp.txt", key + other_portal + ",3260,02-00-00-00-00-01," + default_option_fields);
    record_elsewhere("savetgt.txt", key + other_target + ",192.0.2.22,3260,,iqn.2020-01.com.example:host," +
                                        "Yes,Yes,None,None,None,,,,,Static,,,,True");
    const auto portals = [&] { return values(discovery_group, "SendTargetPortal", "IPAddress"); };
    const std::vector<std::string> one_portal{"192.0.2.20"};

    struct Case {
        const char* name;
        const char* file;
        std::function<Result()> call;
        std::function<void()> check_refused; // after a call that failed
        std::function<void()> check_done;    // after one with no fault
    };
    // The add comes first, while the model lacks the portal and only the record can tell that it is there.
    const Case cases[] = {
        {"an add of a portal that another process recorded", "savestp.txt", [&] { return add_portal(other_portal); },
         [&] { EXPECT_EQ(portals(), one_portal); }, [&] { EXPECT_EQ(portals(), one_portal); }},
        {"a refresh of the discovery portals", "savestp.txt",
         [&] { return Result{KOVA_refresh_group(library.tag(discovery_group))}; },
         [&] { EXPECT_EQ(portals(), one_portal); },
         [&] {
             EXPECT_EQ(portals(), (std::vector<std::string>{"192.0.2.20", other_portal}));
         }},
        {"RefreshAvailableTargets", "savetgt.txt",
         [&] { return library.run(discovery_group + "/RefreshAvailableTargets"); },
         [&] { EXPECT_THAT(target_names(), testing::Contains(disk_name)); },
         [&] {
             EXPECT_EQ(target_names(), (std::vector<std::string>{disk_name, other_target}));
         }},
    };
    for (const Case& c : cases) {
        const std::string stp_lines = host.files.read(portal_file_path);
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(testing::Message() << c.name << ", read " << skip);
            strike(c.file, skip);
            const Result result = c.call();
            if (!struck()) {
                c.check_done();
                break;
            }
            EXPECT_EQ(result.status, KOVA_STATUS_FAILURE) << result;
            c.check_refused();
            EXPECT_EQ(host.files.read(portal_file_path), stp_lines);
        }
    }
    // The portal that another process recorded is refused as a repeat, once it can be read.
    EXPECT_EQ(add_portal(other_portal), failure(KOVA_STATUS_DUPLICATE_STP));
}

// A folder that the walk refuses hides the initiators' login options, which proves them neither missing nor dropped:
// the start leaves another tool's signature for a start that can drop them.
TEST(SignatureBehindARefusedFolder, StaysForAStartThatCanDropTheOptions)
{
    Host host{board(ChipKind::orvale)};
    // A start that the folder stops changes nothing either.
    const auto start = [] {
        if (KOVA_init() == KOVA_STATUS_SUCCESS) {
            EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);
        }
    };
    start();
    ASSERT_TRUE(host.files.exists(initiator_file_path));
    auto& management = host.firmware().topic<sim::ManagementService>();
    management.signature.config_change_source = 5;

    const std::string folder = host.files.root() + "/scratch/config/NVQ";
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    start();
    EXPECT_EQ(management.signature.config_change_source, 5U);
    EXPECT_TRUE(host.files.exists(initiator_file_path));

    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    start();
    EXPECT_EQ(management.signature.config_change_source, 3U);
}

} // namespace
