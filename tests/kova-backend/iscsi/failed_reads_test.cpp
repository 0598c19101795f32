// A record file or the configuration file that is there and cannot be read is no empty one: what would follow from
// taking it for one (a rewrite, a level written over, a list answered short) does not happen, and the log says which
// file it was.
#include "sim/firmware/management_service.h"
#include "tests/kova-backend/iscsi/initiator.h"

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

// A start that is let run whether or not it builds a model, as one that a fault stops changes nothing either.
void start_and_stop()
{
    if (KOVA_init() == KOVA_STATUS_SUCCESS) {
        EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);
    }
}

// Initiator options that cannot be read are neither missing nor dropped: the start leaves another tool's signature for
// a start that can drop them.
TEST(SignatureBehindUnreadableOptions, StaysForAStartThatCanDropThem)
{
    Host host{board(ChipKind::orvale)};
    start_and_stop();
    const std::string options = host.files.read(initiator_file_path);
    ASSERT_FALSE(options.empty());
    auto& management = host.firmware().topic<sim::ManagementService>();
    management.signature.config_change_source = 5;

    Host::user().inject({.calls = user::file_open | user::file_read,
                         .subject = "/kova/intr_logopts.txt",
                         .times = user::Fault::always});
    start_and_stop();
    EXPECT_GT(Host::user().faults_struck(), 0);
    Host::user().clear_faults();
    EXPECT_EQ(management.signature.config_change_source, 5U);
    EXPECT_EQ(host.files.read(initiator_file_path), options);

    start_and_stop();
    EXPECT_EQ(management.signature.config_change_source, 3U);
}

// Another tool configures the adapter and removes a persistent login. A start that cannot read the signature cannot
// tell that from a login that the firmware lost: it registers nothing again and drops nothing, and the next start,
// which reads the other tool's signature, drops the login's record.
TEST(ASignatureThatCannotBeRead, RegistersNoLostLoginAndDropsNothing)
{
    Host host{board(ChipKind::orvale)};
    serve_target(host);
    {
        const Library library{host};
        ASSERT_EQ(add_target(library), ok());
    }
    const std::vector<sim::Session> registered = firmware_sessions(host);
    ASSERT_EQ(registered.size(), 1U);
    ASSERT_TRUE(registered[0].registration);
    const std::map<std::string, std::string> before = {
        {target_file_path, host.files.read(target_file_path)},
        {initiator_file_path, host.files.read(initiator_file_path)},
    };
    ASSERT_EQ(records_in(host).size(), 2U); // the target's and its login's

    auto& management = host.firmware().topic<sim::ManagementService>();
    management.signature.config_change_source = 5;
    host.firmware().topic<sim::IscsiSessions>().drop(first_iscsi_function, registered[0].handle);

    host.firmware().inject(
        {.opcode = op::common::get_config_signature, .times = sim::Fault::always, .status = sim::illegal_request});
    start_and_stop();
    EXPECT_GT(host.firmware().faults_struck(), 0);
    host.firmware().clear_faults();
    EXPECT_TRUE(firmware_sessions(host).empty());
    for (const auto& [path, text] : before)
        EXPECT_EQ(host.files.read(path), text) << path;
    EXPECT_EQ(management.signature.config_change_source, 5U);

    start_and_stop();
    EXPECT_TRUE(firmware_sessions(host).empty());
    EXPECT_EQ(records_in(host).size(), 1U);
    EXPECT_EQ(management.signature.config_change_source, 3U);
}

// Only a logout that removes a record needs the records. That of a session that is not persistent goes on while the
// record file cannot be read, and leaves it; that of a persistent one fails then, and leaves the session.
TEST_F(FailedReads, ALogoutThatRemovesNoRecordNeedsNone)
{
    serve_target(host);
    for (const bool persistent : {true, false}) {
        SCOPED_TRACE(persistent ? "persistent" : "not persistent");
        ASSERT_EQ(library.run(target0 + "/Login"), ok());
        ASSERT_EQ(firmware_sessions(host).size(), 1U);
        if (!persistent)
            host.firmware()
                .topic<sim::IscsiSessions>()
                .of(first_iscsi_function)
                .sessions.begin()
                ->second.registration.reset();
        ASSERT_EQ(library.get(target0 + "/Session0/Persistent"), persistent ? "True" : "False");

        const std::string records = host.files.read(target_file_path);
        Host::user().inject(
            {.calls = user::file_open | user::file_read, .subject = "/kova/savetgt.txt", .times = user::Fault::always});
        const Result result = library.run(target0 + "/Logout");
        Host::user().clear_faults();
        EXPECT_EQ(result.status == KOVA_STATUS_SUCCESS, !persistent) << result;
        EXPECT_EQ(firmware_sessions(host).size(), persistent ? 1U : 0U);
        EXPECT_EQ(host.files.read(target_file_path), records);
        if (persistent) {
            EXPECT_EQ(library.run(target0 + "/Logout"), ok());
        }
    }
}

} // namespace
