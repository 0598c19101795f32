// Login options, CHAP and the initiator's name.
#include "sim/firmware/iscsi/boot.h"
#include "sim/firmware/iscsi/initiator_names.h"
#include "tests/kova-backend/iscsi/initiator.h"
#include "tests/support/full_disk.h"
#include "tests/support/kills.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <type_traits>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

const std::string target_options = target0 + "/TargetLoginOptions";
const std::string portal_options = portal0 + "/SendTargetPortalLoginOptions";

using OptionGroups = InitiatorTest;

TEST_F(OptionGroups, DigestAndLevelStayPairedForEveryOwner)
{
    ASSERT_TRUE(add_portal(disk_address));
    ASSERT_TRUE(add_target(library));
    const std::pair<std::string, const char*> owners[] = {{initiator_options, initiator_file_path},
                                                          {portal_options, portal_file_path},
                                                          {target_options, target_file_path}};

    for (const auto& [options, file] : owners) {
        for (const std::string segment : {"/Header", "/Data"}) {
            const std::string digest = options + segment + "Digest";
            const std::string level = options + segment + "Param";
            SCOPED_TRACE(digest);

            std::string before = host.files.read(file);
            EXPECT_EQ(library.set(level, "preferred"), failure(KOVA_STATUS_CANNOT_SET_PREFFERED));
            EXPECT_EQ(host.files.read(file), before);

            ASSERT_EQ(library.set(digest, "CRC32C"), ok());
            ASSERT_EQ(library.set(level, "Preferred"), ok());
            before = host.files.read(file);
            EXPECT_EQ(library.set(digest, "None"), failure(KOVA_STATUS_CANNOT_SET_NONE));
            EXPECT_EQ(host.files.read(file), before);

            library.restart();
            EXPECT_EQ(library.get(digest), "CRC32C");
            EXPECT_EQ(library.get(level), "Preferred");
        }
    }
}

TEST_F(OptionGroups, SeededRecordsAreSeenThroughTheHandlers)
{
    const std::string chap = "Mutual CHAP,host,hidden-of-host,array,hidden-%s-array,";
    const std::string target = first_key + std::string(disk_name) + ",192.0.2.10,3260,";
    host.files.write(initiator_file_path, first_key + ("No,No,CRC32C,None," + chap) + ",,\n");
    host.files.write(portal_file_path, first_key + ("192.0.2.10,3260,mac,No,No,CRC32C,None," + chap) + ",,\n");
    host.files.write(target_file_path, target + ",iqn.host,No,No,CRC32C,None," + chap + "Static,,,,True\n" + target +
                                           "7,iqn.host,Yes,Yes,None,None,None,,,,,Static,Required,,,True\n");
    library.restart();

    for (const std::string& options : {initiator_options, portal_options, target_options}) {
        SCOPED_TRACE(options);
        EXPECT_EQ(library.get(options + "/ImmediateData"), "No");
        EXPECT_EQ(library.get(options + "/HeaderDigest"), "CRC32C");
        EXPECT_EQ(library.get(options + "/DataParam"), "Prohibited");
        EXPECT_EQ(library.get(options + "/Authentication/AuthenticationMethod"), "Mutual CHAP");
        EXPECT_EQ(library.get(options + "/Authentication/InitiatorSecret"), "hidden-of-host");
        EXPECT_EQ(library.get(options + "/Authentication/TargetSecret"), "hidden-%s-array");
        EXPECT_EQ(library.get(options + "/Authentication/CHAPParam"), "Prohibited");
    }
    EXPECT_THAT(host.library_log(), Not(HasSubstr("hidden-")));
}

TEST_F(OptionGroups, TheFileIsTheOnlyStore)
{
    ASSERT_TRUE(add_target(library));
    const std::string line = first_key + std::string(default_option_fields);
    const std::string later = first_key + std::string("Yes,No,None,None,None,,,,,,,");
    host.files.write(initiator_file_path, line + "\n" + later + "\n");
    EXPECT_EQ(library.get(initiator_options + "/ImmediateData"), "No");

    ASSERT_TRUE(library.set(initiator_options + "/DataDigest", "CRC32C"));
    EXPECT_THAT(host.files.lines(initiator_file_path),
                ElementsAre(HasSubstr("Yes,None,CRC32C,None"), HasSubstr("No,None,CRC32C,None")));

    host.files.remove(initiator_file_path);
    host.files.remove(target_file_path);
    EXPECT_EQ(library.read(initiator_options + "/DataDigest"), failure());
    EXPECT_EQ(library.set(initiator_options + "/DataDigest", "None"), failure());
    EXPECT_EQ(library.get(target_options + "/DataDigest"), "None");
}

using Chap = InitiatorTest;

TEST_F(Chap, RefusedCredentialsStoreNothing)
{
    const std::string good = "twelve-chars";
    const std::string digits(24, 'a');
    const struct {
        const char* method;
        std::string initiator_name, initiator_secret, target_name, target_secret;
        KOVA_status_t status;
        const char* message;
    } cases[] = {
        {"Mutual CHAP", "", "other-secret", "array", good, KOVA_STATUS_MUTUAL_CHAP, "are required"},
        {"Mutual CHAP", "host", good, "array", good, KOVA_STATUS_SAME_CHAP_SECRET, "is same as"},
        {"Mutual CHAP", "host", "short", "array", good, KOVA_STATUS_INVALID_SIZE,
         "InitiatorSecret: Number of characters should be from 12 to 16."},
        {"One-Way CHAP", "", "", "array", good + "12345", KOVA_STATUS_INVALID_SIZE,
         "TargetSecret: Number of characters should be from 12 to 16."},
        {"One-Way CHAP", "", "", "array", "0x" + digits.substr(2), KOVA_STATUS_INVALID_SIZE,
         "TargetSecret: Number of characters should be from 24 to 32."},
        {"One-Way CHAP", "", "", "array", "0X" + digits + "g", KOVA_STATUS_INVALID_VALUE, "0-9, a-f and A-F"},
        {"One-Way CHAP", "", "", "array", "0x" + digits + "a", KOVA_STATUS_INVALID_VALUE, "Odd number"},
        {"One-Way CHAP", "", "", "array", "with,a-comma!", KOVA_STATUS_INVALID_VALUE, "Invalid value."},
        {"Mutual CHAP", "two\nlines", "other-secret", "array", good, KOVA_STATUS_INVALID_VALUE, "Invalid value."},
    };
    const std::string before = host.files.read(initiator_file_path);
    for (const auto& refused : cases) {
        const Result result = library.run(initiator_options + "/Authentication/ConfigureCHAP",
                                          {{"AuthenticationMethod", refused.method},
                                           {"InitiatorCHAPName", refused.initiator_name},
                                           {"InitiatorSecret", refused.initiator_secret},
                                           {"TargetCHAPName", refused.target_name},
                                           {"TargetSecret", refused.target_secret},
                                           {"CHAPParam", "Required"}});
        EXPECT_EQ(result, failure(refused.status)) << refused.message;
        EXPECT_THAT(result.message, HasSubstr(refused.message));
        EXPECT_EQ(host.files.read(initiator_file_path), before);
    }
}

TEST_F(Chap, OneWayIgnoresTheInitiatorsValuesAndDeleteClearsAll)
{
    const std::string authentication = initiator_options + "/Authentication";
    EXPECT_EQ(library.run(authentication + "/ConfigureCHAP", {{"AuthenticationMethod", "One-Way CHAP"},
                                                              {"InitiatorCHAPName", "host"},
                                                              {"TargetCHAPName", "array"},
                                                              {"TargetSecret", "twelve-chars"}}),
              ok(KOVA_STATUS_ONE_WAY_CHAP));
    EXPECT_EQ(host.files.lines(initiator_file_path)[0],
              first_key +
                  std::string("Yes,Yes,None,None,One-Way CHAP,,,array,twelve-chars,Prohibited,Prohibited,Prohibited"));

    Host::user().inject({.calls = user::file_rename});
    EXPECT_EQ(library.run(authentication + "/DeleteCHAP"), failure(KOVA_STATUS_CANNOT_SET));
    EXPECT_EQ(library.run(authentication + "/DeleteCHAP"), ok());
    EXPECT_EQ(host.files.lines(initiator_file_path)[0], first_key + std::string(default_option_fields));
}

TEST_F(Chap, OnlyATargetsClosedSessionsAreRegisteredAgain)
{
    constexpr char second_address[] = "192.0.2.11";
    sim::MemoryTarget& remote = serve_target(host);
    remote.portals.push_back({{second_address}, 2});
    ASSERT_TRUE(add_target(library));
    ASSERT_TRUE(library.run(target0 + "/Login"));
    ASSERT_TRUE(library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}));
    const std::vector<sim::Session> before = firmware_sessions(host);
    ASSERT_EQ(before.size(), 2);
    host.firmware().forget_received();

    EXPECT_EQ(require_chap(target_options), ok());

    const auto registrations = host.firmware().received(op::iscsi_initiator::add_persistent_login);
    ASSERT_EQ(registrations.size(), 1);
    const auto request = registrations[0].read<MGMT_LOGIN_REQUEST>();
    EXPECT_EQ(int{request.isid_qualifier}, before[1].key.qualifier);
    EXPECT_EQ(sim::text_of(request.tgt_login_options.conn_login_opts.auth_data.chap_srp_format.chap.target_secret),
              array_credentials.secret);
    EXPECT_EQ(firmware_sessions(host)[0].handle, before[0].handle);
    EXPECT_THAT(values(target0, "Session", "SessionStatus"), ElementsAre("Open", "Closed"));

    remote.demands.chap = array_credentials;
    host.firmware().reboot();
    EXPECT_EQ(firmware_sessions(host).at(1).status, session_status_open);
    EXPECT_THAT(host.library_log(), Not(HasSubstr(array_credentials.secret)));
}

// The firmware refuses the new registration of the session: the change fails and names why, and the session keeps the
// registration that it had, with its record and the old settings.
TEST_F(Chap, ARefusedRegistrationLeavesTheOldSettingsAndTheLogin)
{
    const struct {
        std::function<Result()> prepare;
        std::function<Result()> change;
        const char* property;
        const char* old_value;
    } cases[] = {
        {[] { return ok(); }, [&] { return require_chap(target_options); }, "/Authentication/AuthenticationMethod",
         "None"},
        {[&] { return require_chap(target_options); },
         [&] { return library.run(target_options + "/Authentication/DeleteCHAP"); },
         "/Authentication/AuthenticationMethod", "One-Way CHAP"},
        {[] { return ok(); }, [&] { return library.set(target_options + "/ImmediateData", "No"); }, "/ImmediateData",
         "Yes"},
    };
    for (const sim::Status refusal : {sim::out_of_resources, sim::illegal_request}) {
        for (const auto& [prepare, change, property, old_value] : cases) {
            SCOPED_TRACE(testing::Message() << property << " refused with detail " << refusal.detail);
            ASSERT_TRUE(add_target(library));
            ASSERT_TRUE(prepare());
            const std::vector<sim::Session> before = firmware_sessions(host);
            ASSERT_THAT(before, testing::SizeIs(1));
            ASSERT_TRUE(before[0].registration);
            const std::string records = host.files.read(target_file_path);

            host.firmware().fail(op::iscsi_initiator::add_persistent_login, refusal);
            const Result result = change();
            host.firmware().clear_faults();
            EXPECT_EQ(result.status, KOVA_STATUS_FAILURE);
            EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS) << result;
            EXPECT_THAT(result.message, Not(testing::IsEmpty()));
            for (const bool restarted : {false, true}) {
                if (restarted)
                    library.restart();
                EXPECT_EQ(library.get(target_options + property), old_value);
                EXPECT_THAT(library.instances(target0, "Session"), testing::SizeIs(1));
                const std::vector<sim::Session> now = firmware_sessions(host);
                ASSERT_THAT(now, testing::SizeIs(1));
                ASSERT_TRUE(now[0].registration);
                EXPECT_EQ(std::memcmp(&*now[0].registration, &*before[0].registration, sizeof(MGMT_LOGIN_OPTIONS)), 0);
                EXPECT_EQ(host.files.read(target_file_path), records);
            }

            EXPECT_EQ(change(), ok());
            ASSERT_TRUE(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}));
        }
    }
}

TEST_F(Chap, ABootSessionKeepsItsMarkAndItsPlaceInFlash)
{
    ASSERT_TRUE(
        add_target(library, disk_name, disk_address, {{"BootTarget", "True"}, {"BootTargetPriority", "Secondary"}}));

    EXPECT_EQ(require_chap(target_options), ok());
    EXPECT_TRUE(firmware_sessions(host).at(0).flags & session_flag_boot);
    EXPECT_EQ(library.get(target0 + "/Session0/BootTargetPriority"), "Secondary");
}

// The flash holds the boot target of the target added last, as the one boot target of the port. A change of the other
// boot session's settings leaves it there, at once, after a start and after a reboot, and both sessions keep their
// marks.
TEST_F(Chap, AChangeOfABootSessionLeavesAnotherTargetsBootTargetInFlash)
{
    constexpr char second_name[] = "iqn.2020-01.com.example:second";
    serve_target(host, second_name);
    ASSERT_TRUE(
        add_target(library, disk_name, disk_address, {{"BootTarget", "True"}, {"BootTargetPriority", "Primary"}}));
    ASSERT_TRUE(
        add_target(library, second_name, disk_address, {{"BootTarget", "True"}, {"BootTargetPriority", "Secondary"}}));
    const auto flash = [&] { return host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region); };
    const sim::Bytes second_in_flash = flash();
    const auto holds = [](const sim::Bytes& region, std::string_view name) {
        return std::search(region.begin(), region.end(), name.begin(), name.end()) != region.end();
    };
    ASSERT_TRUE(holds(second_in_flash, second_name));
    ASSERT_FALSE(holds(second_in_flash, disk_name + std::string(",")));

    const std::function<Result()> changes[] = {
        [&] { return require_chap(target_options); },
        [&] { return library.set(target_options + "/HeaderDigest", "CRC32C"); },
        [&] { return library.run(target_options + "/Authentication/DeleteCHAP"); },
    };
    for (const auto& change : changes) {
        EXPECT_EQ(change(), ok());
        EXPECT_EQ(flash(), second_in_flash);
        const std::vector<sim::Session> sessions = firmware_sessions(host);
        ASSERT_THAT(sessions, testing::SizeIs(2));
        for (const sim::Session& session : sessions)
            EXPECT_TRUE(session.flags & session_flag_boot) << session.key.target_name;
    }
    EXPECT_EQ(library.get(target_options + "/HeaderDigest"), "CRC32C");
    library.restart();
    EXPECT_EQ(flash(), second_in_flash);
    host.reboot();
    library.restart();
    EXPECT_EQ(flash(), second_in_flash);
    for (const std::string& target : library.instances(logical_hba, "Target"))
        if (library.get(target + "/TargetISCSIName") == second_name) {
            EXPECT_EQ(library.get(target + "/Session0/BootTargetPriority"), "Secondary");
        }
}

// The firmware takes the first session's new registration and refuses the second's: both keep the registrations that
// they had, and the model shows both.
TEST_F(Chap, ARefusedRegistrationGivesTheSessionsThatTheFirmwareTookTheirOldOnesBack)
{
    constexpr char second_address[] = "192.0.2.11";
    serve_target(host).portals.push_back({{second_address}, 2});
    ASSERT_TRUE(add_target(library));
    ASSERT_TRUE(library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}));
    const std::vector<sim::Session> before = firmware_sessions(host);
    ASSERT_EQ(before.size(), 2);

    host.firmware().inject(
        {.opcode = op::iscsi_initiator::add_persistent_login, .skip = 1, .status = sim::out_of_resources});
    EXPECT_EQ(require_chap(target_options).status, KOVA_STATUS_FAILURE);
    host.firmware().clear_faults();
    const std::vector<sim::Session> after = firmware_sessions(host);
    ASSERT_EQ(after.size(), 2);
    for (size_t n = 0; n < after.size(); ++n) {
        ASSERT_TRUE(after[n].registration && before[n].registration);
        EXPECT_EQ(std::memcmp(&*after[n].registration, &*before[n].registration, sizeof(MGMT_LOGIN_OPTIONS)), 0);
    }
    EXPECT_THAT(values(target0, "Session", "SessionStatus"), ElementsAre("Closed", "Closed"));

    // So the next change finds both sessions, and the firmware and the records agree on them.
    ASSERT_EQ(require_chap(target_options), ok());
    ASSERT_EQ(library.run(target_options + "/Authentication/DeleteCHAP"), ok());
    const std::vector<sim::Session> sessions = firmware_sessions(host);
    ASSERT_THAT(sessions, testing::SizeIs(2));
    for (const sim::Session& session : sessions) {
        ASSERT_TRUE(session.registration);
        EXPECT_EQ(session.registration->conn_login_opts.auth_data.auth_method_type, auth_method_none);
        EXPECT_EQ(sim::text_of(session.registration->conn_login_opts.auth_data.chap_srp_format.chap.target_secret), "");
    }
}

TEST_F(Chap, AFailedChangeGivesASessionWithoutRecordTheRegistrationThatItHad)
{
    ASSERT_TRUE(add_target(library));
    const std::optional<MGMT_LOGIN_OPTIONS> before = firmware_sessions(host).at(0).registration;
    ASSERT_TRUE(before);

    // As another tool would leave it: a persistent login that no record names.
    std::string target_records;
    for (const std::string& line : host.files.lines(target_file_path))
        if (line.find(",,iqn") != std::string::npos)
            target_records += line + "\n";
    host.files.write(target_file_path, target_records, 0600);
    library.restart();
    ASSERT_THAT(library.instances(target0, "Session"), testing::SizeIs(1));

    Host::user().inject({.calls = user::file_rename, .subject = "temp_tgt"});
    EXPECT_EQ(require_chap(target_options), failure(KOVA_STATUS_CANNOT_SET));
    Host::user().clear_faults();
    EXPECT_EQ(library.get(target_options + "/Authentication/AuthenticationMethod"), "None");
    const std::vector<sim::Session> sessions = firmware_sessions(host);
    ASSERT_THAT(sessions, testing::SizeIs(1));
    ASSERT_TRUE(sessions[0].registration);
    EXPECT_EQ(std::memcmp(&*sessions[0].registration, &*before, sizeof *before), 0);
    EXPECT_THAT(library.instances(target0, "Session"), testing::SizeIs(1));
}

constexpr size_t session_qualifier_field = 6; // of a target record file's line, empty in a target record

// A change of the target's login options or CHAP to one of two settings, and where each keeper of it shows it.
struct KilledChange {
    const char* name;
    std::function<Result(const Library&, int setting)> change;
    std::function<std::string(const MGMT_LOGIN_OPTIONS&)> registered;
    size_t record_field;
    std::string target_property;  // below the target's login options
    std::string session_property; // below the session
    std::string shown[2];
};

// One option of a target with one persistent login, as the firmware's registration, the two records and the model hold
// it once the library has started again. Empty where there is not exactly one to read.
struct Views {
    std::string firmware;
    std::string target_record;
    std::string session_record;
    std::string target_model;
    std::string session_model;

    std::vector<std::string> all() const
    {
        return {firmware, target_record, session_record, target_model, session_model};
    }
    bool operator==(const Views&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Views& views)
{
    return stream << "firmware " << views.firmware << ", target record " << views.target_record << ", session record "
                  << views.session_record << ", target " << views.target_model << ", session " << views.session_model;
}

// The boot mark and the flash, as the firmware holds them, and the boot target's priority as the model shows it after
// a start.
struct BootViews {
    bool marked = false;
    sim::Bytes boot_region;
    sim::Bytes initiator_region;
    std::string priority;

    bool operator==(const BootViews&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const BootViews& views)
{
    return stream << (views.marked ? "marked" : "unmarked") << ", " << views.priority << ", "
                  << views.boot_region.size() << " bytes of boot targets";
}

class ChapChanges : public InitiatorTest {
protected:
    explicit ChapChanges(ChipKind chip = ChipKind::orvale) : InitiatorTest({board(chip)})
    {
        EXPECT_TRUE(add_target(library));
    }

    const KilledChange changes[2] = {
        {"ConfigureCHAP",
         [](const Library& client, int setting) {
             return client.run(target_options + "/Authentication/ConfigureCHAP",
                               {{"AuthenticationMethod", "One-Way CHAP"},
                                {"TargetCHAPName", "array"},
                                {"TargetSecret", setting == 0 ? "first-secret" : "second-secret"}});
         },
         [](const MGMT_LOGIN_OPTIONS& options) {
             return sim::text_of(options.conn_login_opts.auth_data.chap_srp_format.chap.target_secret);
         },
         16,
         "/Authentication/TargetSecret",
         "/SessionLoginOptions/Authentication/TargetSecret",
         {"first-secret", "second-secret"}},
        {"ImmediateData",
         [](const Library& client, int setting) {
             return client.set(target_options + "/ImmediateData", setting == 0 ? "Yes" : "No");
         },
         [](const MGMT_LOGIN_OPTIONS& options) {
             return std::string(options.sess_login_opts.flags & option_immediate_data ? "Yes" : "No");
         },
         9,
         "/ImmediateData",
         "/SessionNegotiatedLoginOptions/ImmediateData",
         {"Yes", "No"}},
    };

    Views views_of(const KilledChange& change)
    {
        library.restart();
        Views views;
        std::vector<std::string> target_records;
        std::vector<std::string> session_records;
        for (const Fields& fields : records_in(host))
            (fields.at(session_qualifier_field).empty() ? target_records : session_records)
                .push_back(fields.at(change.record_field));
        if (target_records.size() == 1)
            views.target_record = target_records[0];
        if (session_records.size() == 1)
            views.session_record = session_records[0];
        const std::vector<sim::Session> sessions = firmware_sessions(host);
        if (sessions.size() == 1 && sessions[0].registration)
            views.firmware = change.registered(*sessions[0].registration);
        views.target_model = library.get(target_options + change.target_property);
        const std::vector<std::string> model_sessions = library.instances(target0, "Session");
        if (model_sessions.size() == 1)
            views.session_model = library.get(model_sessions[0] + change.session_property);
        return views;
    }

    // Whether every view shows this setting.
    static bool all_show(const Views& views, const std::string& setting)
    {
        return std::ranges::all_of(views.all(), [&](const std::string& view) { return view == setting; });
    }

    void start_again()
    {
        ASSERT_TRUE(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}));
        ASSERT_TRUE(add_target(library));
    }

    // Whether every view shows the old setting or the new one after a killed run, and the new one after a run that
    // ended by itself.
    static bool show_one_setting(const KilledChange& change, const Views& now, bool killed)
    {
        return all_show(now, killed ? now.firmware : change.shown[1]) &&
               std::ranges::find(change.shown, now.firmware) != std::end(change.shown);
    }

    // Counts a run that left the views apart, and makes the target anew for the next.
    void count_apart(bool agreed, int& apart)
    {
        if (agreed)
            return;
        ++apart;
        start_again();
    }

    // The target's session becomes a boot session, whose boot target is the Secondary one, which it stays through a
    // change.
    void boot_as_secondary()
    {
        ASSERT_EQ(library.run(target0 + "/Session0/ConfigureBootTarget",
                              {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Secondary"}}),
                  ok());
    }

    BootViews boot_views()
    {
        library.restart();
        const std::vector<sim::Session> sessions = firmware_sessions(host);
        auto& boot = host.firmware().topic<sim::IscsiBoot>();
        return {sessions.size() == 1 && (sessions[0].flags & session_flag_boot), boot.region(0, iscsi_boot_region),
                boot.region(0, iscsi_initiator_region), library.get(target0 + "/Session0/BootTargetPriority")};
    }
};

// A change killed at any call. Each change, and each kind of call that it is killed at, is swept on its own, and the
// file calls, which are many, in slices.
struct SweptChange {
    size_t change; // of ChapChanges::changes
    uint32_t calls;
    int part; // of the kill points, for the file calls
};

constexpr int change_file_call_parts = 2;

class ChapChangesKilledAnywhere : public ChapChanges, public testing::WithParamInterface<SweptChange> {};

INSTANTIATE_TEST_SUITE_P(, ChapChangesKilledAnywhere, testing::ValuesIn([] {
                             std::vector<SweptChange> swept;
                             for (const size_t change : {0U, 1U}) {
                                 for (int part = 0; part < change_file_call_parts; ++part)
                                     swept.push_back({change, user::any_file_call, part});
                                 swept.push_back({change, user::management_call, 0});
                             }
                             return swept;
                         }()),
                         [](const testing::TestParamInfo<SweptChange>& param) {
                             return std::string(param.param.change == 0 ? "ConfigureCHAP" : "ImmediateData") +
                                    (param.param.calls == user::management_call
                                         ? std::string("AtManagementCalls")
                                         : "At" + slice_name("FileCall", param.param.part, change_file_call_parts));
                         });

TEST_P(ChapChangesKilledAnywhere, LeaveTheOldSettingOrTheNewInEveryView)
{
    // Each entry of the log is a file call of its own.
    host.set_library_log_level(0);
    library.restart();
    const KilledChange& change = changes[GetParam().change];
    int apart = 0;
    const Swept swept =
        sweep_kills(host, {.prepare = [&] { ASSERT_TRUE(change.change(library, 0)); },
                           .change = [&] { change.change(library, 1); },
                           .check =
                               [&](const KillPoint& point, bool killed) {
                                   const Views now = views_of(change);
                                   const bool agreed = show_one_setting(change, now, killed);
                                   EXPECT_TRUE(agreed) << "killed at " << point << ": " << now;
                                   count_apart(agreed, apart);
                               },
                           .kinds = GetParam().calls,
                           .parts = GetParam().calls == user::any_file_call ? change_file_call_parts : 1,
                           .part = GetParam().part});
    if (GetParam().calls == user::any_file_call)
        EXPECT_GT(swept.file_calls, 10);
    else
        EXPECT_GT(swept.management_calls, 1);
    EXPECT_EQ(apart, 0) << "of " << swept;
}

TEST_F(ChapChanges, ThatCannotBeRecordedLeaveTheOldSettingInEveryView)
{
    for (const KilledChange& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(change.change(library, 0));
        ASSERT_TRUE(all_show(views_of(change), change.shown[0])) << views_of(change);
        expect_all_or_nothing<Views>([&] { return change.change(library, 1); }, KOVA_STATUS_CANNOT_SET,
                                     [&] { return views_of(change); });
        EXPECT_TRUE(all_show(views_of(change), change.shown[1])) << views_of(change);
    }
}

// A start in another process registers again, from its record, a login that the firmware lacks. From a change's first
// deletion of a registration to its last registration, its rewrite of the records among them, it would find one.
TEST_F(ChapChanges, HoldTheTargetRecordsLockFromTheFirstDeletionToTheLastRegistration)
{
    // Each entry of the log is a file call of its own.
    host.set_library_log_level(0);
    library.restart();
    const std::string lock = std::string(target_file_path) + ".lock";
    for (const KilledChange& change : changes) {
        for (const bool recorded : {true, false}) {
            SCOPED_TRACE(testing::Message() << change.name << (recorded ? "" : " that cannot be recorded"));
            ASSERT_TRUE(change.change(library, 0));
            host.firmware().forget_received();

            struct Call {
                size_t deletions;
                size_t registrations;
                bool locked;
            };
            std::vector<Call> calls;
            if (!recorded)
                Host::user().inject({.calls = user::file_rename, .subject = "temp_tgt"});
            Host::user().inject({.calls = user::any_file_call | user::management_call,
                                 .times = user::Fault::always,
                                 .error = 0,
                                 .first = [&] {
                                     const size_t deletions = sent(op::iscsi_initiator::delete_persistent_login);
                                     calls.push_back({deletions, sent(op::iscsi_initiator::add_persistent_login),
                                                      deletions > 0 && host.files.is_locked(lock)});
                                 }});
            const Result result = change.change(library, 1);
            Host::user().clear_faults();
            EXPECT_EQ(result, recorded ? ok() : failure(KOVA_STATUS_CANNOT_SET));

            const size_t registrations = sent(op::iscsi_initiator::add_persistent_login);
            ASSERT_GT(registrations, 0U);
            int in_between = 0;
            for (size_t n = 0; n < calls.size(); ++n) {
                if (calls[n].deletions == 0 || calls[n].registrations == registrations)
                    continue;
                ++in_between;
                EXPECT_TRUE(calls[n].locked) << "at call " << n << " of " << calls.size();
            }
            EXPECT_GT(in_between, 3);
            EXPECT_FALSE(host.files.is_locked(lock));
        }
    }
}

// A closed persistent boot session keeps its mark, and on Orvale its boot target in flash where it stood, through a
// change killed at any call and the start after it, whether the change stands or not. Each change, and each kind of
// call that it is killed at, is swept on its own.
struct KilledBootChange {
    ChipKind chip;
    size_t change; // of ChapChanges::changes
    uint32_t calls;
    int part; // of the kill points, for the file calls, which are many
};

constexpr int file_call_parts = 4;

class ChapChangesOfABootSession : public ChapChanges, public testing::WithParamInterface<KilledBootChange> {
protected:
    ChapChangesOfABootSession() : ChapChanges(GetParam().chip) {}
};

INSTANTIATE_TEST_SUITE_P(, ChapChangesOfABootSession, testing::ValuesIn([] {
                             std::vector<KilledBootChange> swept;
                             for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
                                 for (const size_t change : {0U, 1U}) {
                                     for (int part = 0; part < file_call_parts; ++part)
                                         swept.push_back({chip, change, user::any_file_call, part});
                                     swept.push_back({chip, change, user::management_call, 0});
                                 }
                             return swept;
                         }()),
                         [](const testing::TestParamInfo<KilledBootChange>& param) {
                             return std::string(param.param.chip == ChipKind::orvale ? "orvale" : "korrin") +
                                    (param.param.change == 0 ? "ConfigureCHAP" : "ImmediateData") +
                                    (param.param.calls == user::management_call
                                         ? std::string("AtManagementCalls")
                                         : "At" + slice_name("FileCall", param.param.part, file_call_parts));
                         });

TEST_P(ChapChangesOfABootSession, KilledAnywhereLeaveItItsMarkAndItsBootTarget)
{
    host.set_library_log_level(0);
    library.restart();
    const bool flash = GetParam().chip == ChipKind::orvale;
    const KilledChange& change = changes[GetParam().change];
    int apart = 0;
    std::string priority;
    const Swept swept =
        sweep_kills(host, {.prepare =
                               [&] {
                                   ASSERT_TRUE(change.change(library, 0));
                                   boot_as_secondary();
                                   priority = boot_views().priority;
                               },
                           .change = [&] { change.change(library, 1); },
                           .check =
                               [&](const KillPoint& point, bool killed) {
                                   const Views now = views_of(change);
                                   const BootViews boot = boot_views();
                                   const bool agreed = show_one_setting(change, now, killed) && boot.marked &&
                                                       boot.priority == priority && (!flash || priority == "Secondary");
                                   EXPECT_TRUE(agreed) << "killed at " << point << ": " << now << "; " << boot;
                                   count_apart(agreed, apart);
                               },
                           .kinds = GetParam().calls,
                           .parts = GetParam().calls == user::any_file_call ? file_call_parts : 1,
                           .part = GetParam().part});
    if (GetParam().calls == user::any_file_call)
        EXPECT_GT(swept.file_calls, 10 / file_call_parts);
    else
        EXPECT_GT(swept.management_calls, 5);
    EXPECT_EQ(apart, 0) << "of " << swept;
}

// Every keeper of a target's persistent logins: the firmware's registrations with their marks, the record files, the
// flash and the model, in this process and after a start.
struct LoginViews {
    std::vector<std::string> registrations; // each the session's qualifier, mark and registered options
    std::string records;
    bool noted = false; // whether a boot release is noted
    sim::Bytes boot_region;
    sim::Bytes initiator_region;
    size_t sessions_shown = 0; // by the model before the start
    std::vector<std::string> model;

    bool operator==(const LoginViews&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const LoginViews& views)
{
    stream << views.registrations.size() << " registrations (";
    for (const std::string& registration : views.registrations)
        stream << registration.substr(0, registration.find('\n')) << " ";
    stream << "), " << views.sessions_shown << " sessions shown, " << views.boot_region.size()
           << " bytes of boot targets, " << (views.noted ? "noted" : "not noted") << ", model";
    for (const std::string& shown : views.model)
        stream << " " << shown;
    return stream << "\n" << views.records;
}

// A target's closed persistent login, a boot session or not, whose change the firmware refuses at each command in turn.
struct FailingChange {
    ChipKind chip;
    bool boot;
};

const FailingChange failing_changes[] = {
    {ChipKind::orvale, true}, {ChipKind::orvale, false}, {ChipKind::korrin, true}, {ChipKind::korrin, false}};

// "orvaleBootSession" and the like.
std::string session_kind_name(ChipKind chip, bool boot)
{
    return std::string(chip == ChipKind::orvale ? "orvale" : "korrin") + (boot ? "BootSession" : "PlainSession");
}

std::string failing_change_name(const testing::TestParamInfo<FailingChange>& param)
{
    return session_kind_name(param.param.chip, param.param.boot);
}

// The two changes of such a login that are swept, and what every keeper of its persistent logins holds.
class FailingLoginChanges : public ChapChanges {
protected:
    explicit FailingLoginChanges(ChipKind chip) : ChapChanges(chip) {}

    const KilledChange header_digest{
        "HeaderDigest",
        [](const Library& client, int setting) {
            return client.set(target_options + "/HeaderDigest", setting == 0 ? "None" : "CRC32C");
        },
        [](const MGMT_LOGIN_OPTIONS& options) { return std::to_string(int{options.conn_login_opts.header_digest}); },
        0,
        "/HeaderDigest",
        "/SessionLoginOptions/HeaderDigest",
        {"None", "CRC32C"}};

    LoginViews login_views(const KilledChange& change)
    {
        LoginViews views;
        views.sessions_shown = library.instances(target0, "Session").size();
        library.restart();
        for (const sim::Session& session : firmware_sessions(host)) {
            std::string registration =
                std::to_string(session.key.qualifier) + (session.flags & session_flag_boot ? " boot " : " ");
            if (session.registration) {
                registration += change.registered(*session.registration) + "\n";
                registration.append(reinterpret_cast<const char*>(&*session.registration), sizeof(MGMT_LOGIN_OPTIONS));
            }
            views.registrations.push_back(registration);
        }
        views.records = host.files.read(target_file_path);
        views.noted = host.files.exists("/scratch/config/NVQ/kova/bootrel.txt");
        auto& boot = host.firmware().topic<sim::IscsiBoot>();
        views.boot_region = boot.region(0, iscsi_boot_region);
        views.initiator_region = boot.region(0, iscsi_initiator_region);
        views.model.push_back(library.get(target_options + change.target_property));
        for (const std::string& session : library.instances(target0, "Session"))
            for (const std::string property : {"/iSCSIBoot", "/BootTargetPriority", change.session_property.c_str()})
                views.model.push_back(library.get(session + property));
        return views;
    }
};

class ChapChangesThatFail : public FailingLoginChanges, public testing::WithParamInterface<FailingChange> {
protected:
    ChapChangesThatFail() : FailingLoginChanges(GetParam().chip) {}
};

INSTANTIATE_TEST_SUITE_P(, ChapChangesThatFail, testing::ValuesIn(failing_changes), failing_change_name);

// Each firmware command of a change fails in turn, and then each write to a full disk. A change that answers a failure
// names it, and leaves every view as it was; one that answers success leaves every view as the change sets it, and no
// failure in the last status.
TEST_P(ChapChangesThatFail, LeaveEveryViewAsItWasOrAsTheChangeSetsIt)
{
    for (const KilledChange* change : {&changes[0], &header_digest}) {
        SCOPED_TRACE(change->name);
        ASSERT_TRUE(change->change(library, 0));
        if (GetParam().boot)
            boot_as_secondary();
        const LoginViews before = login_views(*change);
        ASSERT_THAT(before.registrations, testing::SizeIs(1));
        ASSERT_EQ(change->change(library, 1), ok());
        const LoginViews after = login_views(*change);
        ASSERT_NE(after, before);
        ASSERT_EQ(change->change(library, 0), ok());
        ASSERT_EQ(login_views(*change), before);

        int failures = 0;
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(testing::Message() << "command " << skip);
            host.firmware().inject({.skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
            const Result result = change->change(library, 1);
            const bool struck = host.firmware().faults_struck() > 0;
            host.firmware().clear_faults();
            const LoginViews now = login_views(*change);
            if (!result) {
                ++failures;
                EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS) << result;
                EXPECT_THAT(result.message, Not(testing::IsEmpty()));
                ASSERT_EQ(now, before);
                continue;
            }
            EXPECT_EQ(result, ok());
            ASSERT_EQ(now, after);
            if (!struck)
                break;
            ASSERT_EQ(change->change(library, 0), ok());
            ASSERT_EQ(login_views(*change), before);
        }
        EXPECT_GT(failures, 3);

        // And a full disk, at each write in turn.
        ASSERT_EQ(change->change(library, 0), ok());
        expect_all_or_nothing<LoginViews>([&] { return change->change(library, 1); }, KOVA_STATUS_CANNOT_SET,
                                          [&] { return login_views(*change); });
        EXPECT_EQ(login_views(*change), after);
    }
}

// A Primary boot session whose target has the login of a second portal as well, and a change with each session read in
// turn refused: one that fails puts the flash's boot target back as it was, byte for byte, at once and after a start.
class BootChangesBesideASecondPortal : public FailingLoginChanges {
protected:
    BootChangesBesideASecondPortal() : FailingLoginChanges(ChipKind::orvale) {}

    sim::Bytes boot_region() { return host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region); }

    // A change that failed says why, and leaves the flash as `flash` shows it `before`, at once, after a start and
    // after a reboot.
    template <typename Flash>
    void expect_left_as_it_was(const Result& failed, Flash flash, const std::invoke_result_t<Flash>& before)
    {
        EXPECT_NE(failed.last_status, KOVA_STATUS_SUCCESS);
        EXPECT_EQ(flash(), before);
        library.restart();
        EXPECT_EQ(flash(), before);
        host.reboot();
        library.restart();
        EXPECT_EQ(flash(), before);
    }

    void refuse_each_session_read()
    {
        ASSERT_THAT(firmware_sessions(host), testing::SizeIs(2));
        for (const KilledChange* change : {&changes[0], &header_digest}) {
            SCOPED_TRACE(change->name);
            ASSERT_TRUE(change->change(library, 0));
            ASSERT_EQ(library.run(target0 + "/Session0/ConfigureBootTarget",
                                  {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}}),
                      ok());
            const sim::Bytes flash = boot_region();
            const int failures = refuse_each(
                host, op::iscsi_initiator::get_session, [&] { return change->change(library, 1); },
                [&](const Result& result) {
                    if (!result)
                        return expect_left_as_it_was(
                            result, [&] { return boot_region(); }, flash);
                    ASSERT_EQ(change->change(library, 0), ok());
                    EXPECT_EQ(boot_region(), flash);
                });
            EXPECT_GT(failures, 1);
        }
    }
};

TEST_F(BootChangesBesideASecondPortal, RecordedAsTheLibraryAddsIt)
{
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.11"}, {"PortNumber", "3260"}}), ok());
    refuse_each_session_read();
}

TEST_F(BootChangesBesideASecondPortal, ThatNoRecordNames)
{
    sim::SessionKey other = firmware_sessions(host).at(0).key;
    other.portal.address = sim::Ip("192.0.2.11");
    other.qualifier = 100;
    host.firmware().topic<sim::IscsiSessions>().add_persistent_login(first_iscsi_function, other);
    refuse_each_session_read();
}

// Two boot sessions of one target, the second portal's Secondary, and a change with each flash command in turn refused:
// one that fails leaves both regions as they were, byte for byte, at once, after a start and after a reboot.
TEST_F(BootChangesBesideASecondPortal, OfTwoBootSessionsLeaveTheFlashAsItWasWhenAWriteOrReadIsRefused)
{
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.11"}, {"PortNumber", "3260"}}), ok());
    const std::vector<std::string> sessions = library.instances(target0, "Session");
    ASSERT_THAT(sessions, testing::SizeIs(2));
    auto& boot = host.firmware().topic<sim::IscsiBoot>();
    const auto flash = [&] {
        return std::pair(boot.region(0, iscsi_boot_region), boot.region(0, iscsi_initiator_region));
    };
    const sim::Bytes no_boot_target = boot.region(0, iscsi_boot_region);
    // The flash holds the boot target of the later choice, or, as after a boot target was erased, none of the two.
    for (const bool held : {true, false})
        for (const KilledChange* change : {&changes[0], &header_digest}) {
            SCOPED_TRACE(testing::Message() << change->name << (held ? "" : ", the flash holding neither"));
            ASSERT_EQ(change->change(library, 0), ok());
            ASSERT_EQ(library.run(sessions[1] + "/ConfigureBootTarget",
                                  {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Secondary"}}),
                      ok());
            ASSERT_EQ(library.run(sessions[0] + "/ConfigureBootTarget",
                                  {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}}),
                      ok());
            const auto erase = [&] {
                if (!held)
                    boot.region(0, iscsi_boot_region) = no_boot_target;
            };
            erase();
            const auto before = flash();
            ASSERT_FALSE(before.first.empty());
            for (const Opcode opcode : {op::common::write_object, op::common::read_object}) {
                const int failures = refuse_each(
                    host, opcode, [&] { return change->change(library, 1); },
                    [&](const Result& result) {
                        if (!result)
                            return expect_left_as_it_was(result, flash, before);
                        ASSERT_EQ(change->change(library, 0), ok());
                        erase();
                        EXPECT_EQ(flash(), before);
                    });
                EXPECT_GT(failures, 1);
            }
        }
}

// A target's closed persistent login, a boot session or not, that another process has registered again since this
// process last read it, and one of the changes that act on it.
struct ReregisteredLogin {
    ChipKind chip;
    bool boot;
    const char* change;
};

class ChangesOfAReregisteredLogin : public ChapChanges, public testing::WithParamInterface<ReregisteredLogin> {
protected:
    ChangesOfAReregisteredLogin() : ChapChanges(GetParam().chip)
    {
        blank_boot_region = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
        if (GetParam().boot)
            boot_as_secondary();
        EXPECT_EQ(changes[0].change(library, 0), ok());
        library.restart();
        const uint32_t before = only_login().handle;
        Child other(
            host, [&] { return static_cast<bool>(changes[0].change(library, 1)); }, Reach::socket);
        EXPECT_EQ(other.wait(), 0);
        EXPECT_NE(only_login().handle, before) << "the login was not registered again";
    }

    sim::Session only_login()
    {
        const std::vector<sim::Session> sessions = firmware_sessions(host);
        EXPECT_THAT(sessions, testing::SizeIs(1));
        return sessions.empty() ? sim::Session{} : sessions[0];
    }

    bool boot_marked() { return only_login().flags & session_flag_boot; }

    // Neither the firmware nor the records keep a login that a deletion released, nor its boot target.
    void expect_released()
    {
        EXPECT_THAT(firmware_sessions(host), testing::IsEmpty());
        for (const Fields& fields : records_in(host))
            EXPECT_THAT(fields.at(session_qualifier_field), testing::IsEmpty());
        EXPECT_EQ(host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region), blank_boot_region);
        library.restart();
        EXPECT_THAT(firmware_sessions(host), testing::IsEmpty());
    }

    // The firmware, the records and, after a start, the model show the option changed, and the mark as it was.
    void expect_changed(const KilledChange& change)
    {
        const Views views = views_of(change);
        EXPECT_TRUE(all_show(views, change.shown[1])) << views;
        EXPECT_EQ(boot_marked(), GetParam().boot);
        if (GetParam().boot && GetParam().chip == ChipKind::orvale) {
            EXPECT_EQ(library.get(target0 + "/Session0/BootTargetPriority"), "Secondary");
        }
    }

    const KilledChange header_digest{"HeaderDigest",
                                     [](const Library& client, int setting) {
                                         return client.set(target_options + "/HeaderDigest",
                                                           setting == 0 ? "None" : "CRC32C");
                                     },
                                     [](const MGMT_LOGIN_OPTIONS& options) {
                                         return std::string(options.conn_login_opts.header_digest ? "CRC32C" : "None");
                                     },
                                     10,
                                     "/HeaderDigest",
                                     "/SessionLoginOptions/HeaderDigest",
                                     {"None", "CRC32C"}};
    const KilledChange third_secret{"ConfigureCHAP",
                                    [](const Library& client, int) {
                                        return client.run(target_options + "/Authentication/ConfigureCHAP",
                                                          {{"AuthenticationMethod", "One-Way CHAP"},
                                                           {"TargetCHAPName", "array"},
                                                           {"TargetSecret", "third-secret"}});
                                    },
                                    changes[0].registered,
                                    16,
                                    "/Authentication/TargetSecret",
                                    "/SessionLoginOptions/Authentication/TargetSecret",
                                    {"second-secret", "third-secret"}};

    Result run_change()
    {
        const std::string change = GetParam().change;
        if (change == "DeleteTarget")
            return library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
        if (change == "DeleteTargetPortal")
            return library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}});
        if (change == "Logout")
            return library.run(target0 + "/Logout");
        if (change == "ConfigureCHAP")
            return third_secret.change(library, 1);
        if (change == "HeaderDigest")
            return header_digest.change(library, 1);
        return library.run(target0 + "/Session0/ConfigureBootTarget",
                           {{"iSCSIBoot", GetParam().boot ? "False" : "True"}, {"BootTargetPriority", "Primary"}});
    }

    sim::Bytes blank_boot_region;
};

INSTANTIATE_TEST_SUITE_P(, ChangesOfAReregisteredLogin, testing::ValuesIn([] {
                             std::vector<ReregisteredLogin> cases;
                             for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
                                 for (const bool boot : {true, false})
                                     for (const char* change : {"DeleteTarget", "DeleteTargetPortal", "Logout",
                                                                "ConfigureCHAP", "HeaderDigest", "ConfigureBootTarget"})
                                         cases.push_back({chip, boot, change});
                             return cases;
                         }()),
                         [](const testing::TestParamInfo<ReregisteredLogin>& param) {
                             return session_kind_name(param.param.chip, param.param.boot) + param.param.change;
                         });

// The change finds the login as the firmware holds it now, and acts on it: a deletion releases it, and a change of its
// options or of its mark reaches its registration, so that every view agrees.
TEST_P(ChangesOfAReregisteredLogin, ActOnTheLoginAsTheFirmwareHoldsItNow)
{
    EXPECT_EQ(run_change(), ok());
    const std::string change = GetParam().change;
    if (change == "DeleteTarget") {
        EXPECT_THAT(records_in(host), testing::IsEmpty());
        expect_released();
        EXPECT_FALSE(library.has(target0));
    } else if (change == "DeleteTargetPortal" || change == "Logout") {
        expect_released();
    } else if (change == "ConfigureCHAP") {
        expect_changed(third_secret);
    } else if (change == "HeaderDigest") {
        expect_changed(header_digest);
    } else {
        const bool boot = !GetParam().boot;
        EXPECT_EQ(boot_marked(), boot);
        if (!boot) {
            EXPECT_EQ(host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region), blank_boot_region);
        }
        library.restart();
        EXPECT_EQ(library.get(target0 + "/Session0/iSCSIBoot"), boot ? "True" : "False");
        if (GetParam().chip == ChipKind::orvale) {
            EXPECT_EQ(library.get(target0 + "/Session0/BootTargetPriority"), boot ? "Primary" : "N/A");
        }
    }
}

// Where the firmware cannot tell where the login is now, the change fails and changes nothing: a session that cannot
// be read by the handle of the model is not gone until a list that was read shows it.
TEST_P(ChangesOfAReregisteredLogin, FailAndChangeNothingWhileTheFirmwareCannotListTheLogin)
{
    const std::vector<sim::Session> before = firmware_sessions(host);
    const std::string records = host.files.read(target_file_path);
    const sim::Bytes boot_region = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
    host.firmware().inject({.opcode = op::iscsi_initiator::get_all_session_ids,
                            .times = sim::Fault::always,
                            .status = sim::failed(FW_DETAIL_NONE)});
    const Result result = run_change();
    host.firmware().clear_faults();
    EXPECT_FALSE(result);
    EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);

    const std::vector<sim::Session> after = firmware_sessions(host);
    ASSERT_THAT(after, testing::SizeIs(before.size()));
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].handle, before[i].handle);
        EXPECT_EQ(after[i].flags, before[i].flags);
        ASSERT_TRUE(after[i].registration && before[i].registration);
        EXPECT_EQ(std::memcmp(&*after[i].registration, &*before[i].registration, sizeof(MGMT_LOGIN_OPTIONS)), 0);
    }
    EXPECT_EQ(host.files.read(target_file_path), records);
    EXPECT_EQ(host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region), boot_region);
}

// Two processes that change one target's CHAP at once, in 200 rounds that let the other process run at each management
// call of this one's change in turn, and after it. The rounds are split into parts that run side by side.
constexpr int rounds_at_once = 200;
constexpr int parts_at_once = 4;

class ChapChangesAtOnce : public ChapChanges, public testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(, ChapChangesAtOnce, testing::Range(0, parts_at_once),
                         [](const testing::TestParamInfo<int>& param) {
                             return slice_name("Round", param.param, parts_at_once);
                         });

// Each process finds the login as the other left it, so that whichever comes last, every view ends with its secret.
TEST_P(ChapChangesAtOnce, EndWithOneSecretInEveryView)
{
    constexpr char lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";
    constexpr int points = 20; // past the management calls of a change, where the other process runs after it
    host.set_library_log_level(0);
    library.restart();
    const auto configure = [&](const std::string& secret) {
        return library.run(
            target_options + "/Authentication/ConfigureCHAP",
            {{"AuthenticationMethod", "One-Way CHAP"}, {"TargetCHAPName", "array"}, {"TargetSecret", secret}});
    };
    int beside = 0;
    for (int round = GetParam(); round < rounds_at_once; round += parts_at_once) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        const std::string mine = "this-secret" + std::to_string(1000 + round);
        const std::string theirs = "that-secret" + std::to_string(1000 + round);
        Child other(
            host, [&] { return static_cast<bool>(configure(theirs)); }, Reach::socket);
        int calls = 0;
        bool let = false;
        Host::user().inject({.calls = user::management_call, .times = user::Fault::always, .error = 0, .first = [&] {
                                 if (let || calls++ != round % points)
                                     return;
                                 let = true;
                                 beside += other.run_until_it_waits_for(lock_path);
                             }});
        const Result result = configure(mine);
        Host::user().clear_faults();
        EXPECT_EQ(result, ok());
        EXPECT_EQ(other.wait(), 0);

        const Views views = views_of(changes[0]);
        EXPECT_TRUE(all_show(views, views.firmware) && (views.firmware == mine || views.firmware == theirs)) << views;
    }
    EXPECT_GT(beside, 0);
}

// A change of the target's CHAP reaches the persistent login of a portal that another process added meanwhile, which
// this process's model does not show yet.
TEST_F(ChapChanges, ReachTheLoginOfAPortalThatAnotherProcessAdded)
{
    ASSERT_EQ(changes[0].change(library, 0), ok());
    Child other(
        host,
        [&] {
            return static_cast<bool>(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.11"}}));
        },
        Reach::socket);
    ASSERT_EQ(other.wait(), 0);
    ASSERT_THAT(firmware_sessions(host), testing::SizeIs(2));
    ASSERT_THAT(library.instances(target0, "Session"), testing::SizeIs(1));

    EXPECT_EQ(changes[0].change(library, 1), ok());
    std::vector<std::string> secrets;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.registration)
            secrets.push_back(changes[0].registered(*session.registration));
    for (const Fields& fields : records_in(host))
        secrets.push_back(fields.at(changes[0].record_field));
    library.restart();
    for (const std::string& session : library.instances(target0, "Session"))
        secrets.push_back(library.get(session + changes[0].session_property));
    EXPECT_THAT(secrets, testing::SizeIs(2 + 4 + 2));
    EXPECT_THAT(secrets, testing::Each(std::string("second-secret")));
}
// A read of the records that fails stops a change before it begins, and every view stays as it was. With a registration
// refused as well, no way back writes what the failed read gave for the records: none of them is lost.
TEST_P(ChapChangesThatFail, AFailedReadOfTheRecordsAndARefusalLeaveEveryViewAsItWas)
{
    for (const KilledChange* change : {&changes[0], &header_digest}) {
        SCOPED_TRACE(change->name);
        ASSERT_TRUE(change->change(library, 0));
        if (GetParam().boot)
            boot_as_secondary();
        // As a start leaves the model, which each view ends with.
        login_views(*change);
        const LoginViews before = login_views(*change);
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(testing::Message() << "read " << skip);
            Host::user().inject({.calls = user::file_read, .subject = "/kova/savetgt.txt", .skip = skip});
            host.firmware().inject(
                {.opcode = op::iscsi_initiator::add_persistent_login, .status = sim::failed(FW_DETAIL_NONE)});
            const Result result = change->change(library, 1);
            const bool struck = Host::user().faults_struck() > 0;
            const bool refused = host.firmware().faults_struck() > 0;
            Host::user().clear_faults();
            host.firmware().clear_faults();
            EXPECT_EQ(result.status, KOVA_STATUS_FAILURE);
            EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS) << result;
            const LoginViews now = login_views(*change);
            EXPECT_EQ(records_in(host).size(), 2U) << now;
            if (!refused) {
                ASSERT_EQ(now, before);
            }
            ASSERT_TRUE(change->change(library, 0));
            if (!struck)
                break;
        }
    }
}

// Refuses the first command after the change's new registration, which the way back then has to take out.
sim::Fault refusal_after_the_new_registration()
{
    return {.when =
                [registered = false](const sim::Command& command) mutable {
                    if (registered)
                        return true;
                    registered = opcode_of(command.header) == op::iscsi_initiator::add_persistent_login;
                    return false;
                },
            .status = sim::failed(FW_DETAIL_NONE)};
}

// Where a change leaves every view, at its old setting and at its new one.
struct Settings {
    LoginViews before;
    LoginViews after;
};

// A change whose first failure takes its way back, and a second fault in that: another refused command, a full disk or
// a kill. Whatever they leave, the next start ends with every view on one setting, the old or the new.
//
// The runs are many, so each change of each login is swept on its own, in slices that each take every third point of
// the sweep, counted from 0: the command that is refused first, or the call that the child is killed at. Together the
// slices strike every point.
struct FailingChangeSlice {
    FailingChange login;
    bool header_digest; // or the CHAP change
    int part;           // the points whose number leaves this when divided by `twice_parts`
};

constexpr int twice_parts = 3;

class ChapChangesThatFailTwice : public FailingLoginChanges, public testing::WithParamInterface<FailingChangeSlice> {
protected:
    ChapChangesThatFailTwice() : FailingLoginChanges(GetParam().login.chip) {}

    const KilledChange& swept_change() const { return GetParam().header_digest ? header_digest : changes[0]; }

    Settings settings_of(const KilledChange& change)
    {
        Settings settings;
        EXPECT_TRUE(change.change(library, 0));
        if (GetParam().login.boot)
            boot_as_secondary();
        settings.before = login_views(change);
        EXPECT_EQ(change.change(library, 1), ok());
        settings.after = login_views(change);
        EXPECT_NE(settings.after, settings.before);
        EXPECT_EQ(change.change(library, 0), ok());
        EXPECT_EQ(login_views(change), settings.before);
        return settings;
    }

    // The model before the start may lack the sessions that the start registers again.
    static bool shows(LoginViews now, LoginViews setting)
    {
        now.sessions_shown = setting.sessions_shown = 0;
        return now == setting;
    }

    // Checks a run, and makes ready for the next: the old setting again, or after a run that left the views apart, the
    // target anew.
    void check_and_reset(const KilledChange& change, const LoginViews& now, Settings& settings, int& apart)
    {
        const bool agreed = shows(now, settings.before) || shows(now, settings.after);
        EXPECT_TRUE(agreed) << "now " << now << "\nbefore " << settings.before << "\nafter " << settings.after;
        if (!agreed) {
            ++apart;
            start_again();
            settings = settings_of(change);
        } else if (!shows(now, settings.before)) {
            ASSERT_EQ(change.change(library, 0), ok());
        }
    }

    static sim::Fault refused(int skip) { return {.skip = skip, .status = sim::failed(FW_DETAIL_NONE)}; }

    void sweep_kills_after(const std::function<sim::Fault()>& refusal);
};

INSTANTIATE_TEST_SUITE_P(, ChapChangesThatFailTwice, testing::ValuesIn([] {
                             std::vector<FailingChangeSlice> slices;
                             for (const FailingChange& login : failing_changes)
                                 for (const bool header_digest : {false, true})
                                     for (int part = 0; part < twice_parts; ++part)
                                         slices.push_back({login, header_digest, part});
                             return slices;
                         }()),
                         [](const testing::TestParamInfo<FailingChangeSlice>& param) {
                             const FailingChangeSlice& slice = param.param;
                             return session_kind_name(slice.login.chip, slice.login.boot) +
                                    (slice.header_digest ? "HeaderDigest" : "ConfigureCHAP") + "At" +
                                    slice_name("Point", slice.part, twice_parts);
                         });

// Each command of a change fails in turn, and with it each command after it.
TEST_P(ChapChangesThatFailTwice, ByASecondRefusal)
{
    const KilledChange& change = swept_change();
    Settings settings = settings_of(change);
    int twice = 0;
    int apart = 0;
    for (int first = GetParam().part;; first += twice_parts) {
        int struck = 0;
        for (int second = first; struck != 1; ++second) {
            SCOPED_TRACE(testing::Message() << "commands " << first << " and " << second + 1);
            host.firmware().inject(refused(first));
            host.firmware().inject(refused(second));
            const Result result = change.change(library, 1);
            struck = host.firmware().faults_struck();
            host.firmware().clear_faults();
            if (struck == 0)
                break;
            const LoginViews now = login_views(change);
            if (result) {
                EXPECT_TRUE(shows(now, settings.after)) << now;
            }
            twice += struck == 2 && !result;
            check_and_reset(change, now, settings, apart);
        }
        if (struck == 0)
            break;
    }
    EXPECT_GT(twice, 10 / twice_parts);
    EXPECT_EQ(apart, 0) << "of " << twice;
}

// Each command of a change fails in turn, and the disk fills at each write after it in turn.
TEST_P(ChapChangesThatFailTwice, ByAFullDisk)
{
    const KilledChange& change = swept_change();
    Settings settings = settings_of(change);
    int apart = 0;
    int runs = 0;
    for (int first = GetParam().part;; first += twice_parts) {
        int refusals = 0;
        for (int write = 0;; ++write) {
            SCOPED_TRACE(testing::Message() << "command " << first << ", full from write " << write);
            host.firmware().inject(refused(first));
            Host::user().inject({.calls = user::file_write | user::file_sync | user::file_rename,
                                 .subject = "config/NVQ/kova/",
                                 .skip = write,
                                 .times = user::Fault::always,
                                 .error = ENOSPC});
            const Result result = change.change(library, 1);
            refusals = host.firmware().faults_struck();
            const bool full = Host::user().faults_struck() > 0;
            host.firmware().clear_faults();
            Host::user().clear_faults();
            const LoginViews now = login_views(change);
            if (result) {
                EXPECT_TRUE(shows(now, settings.after)) << now;
            }
            ++runs;
            check_and_reset(change, now, settings, apart);
            if (!full)
                break;
        }
        if (refusals == 0)
            break;
    }
    EXPECT_EQ(apart, 0) << "of " << runs;
}

// The refusal is renewed before each run, and the change is killed at each of its calls in turn, in its way back too.
void ChapChangesThatFailTwice::sweep_kills_after(const std::function<sim::Fault()>& refusal)
{
    // Each entry of the log is a file call of its own.
    host.set_library_log_level(0);
    library.restart();
    const KilledChange& change = swept_change();
    Settings settings = settings_of(change);
    int apart = 0;
    const Swept swept = sweep_kills(host, {.prepare = [&] { host.firmware().inject(refusal()); },
                                           .change = [&] { change.change(library, 1); },
                                           .check =
                                               [&](const KillPoint& point, bool) {
                                                   SCOPED_TRACE(testing::Message() << "killed at " << point);
                                                   host.firmware().clear_faults();
                                                   check_and_reset(change, login_views(change), settings, apart);
                                               },
                                           .parts = twice_parts,
                                           .part = GetParam().part});
    EXPECT_GT(swept.management_calls, 5 / twice_parts);
    EXPECT_EQ(apart, 0) << "of " << swept;
}

// The way back gives the old registration again.
TEST_P(ChapChangesThatFailTwice, ByAKillAfterTheNewRegistrationIsRefused)
{
    sweep_kills_after(
        [] { return sim::Fault{.opcode = op::iscsi_initiator::add_persistent_login, .status = refused(0).status}; });
}

// The way back takes the new registration out too.
TEST_P(ChapChangesThatFailTwice, ByAKillAfterTheCommandAfterTheNewRegistrationIsRefused)
{
    sweep_kills_after(refusal_after_the_new_registration);
}

// A new registration that the way back cannot take out holds the new options, and so do the records then, as the log
// says.
TEST_F(ChapChanges, ThatTheWayBackCannotUndoKeepTheNewSettingInEveryView)
{
    for (const KilledChange& change : changes) {
        SCOPED_TRACE(change.name);
        ASSERT_TRUE(change.change(library, 0));
        host.firmware().inject(refusal_after_the_new_registration());
        // The first deletion is the change's own, of the old registration.
        host.firmware().inject(
            {.opcode = op::iscsi_initiator::delete_persistent_login, .skip = 1, .status = sim::failed(FW_DETAIL_NONE)});
        EXPECT_EQ(change.change(library, 1).status, KOVA_STATUS_FAILURE);
        EXPECT_EQ(host.firmware().faults_struck(), 2);
        host.firmware().clear_faults();
        EXPECT_THAT(host.library_log(), HasSubstr("could not be undone: the records keep its new options"));
        EXPECT_TRUE(all_show(views_of(change), change.shown[1])) << views_of(change);
    }
}

TEST_F(ChapChanges, ALoginThatTheFirmwareLostIsRegisteredAgainFromItsRecord)
{
    ASSERT_TRUE(changes[0].change(library, 0));
    const auto lose = [&] {
        const sim::Session lost = firmware_sessions(host).at(0);
        host.firmware().topic<sim::IscsiSessions>().drop(first_iscsi_function, lost.handle);
        library.restart();
        return lost;
    };

    const sim::Session lost = lose();
    std::vector<sim::Session> sessions = firmware_sessions(host);
    ASSERT_THAT(sessions, testing::SizeIs(1));
    EXPECT_EQ(sessions[0].key, lost.key);
    EXPECT_EQ(sessions[0].flags, lost.flags);
    EXPECT_EQ(sessions[0].extended_timeout, lost.extended_timeout);
    ASSERT_TRUE(sessions[0].registration && lost.registration);
    EXPECT_EQ(std::memcmp(&*sessions[0].registration, &*lost.registration, sizeof(MGMT_LOGIN_OPTIONS)), 0);

    // The session record, behind the target's, is what counts.
    std::vector<std::string> lines = host.files.lines(target_file_path);
    ASSERT_THAT(lines, testing::SizeIs(2));
    ASSERT_FALSE(records_in(host).at(1).at(session_qualifier_field).empty());
    lines[1].replace(lines[1].find("first-secret"), std::strlen("first-secret"), "its-own-secret");
    host.files.write(target_file_path, lines[0] + "\n" + lines[1] + "\n", 0600);
    lose();
    sessions = firmware_sessions(host);
    ASSERT_THAT(sessions, testing::SizeIs(1));
    ASSERT_TRUE(sessions[0].registration);
    EXPECT_EQ(changes[0].registered(*sessions[0].registration), "its-own-secret");
    EXPECT_EQ(library.get(target0 + "/Session0/SessionLoginOptions/Authentication/TargetSecret"), "its-own-secret");

    // Once the firmware has it, a start registers nothing.
    host.firmware().forget_received();
    library.restart();
    library.get(target0 + "/Session0/SessionStatus");
    EXPECT_EQ(sent(op::iscsi_initiator::add_persistent_login), 0);
}

using InitiatorName = InitiatorTest;

const std::string name_property = logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName";
const std::string alias_property = logical_hba + "/InitiatoriSCSIName/InitiatorAlias";

TEST_F(InitiatorName, NameAndAliasAreKeptByTheAdapterInEitherVersion)
{
    const auto& names = host.firmware().topic<sim::InitiatorNames>().of(first_iscsi_function);
    EXPECT_EQ(library.set(alias_property, "Rack 7"), ok());
    EXPECT_EQ(library.set(name_property, "iqn.with blank"), failure(KOVA_STATUS_INVALID_ISCSI_NAME));

    for (const Opcode opcode : {op::iscsi_initiator::get_name, op::iscsi_initiator::set_name})
        host.firmware().inject(
            {.opcode = opcode, .version = 1, .times = sim::Fault::always, .status = sim::invalid_opcode});
    EXPECT_TRUE(library.set(name_property, "IQN.2020-01.com.Example:Host"));
    EXPECT_EQ(names.name, "iqn.2020-01.com.example:host");
    EXPECT_EQ(library.get(name_property), names.name);
    EXPECT_EQ(library.get(alias_property), "Rack 7");
    EXPECT_THAT(host.library_log(), HasSubstr("save_initiator_name_params_v1 failed trying V0"));

    host.firmware().inject({.opcode = op::iscsi_initiator::set_name, .version = 0, .status = sim::illegal_field});
    EXPECT_EQ(library.set(alias_property, "Rack 8"), failure(KOVA_STATUS_SET_INTR_NAME_FAILED));
    host.firmware().inject({.opcode = op::iscsi_initiator::get_name, .version = 0, .status = sim::illegal_field});
    EXPECT_EQ(library.set(alias_property, "Rack 8"), failure(KOVA_STATUS_GET_INTR_NAME_FAILED));
    EXPECT_EQ(names.alias, "Rack 7");
}

TEST_F(InitiatorName, TheLogicalHbaCannotBeDisabled)
{
    EXPECT_EQ(library.set(logical_hba + "/Enabled", "false"), failure(KOVA_STATUS_CANNOT_DISABLE));
    EXPECT_EQ(library.get(logical_hba + "/Enabled"), "True");
}

} // namespace
