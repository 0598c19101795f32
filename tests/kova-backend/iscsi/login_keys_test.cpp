// A login is named by its target, portal, ISID qualifier and initiator name: another initiator name's login of the same
// portal and qualifier is another login, and no change or start takes the one for the other.
#include "sim/firmware/iscsi/boot.h"
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"
#include "wire/iscsi_regions.h"

#include <algorithm>
#include <set>
#include <sstream>

#include <gmock/gmock.h>

namespace {

constexpr char other_name[] = "iqn.2020-01.com.example:other";
constexpr char spare_name[] = "iqn.2020-01.com.example:spare";

// The changes of a target's login options that register its closed logins again: of its CHAP, and of its header
// digest.
Result configure_chap(const Library& library)
{
    return library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                       {{"AuthenticationMethod", "One-Way CHAP"},
                        {"TargetCHAPName", "iqn.2020-01.com.example:account"},
                        {"TargetSecret", "secret-of-14ch"},
                        {"CHAPParam", "Preferred"}});
}

Result ask_for_header_digest(const Library& library)
{
    return library.set(target0 + "/TargetLoginOptions/HeaderDigest", "CRC32C");
}

const struct OptionChange {
    const char* name;
    Result (*run)(const Library& library);
} option_changes[] = {{"ConfigureCHAP", configure_chap}, {"HeaderDigest", ask_for_header_digest}};

// Each persistent login to the disk that the firmware holds, as its qualifier and initiator name, in order.
std::vector<std::string> registered_logins(Host& host)
{
    std::vector<std::string> logins;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.registration && session.key.target_name == disk_name)
            logins.push_back(std::to_string(session.key.qualifier) + " " + session.key.initiator_name);
    std::ranges::sort(logins);
    return logins;
}

// Each session record of the disk, as its qualifier and initiator name, in order; and whether any line is there twice.
std::vector<std::string> recorded_logins(const Host& host)
{
    std::vector<std::string> logins;
    for (const Fields& fields : records_in(host))
        if (fields.size() > 7 && fields[3] == disk_name && !fields[6].empty())
            logins.push_back(fields[6] + " " + fields[7]);
    std::ranges::sort(logins);
    return logins;
}

bool has_twin_lines(const Host& host)
{
    std::vector<Fields> records = records_in(host);
    std::ranges::sort(records);
    return std::ranges::adjacent_find(records) != records.end();
}

// The library's login to a target, closed, and beside it another tool's login of its portal and qualifier under
// another initiator name, which the library was started since. With `boot` both carry the boot mark, and on Orvale the
// library's is the Primary boot target in flash.
struct OneKey {
    OneKey(ChipKind chip, bool boot_login) : chip_kind(chip), boot(boot_login)
    {
        serve_target(host);
        serve_target(host, spare_name);
        add();
    }

    sim::IscsiSessions& firmware() { return host.firmware().topic<sim::IscsiSessions>(); }

    void add()
    {
        const Parameters marked{{"BootTarget", "True"}, {"BootTargetPriority", "Primary"}};
        ASSERT_EQ(add_target(library, disk_name, disk_address, boot ? marked : Parameters{}), ok());
        own = firmware_sessions(host).at(0).key;
        sim::SessionKey key = own;
        key.initiator_name = other_name;
        sim::Session& added = firmware().add_persistent_login(first_iscsi_function, key);
        if (boot)
            added.flags |= session_flag_boot;
        // And a target after it, so that the record file is not left empty.
        ASSERT_EQ(add_target(library, spare_name), ok());
        library.restart();
        ASSERT_THAT(library.instances(target0, "Session"), testing::SizeIs(2));
    }

    // Deletes what a change left of the target and adds it again, unless it is as it was, the other login and the notes
    // of released marks included.
    void put_back(const std::vector<std::string>& before)
    {
        if (views() == before && firmware_login(other()) &&
            firmware_login(other())->flags == (boot ? session_flag_boot : 0U) &&
            !host.files.exists("/scratch/config/NVQ/kova/bootrel.txt"))
            return;
        for (const std::string& shown : library.instances(logical_hba, "Target"))
            ASSERT_TRUE(library.run(logical_hba + "/DeleteTarget",
                                    {{"InstanceNumber", shown.substr(shown.rfind("Target") + 6)}}));
        for (const sim::Session& session : firmware_sessions(host))
            firmware().drop(first_iscsi_function, session.handle);
        library.restart();
        add();
        ASSERT_EQ(views(), before);
    }

    std::optional<sim::Session> firmware_login(const sim::SessionKey& key)
    {
        for (const sim::Session& session : firmware_sessions(host))
            if (session.key == key && session.registration)
                return session;
        return std::nullopt;
    }

    sim::SessionKey other() const
    {
        sim::SessionKey key = own;
        key.initiator_name = other_name;
        return key;
    }

    // What stands of the library's own login: its registration and mark, its records, the boot region, and the model's
    // sessions under its initiator name.
    std::vector<std::string> views()
    {
        std::vector<std::string> views;
        const std::optional<sim::Session> login = firmware_login(own);
        views.push_back(login ? "registered flags " + std::to_string(login->flags) : "not registered");
        views.push_back(host.files.read(target_file_path));
        if (chip_kind == ChipKind::orvale) {
            const sim::Bytes& region = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
            views.emplace_back(region.begin(), region.end());
        }
        if (const std::optional<std::string> target = disk_target())
            for (const std::string& session : library.instances(*target, "Session"))
                if (library.get(session + "/SessionInitiatorName") == own.initiator_name)
                    views.push_back(library.get(session + "/ISIDQualifier") + " " +
                                    library.get(session + "/iSCSIBoot"));
        return views;
    }

    // The target's group, whose number a start may change.
    std::optional<std::string> disk_target()
    {
        for (const std::string& shown : library.instances(logical_hba, "Target"))
            if (library.get(shown + "/TargetISCSIName") == disk_name)
                return shown;
        return std::nullopt;
    }

    Result delete_disk_target()
    {
        const std::optional<std::string> target = disk_target();
        return target ? library.run(logical_hba + "/DeleteTarget",
                                    {{"InstanceNumber", target->substr(target->rfind("Target") + 6)}})
                      : failure();
    }

    ChipKind chip_kind;
    bool boot;
    Host host{board(chip_kind), {.nic = Access::none, .iscsi = Access::management}};
    Library library{host};
    sim::SessionKey own;
};

// The library's login lost beside another login of its portal and qualifier: where that login has a record of its own,
// the start registers the library's again. Where it has none, it takes the library's record for its own, as it takes
// a record that the version before wrote for a login under another name, and the start registers nothing.
TEST(OneKey, AStartRegistersALostLoginBesideAnotherOfItsKeyThatHasARecordOfItsOwn)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
        for (const bool other_recorded : {true, false}) {
            SCOPED_TRACE(testing::Message() << (chip == ChipKind::orvale ? "Orvale" : "Korrin")
                                            << (other_recorded ? ", the other login recorded" : ""));
            OneKey logins(chip, false);
            if (other_recorded) {
                ASSERT_EQ(ask_for_header_digest(logins.library), ok());
            }
            const std::vector<std::string> before = logins.views();
            const std::vector<std::string> recorded = recorded_logins(logins.host);
            logins.firmware().drop(first_iscsi_function, logins.firmware_login(logins.own)->handle);
            const std::vector<std::string> left = registered_logins(logins.host);

            for (const bool reboot : {false, true}) {
                if (reboot)
                    logins.host.reboot();
                logins.library.restart();
                EXPECT_EQ(recorded_logins(logins.host), recorded);
                EXPECT_TRUE(logins.firmware_login(logins.other()));
                if (!other_recorded) {
                    EXPECT_EQ(registered_logins(logins.host), left);
                    EXPECT_THAT(logins.library.instances(*logins.disk_target(), "Session"), testing::SizeIs(1));
                    continue;
                }
                EXPECT_EQ(logins.views(), before);
                ASSERT_TRUE(logins.firmware_login(logins.own));
                EXPECT_EQ(logins.firmware_login(logins.own)->login.has_value(), reboot);
                EXPECT_THAT(logins.library.instances(*logins.disk_target(), "Session"), testing::SizeIs(2));
            }
        }
}

// A deletion or a logout that fails after it released the library's login puts it back, beside the other login.
TEST(OneKey, AChangeThatFailsBesideAnotherLoginOfItsKeyPutsItsOwnBack)
{
    const struct {
        const char* change;
        const char* fault;
    } cases[] = {
        {"DeleteTarget", "refused release"}, {"DeleteTarget", "full disk"}, {"DeleteTargetPortal", "refused release"},
        {"DeleteTargetPortal", "full disk"}, {"Logout", "full disk"},
    };
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
        for (const auto& [change, fault] : cases) {
            SCOPED_TRACE(std::string(change) + " with a " + fault + (chip == ChipKind::orvale ? " on Orvale" : ""));
            OneKey logins(chip, false);
            std::string session = target0 + "/Session0";
            if (std::string(change) == "Logout") {
                // The library's own session, logged in, is the one that it logs out.
                ASSERT_EQ(logins.library.run(target0 + "/Login", {{"SessionInitiatorName", logins.own.initiator_name},
                                                                  {"ISIDQualifier", "0"}}),
                          ok());
                for (const std::string& shown : logins.library.instances(target0, "Session"))
                    if (logins.library.get(shown + "/SessionInitiatorName") == logins.own.initiator_name)
                        session = shown;
            }
            const std::vector<std::string> before = logins.views();

            if (std::string(fault) == "full disk")
                Host::user().inject(
                    {.calls = user::file_write, .subject = "temp_tgt", .times = user::Fault::always, .error = ENOSPC});
            else
                logins.host.firmware().inject({.opcode = op::iscsi_initiator::delete_persistent_login,
                                               .when =
                                                   [](const sim::Command& command) {
                                                       const auto request =
                                                           command.read<DELETE_PERSISTENT_LOGIN_PARAMS_IN>();
                                                       return sim::text_of(request.initiator_name) == other_name;
                                                   },
                                               .status = sim::illegal_request});
            const Result result =
                std::string(change) == "Logout"
                    ? logins.library.run(target0 + "/Logout",
                                         {{"InstanceNumber", session.substr(session.rfind("Session") + 7)}})
                : std::string(change) == "DeleteTarget"
                    ? logins.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}})
                    : logins.library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}});
            Host::user().clear_faults();
            logins.host.firmware().clear_faults();
            EXPECT_EQ(result, failure(KOVA_STATUS_DEL_PERSIST_FAILED));

            for (const bool reboot : {false, true}) {
                if (reboot)
                    logins.host.reboot();
                logins.library.restart();
                EXPECT_EQ(logins.views(), before) << (reboot ? "after a reboot" : "after a start");
                EXPECT_TRUE(logins.firmware_login(logins.other()));
            }
        }
}

// The views that a kill sweep leaves: those after the start that follows each run, by the point that the run was
// killed at, and those of the run that was not killed. A reboot and a start must leave them as they are.
class ViewsAfterKills {
public:
    // `checked` looks at the host after the start, before the reboot. The next run starts from closed sessions, as the
    // change finds them after an add.
    template <typename Views, typename Check>
    void take(OneKey& logins, const KillPoint& point, bool killed, Views views, Check checked)
    {
        logins.library.restart();
        std::vector<std::string> now = views();
        checked();
        logins.host.reboot();
        logins.library.restart();
        if (views() != now)
            ADD_FAILURE() << "a reboot changes the views, killed at " << point << ": "
                          << testing::PrintToString(views());
        logins.firmware().reboot();
        if (killed)
            killed_.emplace_back(testing::PrintToString(point), std::move(now));
        else
            after_ = std::move(now);
    }

    // The change leaves other views than `before`, and each killed run leaves them as they were or as the change does.
    void expect_each_old_or_new(const std::vector<std::string>& before) const
    {
        EXPECT_NE(after_, before);
        for (const auto& [point, views] : killed_)
            EXPECT_TRUE(views == before || views == after_)
                << "killed at " << point << ": " << testing::PrintToString(views);
    }

private:
    std::vector<std::pair<std::string, std::vector<std::string>>> killed_;
    std::vector<std::string> after_;
};

// A deletion killed at any management call beside another login of its key: after the next start and after a reboot,
// the library's login is as it was or as the deletion leaves it, in every view alike.
struct KilledDeletion {
    ChipKind chip;
    bool boot;
};

struct OneKeyKills : testing::TestWithParam<KilledDeletion> {};

INSTANTIATE_TEST_SUITE_P(, OneKeyKills,
                         testing::Values(KilledDeletion{ChipKind::orvale, false},
                                         KilledDeletion{ChipKind::orvale, true},
                                         KilledDeletion{ChipKind::korrin, false},
                                         KilledDeletion{ChipKind::korrin, true}),
                         [](const testing::TestParamInfo<KilledDeletion>& param) {
                             return std::string(param.param.chip == ChipKind::orvale ? "orvale" : "korrin") +
                                    (param.param.boot ? "BootLogins" : "Logins");
                         });

TEST_P(OneKeyKills, LeaveTheLibrarysLoginAsItWasOrAsAsked)
{
    const auto [chip, boot] = GetParam();
    OneKey logins(chip, boot);
    const std::vector<std::string> before = logins.views();
    ViewsAfterKills seen;
    const Swept swept =
        sweep_kills(logins.host, {.prepare = [&] { logins.put_back(before); },
                                  .change = [&] { logins.delete_disk_target(); },
                                  .check =
                                      [&](const KillPoint& point, bool killed) {
                                          seen.take(
                                              logins, point, killed, [&] { return logins.views(); }, [] {});
                                      },
                                  .kinds = user::management_call});
    EXPECT_GT(swept.management_calls, 10) << swept;
    seen.expect_each_old_or_new(before);
}

// The ISID qualifier of a Login, chosen by the sessions that the firmware holds now: another tool's persistent login or
// another process's open session, made after the library opened, holds its qualifier as the library's own do.
struct Qualifiers {
    Qualifiers()
    {
        serve_target(host);
        EXPECT_EQ(add_target(library), ok());
        own = firmware_sessions(host).at(0).key;
    }

    sim::IscsiSessions& firmware() { return host.firmware().topic<sim::IscsiSessions>(); }

    // Another tool's login at that qualifier, under the library's initiator name unless another is given.
    sim::Session& login_elsewhere(uint16_t qualifier, bool persistent, bool open, const std::string& initiator = "")
    {
        sim::SessionKey key = own;
        key.qualifier = qualifier;
        if (!initiator.empty())
            key.initiator_name = initiator;
        sim::Session& made = firmware().add_persistent_login(first_iscsi_function, key);
        if (open) {
            EXPECT_EQ(firmware().log_in(first_iscsi_function, made, *made.registration), sim::success);
        }
        if (!persistent)
            made.registration.reset();
        return made;
    }

    // Logs the library's closed session in, and has the target refuse the header digest that the next login first
    // asks for, so that the next login takes a second attempt under a qualifier of its own.
    void refuse_the_next_first_attempt()
    {
        ASSERT_EQ(library.run(target0 + "/Login"), ok());
        remote_targets(host).find(disk_name)->demands.header_digest = sim::Digest::refused;
        ASSERT_TRUE(library.set(target0 + "/TargetLoginOptions/HeaderDigest", "CRC32C"));
        ASSERT_TRUE(library.set(target0 + "/TargetLoginOptions/HeaderParam", "Preferred"));
    }

    std::optional<sim::Session> held(uint16_t qualifier, const std::string& initiator)
    {
        for (const sim::Session& session : firmware_sessions(host))
            if (session.key.qualifier == qualifier && session.key.initiator_name == initiator)
                return session;
        return std::nullopt;
    }

    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    Library library{host};
    sim::SessionKey own;
};

TEST(QualifierChoice, AGeneratedQualifierPassesOverWhatTheFirmwareHoldsAtThePortal)
{
    const struct {
        const char* other;
        bool persistent;
        bool open;
    } others[] = {
        {"another tool's persistent login", true, false},
        {"another process's open session", false, true},
        {"another tool's open persistent login", true, true},
    };
    for (const auto& [other, persistent, open] : others) {
        SCOPED_TRACE(other);
        Qualifiers fresh;
        // The library's closed session is taken over first, and the second login needs a qualifier of its own.
        ASSERT_EQ(fresh.library.run(target0 + "/Login"), ok());
        const sim::Session made = fresh.login_elsewhere(1, persistent, open);

        ASSERT_EQ(fresh.library.run(target0 + "/Login"), ok());
        const std::optional<sim::Session> second = fresh.held(2, fresh.own.initiator_name);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->login);
        EXPECT_TRUE(second->registration);
        const std::optional<sim::Session> untouched = fresh.held(1, fresh.own.initiator_name);
        ASSERT_TRUE(untouched);
        EXPECT_EQ(untouched->handle, made.handle);
        EXPECT_EQ(untouched->registration.has_value(), persistent);
        EXPECT_EQ(untouched->login.has_value(), open);
        EXPECT_EQ(fresh.library.get(target0 + "/Session1/ISIDQualifier"), "0002");
    }
}

TEST(QualifierChoice, AGivenQualifierThatTheFirmwareHoldsAtThePortalIsRefused)
{
    Qualifiers logins;
    auto& [host, library, own] = logins;
    const auto login_elsewhere = [&](auto... arguments) { return logins.login_elsewhere(arguments...); };
    const auto held = [&](uint16_t qualifier, const std::string& initiator) {
        return logins.held(qualifier, initiator);
    };
    login_elsewhere(1, true, false);
    login_elsewhere(2, false, true, other_name);
    const size_t registrations = host.firmware().received(op::iscsi_initiator::add_persistent_login).size();
    const struct {
        const char* given;
        const char* initiator;
    } refused[] = {
        {"1", ""},
        {"2", ""},
        {"0x2", other_name},
        // The library's own closed login, given under another initiator name, is another login of its qualifier.
        {"0", other_name},
    };
    for (const auto& [given, initiator] : refused) {
        SCOPED_TRACE(std::string(given) + " " + initiator);
        Parameters parameters{{"ISIDQualifier", given}};
        if (*initiator)
            parameters.emplace_back("SessionInitiatorName", initiator);
        EXPECT_EQ(library.run(target0 + "/Login", parameters), failure(KOVA_STATUS_ISID_ALREADY_IN_USE));
    }
    EXPECT_EQ(host.firmware().received(op::iscsi_initiator::add_persistent_login).size(), registrations);
    EXPECT_EQ(firmware_sessions(host).size(), 3U);

    // What it lets through: a free one, and the library's own closed login under its own name, which it takes over.
    ASSERT_EQ(library.run(target0 + "/Login", {{"ISIDQualifier", "0"}, {"SessionInitiatorName", own.initiator_name}}),
              ok());
    EXPECT_TRUE(held(0, own.initiator_name)->login);
    ASSERT_EQ(library.run(target0 + "/Login", {{"ISIDQualifier", "3"}, {"SessionInitiatorName", other_name}}), ok());
    ASSERT_TRUE(held(3, other_name));
    EXPECT_TRUE(held(3, other_name)->login);
    EXPECT_TRUE(held(3, other_name)->registration);
}

TEST(QualifierChoice, ALoginWhoseListingFailsFailsWithItsReason)
{
    Qualifiers logins;
    auto& [host, library, own] = logins;
    ASSERT_EQ(library.run(target0 + "/Login"), ok());
    const size_t sessions = firmware_sessions(host).size();
    for (const Opcode opcode : {op::iscsi_initiator::get_all_session_ids, op::iscsi_initiator::get_session}) {
        host.firmware().fail(opcode, sim::illegal_request, sim::Fault::always);
        const Result result = library.run(target0 + "/Login");
        host.firmware().clear_faults();
        EXPECT_FALSE(result);
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        EXPECT_EQ(firmware_sessions(host).size(), sessions);
    }
    EXPECT_EQ(library.run(target0 + "/Login"), ok());
}

// A login whose first attempt the target refuses tries again under another qualifier, which passes over what the
// firmware holds at the portal as the first choice does; with nothing else there it is the first free one again.
TEST(QualifierChoice, ALaterAttemptPassesOverWhatTheFirmwareHoldsAtThePortal)
{
    const struct {
        const char* other;
        bool persistent;
        bool open;
        uint16_t expected;
    } cases[] = {
        {"nothing else", false, false, 1},
        {"another tool's persistent login", true, false, 2},
        {"another process's open session", false, true, 2},
    };
    for (const auto& [other, persistent, open, expected] : cases) {
        SCOPED_TRACE(other);
        Qualifiers fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.refuse_the_next_first_attempt());
        std::optional<sim::Session> made;
        if (persistent || open)
            made = fresh.login_elsewhere(1, persistent, open);

        fresh.host.firmware().forget_received();
        ASSERT_EQ(fresh.library.run(target0 + "/Login"), ok());
        const std::vector<sim::Received> logins = fresh.host.firmware().received(op::iscsi_initiator::login);
        ASSERT_EQ(logins.size(), 2U);
        EXPECT_EQ(logins.back().read<MGMT_LOGIN_REQUEST>().isid_qualifier, expected);
        const std::optional<sim::Session> second = fresh.held(expected, fresh.own.initiator_name);
        ASSERT_TRUE(second);
        EXPECT_TRUE(second->login);
        EXPECT_TRUE(second->registration);
        if (made) {
            const std::optional<sim::Session> untouched = fresh.held(1, fresh.own.initiator_name);
            ASSERT_TRUE(untouched);
            EXPECT_EQ(untouched->handle, made->handle);
            EXPECT_EQ(untouched->registration.has_value(), persistent);
            EXPECT_EQ(untouched->login.has_value(), open);
        }
    }
}

// What the target's logins are, as the firmware, the records and, after a start, the model show them.
std::vector<std::string> login_views(Qualifiers& logins)
{
    std::vector<std::string> firmware;
    for (const sim::Session& session : firmware_sessions(logins.host))
        firmware.push_back(std::to_string(session.key.qualifier) + " " + session.key.initiator_name +
                           (session.registration ? " registered" : "") + (session.login ? " logged in" : ""));
    logins.library.restart();
    std::vector<std::string> model;
    for (const std::string& session : logins.library.instances(target0, "Session"))
        model.push_back(logins.library.get(session + "/ISIDQualifier") + " " +
                        logins.library.get(session + "/SessionInitiatorName") + " " +
                        logins.library.get(session + "/SessionStatus"));
    std::ranges::sort(firmware);
    std::ranges::sort(model);
    firmware.push_back(logins.host.files.read(target_file_path));
    firmware.insert(firmware.end(), model.begin(), model.end());
    return firmware;
}

// The library's closed login, alone or beside another tool's open login of its portal and qualifier under another
// initiator name, and a Login of it with each of its commands refused in turn. One that fails says why and leaves every
// view as it was, after a start and after a reboot; one that succeeds has its own session open, and leaves them as a
// Login that meets no refusal does: never a second login of the target from one initiator.
TEST(QualifierChoice, ALoginWithEachCommandRefusedInTurnEndsWithItsOwnSessionOrNone)
{
    for (const bool beside_other : {false, true}) {
        SCOPED_TRACE(beside_other ? "beside another initiator name's login" : "alone");
        Qualifiers logins;
        auto& [host, library, own] = logins;
        sim::SessionKey other_key = own;
        other_key.initiator_name = other_name;
        if (beside_other)
            logins.login_elsewhere(own.qualifier, true, true, other_name);
        const Parameters parameters =
            beside_other ? Parameters{{"SessionInitiatorName", own.initiator_name}} : Parameters{};
        // Back to the start: every session closed but the other tool's.
        const auto put_back = [&] {
            logins.firmware().reboot();
            if (beside_other) {
                sim::Session* const other = logins.firmware().of(first_iscsi_function).find(other_key);
                ASSERT_TRUE(other);
                ASSERT_EQ(logins.firmware().log_in(first_iscsi_function, *other, *other->registration), sim::success);
            }
            library.restart();
        };
        const auto rebooted = [&] {
            host.reboot();
            library.restart();
            std::vector<std::string> views = login_views(logins);
            put_back();
            return views;
        };
        const std::vector<std::string> before = login_views(logins);
        const std::vector<std::string> before_rebooted = rebooted();
        ASSERT_EQ(login_views(logins), before);

        host.firmware().forget_received();
        ASSERT_EQ(library.run(target0 + "/Login", parameters), ok());
        const auto code = [](const Opcode& opcode) {
            return static_cast<uint32_t>(opcode.subsystem) << 8 | opcode.number;
        };
        std::set<uint32_t> opcodes;
        for (const sim::Received& command : host.firmware().received())
            opcodes.insert(code(command.opcode()));
        ASSERT_TRUE(logins.held(own.qualifier, own.initiator_name)->login);
        const std::vector<std::string> after = login_views(logins);
        const std::vector<std::string> after_rebooted = rebooted();
        ASSERT_NE(after, before);

        int points = 0, failures = 0;
        for (const sim::Received& command : host.firmware().received()) {
            const Opcode opcode = command.opcode();
            if (!opcodes.erase(code(opcode)))
                continue;
            SCOPED_TRACE(testing::Message() << "opcode " << code(opcode));
            ASSERT_NO_FATAL_FAILURE(put_back());
            failures += refuse_each(
                host, opcode, [&] { return library.run(target0 + "/Login", parameters); },
                [&](const Result& result) {
                    ++points;
                    if (result) {
                        const std::optional<sim::Session> session = logins.held(own.qualifier, own.initiator_name);
                        EXPECT_TRUE(session && session->login) << "a Login answered " << result;
                    } else {
                        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
                        EXPECT_THAT(result.message, testing::Not(testing::IsEmpty()));
                    }
                    EXPECT_EQ(login_views(logins), result ? after : before);
                    EXPECT_EQ(rebooted(), result ? after_rebooted : before_rebooted);
                });
        }
        EXPECT_GT(failures, 3);
        EXPECT_GT(points, 10);
    }
}

// The firmware answers a login that it holds open already with 27. The Login then succeeds only when the session of
// its own key is open: not when only another initiator name's session of the portal and qualifier is, and then a
// registration that the Login made for a new qualifier goes again.
TEST(QualifierChoice, ALoginThatTheFirmwareHoldsOpenAlreadySucceedsOnlyWithItsOwnSessionOpen)
{
    const struct {
        const char* name;
        bool own_open; // by another process, which the library has not seen
        const char* qualifier;
    } cases[] = {
        {"only the other login open", false, ""},
        {"only the other login open, a new qualifier given", false, "5"},
        {"its own login open", true, ""},
    };
    for (const auto& [name, own_open, qualifier] : cases) {
        SCOPED_TRACE(name);
        Qualifiers logins;
        auto& [host, library, own] = logins;
        logins.login_elsewhere(own.qualifier, true, true, other_name);
        library.restart();
        Parameters parameters{{"SessionInitiatorName", own.initiator_name}};
        if (*qualifier)
            parameters.emplace_back("ISIDQualifier", qualifier);
        const std::vector<std::string> before = login_views(logins);
        if (own_open) {
            sim::Session* const session = logins.firmware().of(first_iscsi_function).find(own);
            ASSERT_TRUE(session);
            ASSERT_EQ(logins.firmware().log_in(first_iscsi_function, *session, *session->registration), sim::success);
        } else {
            host.firmware().inject(
                {.opcode = op::iscsi_initiator::login, .status = sim::failed(FW_DETAIL_SESSION_ALREADY_OPEN)});
        }
        const Result result = library.run(target0 + "/Login", parameters);
        host.firmware().clear_faults();
        if (own_open) {
            EXPECT_EQ(result, ok());
            EXPECT_TRUE(logins.held(own.qualifier, own.initiator_name)->login);
            EXPECT_EQ(library.get(target0 + "/Session0/SessionStatus"), "Open");
            continue;
        }
        EXPECT_EQ(result, failure(KOVA_STATUS_SESSION_ALREADY_EXISTS));
        EXPECT_EQ(login_views(logins), before);
        host.reboot();
        library.restart();
        EXPECT_FALSE(logins.held(5, own.initiator_name));
        EXPECT_TRUE(logins.held(own.qualifier, other_name)->login);
    }
}

// A listing that fails, at any point of a Login whose first attempt is refused, fails the Login with its reason and
// leaves no login of its own behind.
TEST(QualifierChoice, ALaterAttemptWhoseListingFailsFailsWithItsReason)
{
    bool failed_after_an_attempt = false;
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(skip);
        Qualifiers fresh;
        ASSERT_NO_FATAL_FAILURE(fresh.refuse_the_next_first_attempt());
        const size_t sessions = firmware_sessions(fresh.host).size();
        fresh.host.firmware().forget_received();
        fresh.host.firmware().inject({.opcode = op::iscsi_initiator::get_all_session_ids,
                                      .skip = skip,
                                      .times = sim::Fault::always,
                                      .status = sim::illegal_request});
        const Result result = fresh.library.run(target0 + "/Login");
        fresh.host.firmware().clear_faults();
        if (result)
            break;
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        EXPECT_EQ(firmware_sessions(fresh.host).size(), sessions);
        failed_after_an_attempt =
            failed_after_an_attempt || !fresh.host.firmware().received(op::iscsi_initiator::login).empty();
    }
    EXPECT_TRUE(failed_after_an_attempt);
}

// The persistent login that AddTarget or AddTargetPortal registers for its portal passes over the qualifiers that the
// firmware holds for the target at that portal, under any initiator name; one held at another portal is no obstacle.
TEST(QualifierChoice, AnAddedPortalsLoginPassesOverWhatTheFirmwareHoldsAtThePortal)
{
    constexpr char second_address[] = "192.0.2.11";
    const struct {
        const char* command;
        const char* target;
        const char* other_address;
        const char* other_initiator;
        uint16_t expected;
    } cases[] = {
        {"AddTarget", spare_name, disk_address, "", 2},
        {"AddTarget", spare_name, disk_address, other_name, 2},
        {"AddTarget", spare_name, second_address, "", 1},
        {"AddTargetPortal", disk_name, second_address, "", 2},
        {"AddTargetPortal", disk_name, second_address, other_name, 2},
        {"AddTargetPortal", disk_name, disk_address, "", 1},
    };
    for (const auto& [command, target, other_address, other_initiator, expected] : cases) {
        SCOPED_TRACE(std::string(command) + " beside " + other_address + " " + other_initiator);
        Qualifiers fresh;
        serve_target(fresh.host, spare_name);
        sim::SessionKey key = fresh.own;
        key.target_name = target;
        key.portal.address = sim::Ip(other_address);
        key.qualifier = 1;
        if (*other_initiator)
            key.initiator_name = other_initiator;
        const uint32_t other = fresh.firmware().add_persistent_login(first_iscsi_function, key).handle;

        const Result result = std::string(command) == "AddTarget"
                                  ? add_target(fresh.library, spare_name)
                                  : fresh.library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}});
        ASSERT_EQ(result, ok());
        const std::vector<sim::Received> added =
            fresh.host.firmware().received(op::iscsi_initiator::add_persistent_login);
        ASSERT_FALSE(added.empty());
        EXPECT_EQ(added.back().read<ADD_PERSISTENT_LOGIN_PARAMS>().request.isid_qualifier, expected);

        const std::vector<sim::Session> sessions = firmware_sessions(fresh.host);
        const auto own = std::ranges::find_if(sessions, [&](const sim::Session& session) {
            return session.key.target_name == target && session.key.qualifier == expected &&
                   session.key.initiator_name == fresh.own.initiator_name;
        });
        ASSERT_NE(own, sessions.end());
        EXPECT_TRUE(own->registration);
        const auto kept = std::ranges::find(sessions, other, &sim::Session::handle);
        ASSERT_NE(kept, sessions.end());
        EXPECT_EQ(kept->key, key);
        EXPECT_TRUE(kept->registration);
        EXPECT_FALSE(kept->login);
    }
}

TEST(QualifierChoice, AnAddedPortalWhoseListingFailsIsNotAdded)
{
    Qualifiers logins;
    auto& [host, library, own] = logins;
    serve_target(host, spare_name);
    const std::string records = host.files.read(target_file_path);
    const size_t registrations = host.firmware().received(op::iscsi_initiator::add_persistent_login).size();
    for (const Opcode opcode : {op::iscsi_initiator::get_all_session_ids, op::iscsi_initiator::get_session}) {
        host.firmware().fail(opcode, sim::illegal_request, sim::Fault::always);
        const Result target = add_target(library, spare_name);
        const Result portal = library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.11"}});
        host.firmware().clear_faults();
        for (const Result& result : {target, portal}) {
            EXPECT_FALSE(result);
            EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        }
        EXPECT_EQ(host.firmware().received(op::iscsi_initiator::add_persistent_login).size(), registrations);
        EXPECT_EQ(host.files.read(target_file_path), records);
        EXPECT_THAT(library.instances(logical_hba, "Target"), testing::SizeIs(1));
        EXPECT_THAT(library.instances(target0, "TargetPortal"), testing::SizeIs(1));
    }
    EXPECT_EQ(add_target(library, spare_name), ok());
    EXPECT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", "192.0.2.11"}}), ok());
}

// A change of the target's CHAP registers its login again under its own qualifier, which the other login shares.
TEST(OneKey, AChapChangeRegistersTheLoginAgainBesideAnotherOfItsKey)
{
    OneKey logins(ChipKind::orvale, false);
    ASSERT_EQ(logins.library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                 {{"AuthenticationMethod", "One-Way CHAP"},
                                  {"TargetCHAPName", "iqn.2020-01.com.example:account"},
                                  {"TargetSecret", "secret-of-14ch"},
                                  {"CHAPParam", "Preferred"}}),
              ok());
    const std::optional<sim::Session> again = logins.firmware_login(logins.own);
    ASSERT_TRUE(again);
    EXPECT_EQ(sim::text_of(again->registration->conn_login_opts.auth_data.chap_srp_format.chap.target_chap_name),
              "iqn.2020-01.com.example:account");
    EXPECT_TRUE(logins.firmware_login(logins.other()));
    logins.library.restart();
    EXPECT_EQ(logins.firmware_login(logins.own)->handle, again->handle);
}

// A change of the target's CHAP whose registrations are refused in turn puts back each login as it was: the other
// login under its own initiator name and options, and the library's own as its record holds it.
TEST(OneKey, AChapChangeThatFailsBesideAnotherLoginOfItsKeyPutsEachBackAsItWas)
{
    OneKey logins(ChipKind::orvale, false);
    const std::vector<std::string> before = logins.views();
    const std::optional<sim::Session> other = logins.firmware_login(logins.other());
    ASSERT_TRUE(other);
    const auto chap_name = [](const sim::Session& session) {
        return sim::text_of(session.registration->conn_login_opts.auth_data.chap_srp_format.chap.target_chap_name);
    };
    const int failures = refuse_each(
        logins.host, op::iscsi_initiator::add_persistent_login,
        [&] {
            return logins.library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                      {{"AuthenticationMethod", "One-Way CHAP"},
                                       {"TargetCHAPName", "iqn.2020-01.com.example:account"},
                                       {"TargetSecret", "secret-of-14ch"},
                                       {"CHAPParam", "Preferred"}});
        },
        [&](const Result& result) {
            if (result)
                return;
            EXPECT_EQ(logins.views(), before);
            const std::optional<sim::Session> now = logins.firmware_login(logins.other());
            ASSERT_TRUE(now);
            EXPECT_EQ(chap_name(*now), chap_name(*other));
        });
    EXPECT_GT(failures, 0);
}

// A target added with the library's own login, and a second persistent login to it made under another initiator name
// with ISID qualifier 3.
struct UnderAnotherName {
    explicit UnderAnotherName(ChipKind chip) : host{board(chip), {.nic = Access::none}}
    {
        serve_target(host);
        EXPECT_EQ(add_target(library), ok());
        own_name = firmware_sessions(host).at(0).key.initiator_name;
        EXPECT_EQ(library.run(target0 + "/Login", {{"SessionInitiatorName", other_name}, {"ISIDQualifier", "3"}}),
                  ok());
    }

    Host host;
    Library library{host};
    std::string own_name;
};

// Runs `body` for each change of the target's options, each on an Orvale of its own.
template <typename Body>
void for_each_change_under_another_name(Body body)
{
    for (const OptionChange& change : option_changes) {
        SCOPED_TRACE(change.name);
        UnderAnotherName logins(ChipKind::orvale);
        body(logins.host, logins.library, logins.own_name, change.run);
    }
}

// A login made under another initiator name keeps that name in its record through a change of the target's options,
// so that no start registers a login under the logical HBA's name that nobody asked for, after a reboot neither.
TEST(OneKey, AChangeKeepsTheRecordOfALoginUnderAnotherInitiatorName)
{
    for_each_change_under_another_name([](Host& host, Library& library, const std::string& own_name, auto run) {
        const std::vector<std::string> expected{"0 " + own_name, "3 " + std::string(other_name)};
        ASSERT_EQ(recorded_logins(host), expected);
        // Both closed, as a reboot leaves them until the target answers.
        host.firmware().topic<sim::IscsiSessions>().reboot();
        library.restart();

        ASSERT_EQ(run(library), ok());
        EXPECT_EQ(recorded_logins(host), expected);
        EXPECT_EQ(registered_logins(host), expected);
        library.restart();
        EXPECT_EQ(registered_logins(host), expected);
        host.reboot();
        library.restart();
        EXPECT_EQ(registered_logins(host), expected);
        EXPECT_EQ(recorded_logins(host), expected);
        EXPECT_THAT(library.instances(target0, "Session"), testing::SizeIs(2));
    });
}

// The same change refused at each of its registrations in turn, and at each listing of the sessions: each refusal
// leaves both logins and their records as they were, and so does the start after it.
TEST(OneKey, AChangeRefusedAtEachStepKeepsTheRecordOfALoginUnderAnotherInitiatorName)
{
    for (const auto& [change, run] : option_changes)
        for (const Opcode refused : {op::iscsi_initiator::add_persistent_login, op::iscsi_initiator::get_session}) {
            SCOPED_TRACE(testing::Message() << change << ", command " << int{refused.number});
            UnderAnotherName logins(ChipKind::korrin);
            Host& host = logins.host;
            Library& library = logins.library;
            const std::string& own_name = logins.own_name;
            host.firmware().topic<sim::IscsiSessions>().reboot();
            library.restart();
            const std::vector<std::string> expected{"0 " + own_name, "3 " + std::string(other_name)};
            const int failures = refuse_each(
                host, refused, [&] { return run(library); },
                [&](const Result&) {
                    EXPECT_EQ(recorded_logins(host), expected);
                    EXPECT_EQ(registered_logins(host), expected);
                    EXPECT_FALSE(has_twin_lines(host));
                });
            EXPECT_GT(failures, 0);
            library.restart();
            EXPECT_EQ(registered_logins(host), expected);
            EXPECT_EQ(recorded_logins(host), expected);
        }
}

// Beside another tool's login of its portal and qualifier, a change records each login under its own name, once: no
// line is there twice, so a start sets none aside, and it registers both logins again where the firmware lost them.
TEST(OneKey, AChangeBesideAnotherLoginOfItsKeyRecordsEachOnce)
{
    for (const auto& [change, run] : option_changes) {
        SCOPED_TRACE(change);
        OneKey logins(ChipKind::orvale, false);
        ASSERT_EQ(run(logins.library), ok());
        const std::vector<std::string> expected{"0 " + logins.own.initiator_name, "0 " + std::string(other_name)};
        EXPECT_EQ(recorded_logins(logins.host), expected);
        EXPECT_FALSE(has_twin_lines(logins.host));
        EXPECT_EQ(registered_logins(logins.host), expected);

        for (const sim::Session& session : firmware_sessions(logins.host))
            logins.firmware().drop(first_iscsi_function, session.handle);
        logins.library.restart();
        EXPECT_FALSE(logins.host.files.exists("/scratch/config/NVQ/kova/savetgt.txt.damaged"));
        EXPECT_EQ(registered_logins(logins.host), expected);
        EXPECT_EQ(recorded_logins(logins.host), expected);
    }
}

// A change of the target's CHAP or header digest killed at any management call beside another tool's login of its
// portal and qualifier: after the next start and after a reboot, the library's login is as it was or as the change
// leaves it, in every view alike, and the other login is registered with its mark. A note that the kill leaves names
// the library's own login as the version before named every login, and the other by its initiator name.
struct KilledChange {
    ChipKind chip;
    bool boot;
    const OptionChange* change;
};

struct OneKeyChangeKills : testing::TestWithParam<KilledChange> {};

INSTANTIATE_TEST_SUITE_P(, OneKeyChangeKills,
                         testing::Values(KilledChange{ChipKind::orvale, false, &option_changes[0]},
                                         KilledChange{ChipKind::orvale, true, &option_changes[0]},
                                         KilledChange{ChipKind::korrin, false, &option_changes[0]},
                                         KilledChange{ChipKind::korrin, true, &option_changes[0]},
                                         KilledChange{ChipKind::orvale, false, &option_changes[1]},
                                         KilledChange{ChipKind::orvale, true, &option_changes[1]},
                                         KilledChange{ChipKind::korrin, false, &option_changes[1]},
                                         KilledChange{ChipKind::korrin, true, &option_changes[1]}),
                         [](const testing::TestParamInfo<KilledChange>& param) {
                             return std::string(param.param.chip == ChipKind::orvale ? "orvale" : "korrin") +
                                    (param.param.boot ? "BootLogins" : "Logins") + param.param.change->name;
                         });

// The views of the library's own login alone: a change killed before its records are rewritten may leave the other
// login recorded as well, as the change was to register it.
std::vector<std::string> own_views(OneKey& logins)
{
    std::vector<std::string> views = logins.views();
    std::string own_records;
    std::istringstream lines(views.at(1));
    for (std::string line; std::getline(lines, line);)
        if (line.find(other_name) == std::string::npos)
            own_records += line + "\n";
    views.at(1) = own_records;
    return views;
}

TEST_P(OneKeyChangeKills, LeaveEachLoginAsItWasOrAsAsked)
{
    const auto [chip, boot, change] = GetParam();
    OneKey logins(chip, boot);
    const std::vector<std::string> before = logins.views();
    const std::vector<std::string> own_before = own_views(logins);
    ViewsAfterKills seen;
    int notes = 0;
    const auto other_stays = [&](const KillPoint& point) {
        const std::optional<sim::Session> other = logins.firmware_login(logins.other());
        if (!other)
            ADD_FAILURE() << "the other login is gone, killed at " << point;
        else
            EXPECT_EQ(other->flags & session_flag_boot, boot ? session_flag_boot : 0U) << "killed at " << point;
    };
    const Swept swept = sweep_kills(
        logins.host,
        {.prepare = [&] { logins.put_back(before); },
         .change = [&] { change->run(logins.library); },
         .check =
             [&](const KillPoint& point, bool killed) {
                 for (const Fields& note : records_in(logins.host, "/scratch/config/NVQ/kova/bootrel.txt")) {
                     ++notes;
                     if (note.size() == 9)
                         continue;
                     EXPECT_EQ(note.size(), 10U) << "killed at " << point;
                     EXPECT_EQ(note.back(), other_name) << "killed at " << point;
                 }
                 seen.take(
                     logins, point, killed, [&] { return own_views(logins); }, [&] { other_stays(point); });
             },
         .kinds = user::management_call});
    EXPECT_GT(swept.management_calls, 10) << swept;
    if (boot) {
        EXPECT_GT(notes, 0);
    }
    seen.expect_each_old_or_new(own_before);
}

// A logout of the library's session killed at any management call, or before a record file takes its new content,
// beside another tool's login of its key: after the next start and after a reboot, the library's login is as it was or
// logged out, and the other login stays.
TEST(OneKeyLogoutKills, LeaveTheLibrarysLoginAsItWasOrAsAsked)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin}) {
        SCOPED_TRACE(chip == ChipKind::orvale ? "Orvale" : "Korrin");
        OneKey logins(chip, false);
        const std::vector<std::string> before = logins.views();
        const std::vector<std::string> own_before = own_views(logins);
        ViewsAfterKills seen;
        std::string session;
        const Swept swept = sweep_kills(
            logins.host,
            {.prepare =
                 [&] {
                     logins.put_back(before);
                     ASSERT_EQ(logins.library.run(
                                   *logins.disk_target() + "/Login",
                                   {{"SessionInitiatorName", logins.own.initiator_name}, {"ISIDQualifier", "0"}}),
                               ok());
                     for (const std::string& shown : logins.library.instances(*logins.disk_target(), "Session"))
                         if (logins.library.get(shown + "/SessionInitiatorName") == logins.own.initiator_name)
                             session = shown;
                 },
             .change =
                 [&] {
                     logins.library.run(*logins.disk_target() + "/Logout",
                                        {{"InstanceNumber", session.substr(session.rfind("Session") + 7)}});
                 },
             .check =
                 [&](const KillPoint& point, bool killed) {
                     seen.take(
                         logins, point, killed, [&] { return own_views(logins); },
                         [&] { EXPECT_TRUE(logins.firmware_login(logins.other())) << "killed at " << point; });
                 },
             .kinds = user::management_call | user::file_rename});
        EXPECT_GT(swept.management_calls, 3) << swept;
        EXPECT_GT(swept.file_calls, 1) << swept;
        seen.expect_each_old_or_new(own_before);
    }
}

// The version before recorded a login made under another initiator name with the logical HBA's name. A change of the
// target's options takes that record for the login's own: it records the login under its name in the record's place,
// and the start after it registers no login under the HBA's name that nobody asked for.
TEST(OneKey, AChangeTakesTheRecordThatTheVersionBeforeWroteForALoginUnderAnotherName)
{
    for_each_change_under_another_name([](Host& host, Library& library, const std::string& own_name, auto run) {
        std::string records = host.files.read(target_file_path);
        const size_t at = records.find(std::string(",3,") + other_name);
        ASSERT_NE(at, std::string::npos);
        records.replace(at + 3, std::string(other_name).size(), own_name);
        host.files.write(target_file_path, records, 0600);
        ASSERT_EQ(recorded_logins(host), (std::vector<std::string>{"0 " + own_name, "3 " + own_name}));
        host.firmware().topic<sim::IscsiSessions>().reboot();

        ASSERT_EQ(run(library), ok());
        const std::vector<std::string> expected{"0 " + own_name, "3 " + std::string(other_name)};
        EXPECT_EQ(recorded_logins(host), expected);
        EXPECT_EQ(registered_logins(host), expected);
        library.restart();
        EXPECT_EQ(registered_logins(host), expected);
        EXPECT_EQ(recorded_logins(host), expected);
    });
}

// A start on the records and notes of the version before, which recorded a login made under another initiator name
// with the logical HBA's name and noted its released mark without a name: it registers no login under the HBA's name,
// after a reboot neither, and gives the login that the record was written for its mark back. A deletion then takes
// the two logins that there are.
TEST(OneKey, AStartTakesTheRecordAndTheNoteThatTheVersionBeforeWroteForALoginUnderAnotherName)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin}) {
        SCOPED_TRACE(chip == ChipKind::orvale ? "Orvale" : "Korrin");
        UnderAnotherName logins(chip);
        Host& host = logins.host;
        const std::string& own_name = logins.own_name;
        std::string records = host.files.read(target_file_path);
        const size_t at = records.find(std::string(",3,") + other_name);
        ASSERT_NE(at, std::string::npos);
        records.replace(at + 3, std::string(other_name).size(), own_name);
        host.files.write(target_file_path, records, 0600);
        // The mark that a killed change took off, noted as the version before noted every login: the record's key,
        // and no place in flash.
        std::string note;
        for (const Fields& fields : records_in(host))
            if (fields.size() > 6 && fields[6] == "3")
                for (size_t field = 0; field < 7; ++field)
                    note += fields[field] + ",";
        host.files.write("/scratch/config/NVQ/kova/bootrel.txt", note + ",\n", 0600);
        const std::vector<std::string> expected{"0 " + own_name, "3 " + std::string(other_name)};
        ASSERT_EQ(registered_logins(host), expected);

        for (const bool reboot : {false, true}) {
            if (reboot)
                host.reboot();
            logins.library.restart();
            EXPECT_EQ(registered_logins(host), expected) << (reboot ? "after a reboot" : "after a start");
            EXPECT_EQ(host.files.read(target_file_path), records);
            EXPECT_FALSE(host.files.exists("/scratch/config/NVQ/kova/bootrel.txt"));
            EXPECT_THAT(logins.library.instances(target0, "Session"), testing::SizeIs(2));
            for (const sim::Session& session : firmware_sessions(host))
                EXPECT_EQ(session.flags & session_flag_boot, session.key.qualifier == 3 ? session_flag_boot : 0U)
                    << session.key.qualifier;
        }

        // Closed, as a reboot leaves them until the target answers.
        host.firmware().topic<sim::IscsiSessions>().reboot();
        logins.library.restart();
        ASSERT_EQ(logins.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}), ok());
        EXPECT_THAT(firmware_sessions(host), testing::IsEmpty());
        EXPECT_THAT(records_in(host), testing::IsEmpty());
        logins.library.restart();
        EXPECT_THAT(firmware_sessions(host), testing::IsEmpty());
    }
}

// A logout of the library's persistent login takes that login's record alone: another initiator name's record of its
// portal and qualifier stays, and so does that login.
TEST(OneKey, ALogoutLeavesTheRecordOfAnotherLoginOfItsKey)
{
    OneKey logins(ChipKind::orvale, false);
    ASSERT_EQ(ask_for_header_digest(logins.library), ok());
    ASSERT_EQ(recorded_logins(logins.host),
              (std::vector<std::string>{"0 " + logins.own.initiator_name, "0 " + std::string(other_name)}));
    ASSERT_EQ(logins.library.run(target0 + "/Login",
                                 {{"SessionInitiatorName", logins.own.initiator_name}, {"ISIDQualifier", "0"}}),
              ok());
    std::string session;
    for (const std::string& shown : logins.library.instances(target0, "Session"))
        if (logins.library.get(shown + "/SessionInitiatorName") == logins.own.initiator_name)
            session = shown;
    ASSERT_FALSE(session.empty());

    ASSERT_EQ(
        logins.library.run(target0 + "/Logout", {{"InstanceNumber", session.substr(session.rfind("Session") + 7)}}),
        ok());
    const std::vector<std::string> left{"0 " + std::string(other_name)};
    EXPECT_EQ(recorded_logins(logins.host), left);
    EXPECT_EQ(registered_logins(logins.host), left);
    logins.library.restart();
    EXPECT_EQ(registered_logins(logins.host), left);
    EXPECT_EQ(recorded_logins(logins.host), left);
}

} // namespace
