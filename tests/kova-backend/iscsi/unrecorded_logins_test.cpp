// A change of a target's CHAP or login options, where the firmware holds a persistent login of the target that no
// record names: another tool registered it, or its record was lost.
#include "tests/kova-backend/iscsi/initiator.h"

#include <cstring>
#include <functional>
#include <map>

namespace {

using testing::HasSubstr;

const std::string target_options = target0 + "/TargetLoginOptions";
constexpr char other_address[] = "192.0.2.11";
constexpr uint16_t other_qualifier = 0x77;
constexpr size_t qualifier_field = 6; // of a record: empty in a target record

// A change to the target's new setting, and where the firmware's registration and a record hold it.
struct OptionChange {
    const char* name;
    std::function<Result(const Library&)> change;
    std::function<std::string(const MGMT_LOGIN_OPTIONS&)> registered;
    size_t record_field;
    std::string before;
    std::string after;
};

const OptionChange option_changes[] = {
    {"ConfigureCHAP",
     [](const Library& library) {
         return library.run(target_options + "/Authentication/ConfigureCHAP", {{"AuthenticationMethod", "One-Way CHAP"},
                                                                               {"TargetCHAPName", "array"},
                                                                               {"TargetSecret", "second-secret"}});
     },
     [](const MGMT_LOGIN_OPTIONS& options) {
         return sim::text_of(options.conn_login_opts.auth_data.chap_srp_format.chap.target_secret);
     },
     16, "", "second-secret"},
    {"HeaderDigest", [](const Library& library) { return library.set(target_options + "/HeaderDigest", "CRC32C"); },
     [](const MGMT_LOGIN_OPTIONS& options) {
         return std::string(options.conn_login_opts.header_digest ? "CRC32C" : "None");
     },
     10, "None", "CRC32C"},
};

// Where the login that no record names comes from: a start of this process saw it, or another tool registered it
// once this process had started.
enum class Unrecorded { seen_at_start, registered_since };

struct UnrecordedCase {
    ChipKind chip;
    Unrecorded unrecorded;
    size_t change; // in option_changes
};

// The firmware's persistent logins by target, portal and qualifier: whether each is logged in, its registered setting
// and the bytes of its registration.
using Logins = std::map<std::string, std::string>;

struct Views {
    Logins logins;
    std::string records;

    bool operator==(const Views&) const = default;
};

std::ostream& operator<<(std::ostream& stream, const Views& views)
{
    for (const auto& [key, login] : views.logins)
        stream << key << ": " << login.substr(0, login.find('\n')) << "; ";
    return stream << "records:\n" << views.records;
}

// A target with a recorded persistent login and one that no record names, on a host of its own, since a reboot logs
// both in and a change leaves open sessions alone.
struct TwoLogins {
    explicit TwoLogins(const UnrecordedCase& param, const OptionChange& option_change)
        : host({board(param.chip)}), library(prepared(host)), change(option_change)
    {
        EXPECT_EQ(add_target(library), ok());
        const std::vector<sim::Session> sessions = firmware_sessions(host);
        EXPECT_EQ(sessions.size(), 1U);
        sim::Session& other = host.firmware().topic<sim::IscsiSessions>().add_persistent_login(
            first_iscsi_function, {disk_name, {other_address}, other_qualifier, sessions.at(0).key.initiator_name});
        other.registration = sessions.at(0).registration;
        if (param.unrecorded == Unrecorded::seen_at_start)
            library.restart();
        host.firmware().forget_received();
    }

    Logins logins()
    {
        Logins logins;
        for (const sim::Session& session : firmware_sessions(host)) {
            std::string login = session.login ? "open " : "closed ";
            if (session.registration) {
                login += change.registered(*session.registration) + "\n";
                login.append(reinterpret_cast<const char*>(&*session.registration), sizeof(MGMT_LOGIN_OPTIONS));
            }
            logins[session.key.target_name + "@" + session.key.portal.address.text() + "/" +
                   std::to_string(session.key.qualifier)] = login;
        }
        return logins;
    }

    Views views() { return {logins(), host.files.read(target_file_path)}; }

    // The views as a start leaves them without a change: it records the target's portal that another tool added.
    static Views started(Views views)
    {
        if (views.records.find(std::string(",") + other_address + ",") != std::string::npos)
            return views;
        std::string portal_record = views.records.substr(0, views.records.find('\n') + 1);
        portal_record.replace(portal_record.find(disk_address), std::strlen(disk_address), other_address);
        views.records += portal_record;
        return views;
    }

    // The settings that the views show: each login's and each record's.
    std::vector<std::string> settings(const Views& views) const
    {
        std::vector<std::string> shown;
        for (const auto& [key, login] : views.logins)
            shown.push_back(login.substr(login.find(' ') + 1, login.find('\n') - login.find(' ') - 1));
        for (const Fields& fields : records_in(host))
            shown.push_back(fields.at(change.record_field));
        return shown;
    }

    // The qualifiers of the session records.
    std::vector<std::string> recorded() const
    {
        std::vector<std::string> qualifiers;
        for (const Fields& fields : records_in(host))
            if (!fields.at(qualifier_field).empty())
                qualifiers.push_back(fields.at(qualifier_field));
        return qualifiers;
    }

    Host host;
    Library library;
    const OptionChange& change;

private:
    static Host& prepared(Host& host)
    {
        host.set_library_log_level(6);
        remote_targets(host);
        serve_target(host).portals.push_back({{other_address}, 2});
        return host;
    }
};

class UnrecordedLogins : public testing::TestWithParam<UnrecordedCase> {
protected:
    const OptionChange& change() const { return option_changes[GetParam().change]; }

    // The next start shows both logins as they were, each with the old setting, and a reboot logs in to both.
    void expect_both_as_before(TwoLogins& two, const Views& before) const
    {
        two.library.restart();
        const Views started = two.views();
        EXPECT_EQ(started.logins, before.logins) << started;
        EXPECT_THAT(two.settings(started), testing::Each(change().before)) << started;
        two.host.reboot();
        two.library.restart();
        const Views rebooted = two.views();
        ASSERT_EQ(rebooted.logins.size(), 2U) << rebooted;
        for (const auto& [key, login] : rebooted.logins)
            EXPECT_THAT(login, testing::StartsWith("open ")) << key;
        EXPECT_THAT(two.settings(rebooted), testing::Each(change().before)) << rebooted;
    }
};

INSTANTIATE_TEST_SUITE_P(
    , UnrecordedLogins, testing::ValuesIn([] {
        std::vector<UnrecordedCase> cases;
        for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
            for (const Unrecorded unrecorded : {Unrecorded::seen_at_start, Unrecorded::registered_since})
                for (size_t change = 0; change < std::size(option_changes); ++change)
                    cases.push_back({chip, unrecorded, change});
        return cases;
    }()),
    [](const testing::TestParamInfo<UnrecordedCase>& param) {
        return std::string(param.param.chip == ChipKind::orvale ? "orvale" : "korrin") +
               (param.param.unrecorded == Unrecorded::seen_at_start ? "SeenAtStart" : "RegisteredSince") +
               option_changes[param.param.change].name;
    });

// The change reaches every login that the firmware holds of the target, and records the one that no record named.
TEST_P(UnrecordedLogins, AChangeActsOnEveryLoginOfTheTarget)
{
    TwoLogins two(GetParam(), change());
    EXPECT_EQ(change().change(two.library), ok());
    for (const bool rebooted : {false, true}) {
        SCOPED_TRACE(rebooted ? "after a reboot" : "after the next start");
        if (rebooted)
            two.host.reboot();
        two.library.restart();
        const Views now = two.views();
        EXPECT_EQ(now.logins.size(), 2U) << now;
        EXPECT_THAT(two.settings(now), testing::Each(change().after)) << now;
        EXPECT_EQ(two.recorded().size(), 2U) << now;
    }
}

// Each firmware command of the change is refused in turn. A change that answers failure leaves every login that the
// firmware holds of the target, recorded or not, and the records, as they were, after the next start and after a
// reboot too; one that answers success leaves each with the new setting.
TEST_P(UnrecordedLogins, ARefusalAnywhereLeavesEveryLoginAsItWasOrAsTheChangeSetsIt)
{
    int failures = 0;
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "command " << skip);
        TwoLogins two(GetParam(), change());
        const Views before = two.views();
        ASSERT_EQ(before.logins.size(), 2U);
        two.host.firmware().inject({.skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
        const Result result = change().change(two.library);
        const bool struck = two.host.firmware().faults_struck() > 0;
        two.host.firmware().clear_faults();
        failures += !result;
        for (const char* when : {"after the change", "after the next start", "after a reboot"}) {
            SCOPED_TRACE(when);
            if (std::strcmp(when, "after the next start") == 0)
                two.library.restart();
            if (std::strcmp(when, "after a reboot") == 0) {
                two.host.reboot();
                two.library.restart();
            }
            const Views now = two.views();
            ASSERT_EQ(now.logins.size(), 2U) << result << "\n" << now;
            if (result) {
                EXPECT_THAT(two.settings(now), testing::Each(change().after)) << now;
            } else if (std::strcmp(when, "after the change") == 0) {
                ASSERT_EQ(now, before) << result;
            } else if (std::strcmp(when, "after the next start") == 0) {
                ASSERT_EQ(now, TwoLogins::started(before)) << result;
            } else {
                EXPECT_THAT(two.settings(now), testing::Each(change().before)) << now;
                for (const auto& [key, login] : now.logins)
                    EXPECT_THAT(login, testing::StartsWith("open ")) << key;
            }
        }
        if (!struck)
            break;
    }
    EXPECT_GT(failures, 3);
}

// The change first records the login that no record names, and its new options then cannot be written, and the way
// back cannot register the logins again: the firmware lacks them until the next start, which registers each again,
// with its old setting, from a record that names it. The log says so.
TEST_P(UnrecordedLogins, ALoginThatTheWayBackCannotRegisterAgainComesBackAtTheNextStart)
{
    TwoLogins two(GetParam(), change());
    const Views before = two.views();
    Host::user().inject({.calls = user::file_rename, .subject = "temp_tgt", .skip = 1});
    two.host.firmware().inject({.opcode = op::iscsi_initiator::add_persistent_login,
                                .times = sim::Fault::always,
                                .status = sim::failed(FW_DETAIL_NONE)});
    EXPECT_EQ(change().change(two.library).status, KOVA_STATUS_FAILURE);
    Host::user().clear_faults();
    two.host.firmware().clear_faults();
    EXPECT_THAT(two.host.library_log(), HasSubstr("could not be undone"));

    two.library.restart();
    EXPECT_EQ(two.recorded().size(), 2U) << two.views();
    expect_both_as_before(two, before);
}

// The records of the new options cannot be written, and the way back is refused at each of its commands in turn.
// Whatever the way back leaves, the next start ends with both logins, each with the old setting, and a reboot logs in
// to both.
TEST_P(UnrecordedLogins, ASecondRefusalInTheWayBackLeavesEveryLoginToTheNextStart)
{
    int twice = 0;
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "command " << skip << " after the records");
        TwoLogins two(GetParam(), change());
        const Views before = two.views();
        bool refused = false;
        Host::user().inject({.calls = user::file_rename, .subject = "temp_tgt", .skip = 1, .first = [&] {
                                 two.host.firmware().inject({.skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
                                 refused = true;
                             }});
        const Result result = change().change(two.library);
        Host::user().clear_faults();
        const bool struck = two.host.firmware().faults_struck() > 0;
        two.host.firmware().clear_faults();
        ASSERT_TRUE(refused);
        EXPECT_FALSE(result);
        twice += struck;

        expect_both_as_before(two, before);
        if (!struck)
            break;
    }
    EXPECT_GT(twice, 1);
}

} // namespace
