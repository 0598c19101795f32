// Adding and deleting targets and portals, the firmware's target list, and the extended time-out.
#include "sim/firmware/iscsi/boot.h"
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"
#include "wire/iscsi_discovery.h"

#include <set>
#include <span>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

constexpr char second_address[] = "192.0.2.11";

Result delete_target0(const Library& library)
{
    return library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}});
}

Result add_portal(const Library& library, const std::string& address, const std::string& port = "3260")
{
    return library.run(target0 + "/AddTargetPortal", {{"IPAddress", address}, {"PortNumber", port}});
}

// Each as "address:port/tag".
std::vector<std::string> portals_of(const Library& library, const std::string& target)
{
    std::vector<std::string> portals;
    for (const std::string& portal : library.instances(target, "TargetPortal"))
        portals.push_back(library.get(portal + "/TargetIPAddress") + ":" + library.get(portal + "/TargetPortNumber") +
                          "/" + library.get(portal + "/PortalGroupTag"));
    return portals;
}

struct Targets : testing::Test {
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    Library library{host};
};

TEST_F(Targets, RefusedAdditionsChangeNothing)
{
    ASSERT_EQ(add_target(library), ok());
    const std::string recorded = host.files.read(target_file_path);

    EXPECT_EQ(add_target(library, "iqn.2020-01.com.example:a,b"), failure(KOVA_STATUS_INVALID_ISCSI_NAME));
    EXPECT_EQ(add_target(library, "iqn.2020-01.com.example:a\nb"), failure(KOVA_STATUS_INVALID_ISCSI_NAME));
    EXPECT_EQ(add_target(library, "IQN.2020-01.com.example:DISK"), failure(KOVA_STATUS_DUPLICATE_TARGET_ENTRY));
    EXPECT_EQ(add_target(library, "iqn.2020-01.com.example:b", disk_address, {{"PortNumber", "\n3260"}}),
              failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(add_portal(library, second_address, "\n3260"), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(add_portal(library, disk_address), failure(KOVA_STATUS_PORTAL_FOUND));

    ASSERT_TRUE(library.set(logical_hba + "/Discovery/DiscoverBootTargetThruDHCP", "Enabled"));
    EXPECT_EQ(add_target(library, "iqn.2020-01.com.example:b", disk_address, {{"BootTarget", "True"}}),
              failure(KOVA_STATUS_DISCOVER_BOOT_TARGET_FAILED));

    EXPECT_EQ(host.files.read(target_file_path), recorded);
    EXPECT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_THAT(library.instances(logical_hba, "Target"), SizeIs(1));
    EXPECT_THAT(portals_of(library, target0), SizeIs(1));
}

TEST_F(Targets, PortalsAreKeptInTheFormThatTheFirmwareReports)
{
    ASSERT_EQ(add_target(library, disk_name, "2001:db8::a"), ok());
    ASSERT_EQ(add_portal(library, disk_address, "0x1000"), ok());
    const auto expected = ElementsAre("2001:0DB8:0000:0000:0000:0000:0000:000A:3260/0", "192.0.2.10:4096/0");
    EXPECT_THAT(portals_of(library, target0), expected);
    EXPECT_THAT(library.instances(target0, "Session"), SizeIs(2));
    EXPECT_EQ(firmware_sessions(host).at(0).key.portal, sim::Portal{"2001:db8::a"});

    library.restart();
    EXPECT_THAT(portals_of(library, target0), expected);
}

TEST_F(Targets, DeletingAPortalLeavesOneWhosePortOnlyStartsAlike)
{
    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(add_portal(library, disk_address, "32600"), ok());
    EXPECT_EQ(library.run(target0 + "/DeleteTargetPortal"), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));
    ASSERT_EQ(library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}}), ok());

    EXPECT_THAT(portals_of(library, target0), ElementsAre("192.0.2.10:32600/0"));
    EXPECT_THAT(records_in(host), SizeIs(2));
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_EQ(firmware_sessions(host)[0].key.portal.port, 32600);

    // The model still has the deleted portal's session, which must not stand in the way.
    EXPECT_EQ(delete_target0(library), ok());
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
}

// A portal's deletion takes the records and the logins of its address and port alone: another portal of the address
// keeps its login and that login's CHAP, whichever portal the CHAP was set on first.
TEST(PortalDeletion, LeavesAnotherPortOfTheAddressAsItWas)
{
    for (const bool chap_first : {true, false}) {
        SCOPED_TRACE(chap_first ? "CHAP before the second portal" : "CHAP after it");
        Host host{board(ChipKind::orvale), {.nic = Access::none}};
        Library library{host};
        serve_target(host).portals.push_back({{sim::Ip(disk_address), 3261}, 2});
        ASSERT_EQ(add_target(library, disk_name, disk_address, {{"PortNumber", "3261"}}), ok());
        const auto configure_chap = [&] {
            ASSERT_EQ(library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                  {{"AuthenticationMethod", "One-Way CHAP"},
                                   {"TargetCHAPName", "iqn.2020-01.com.example:account"},
                                   {"TargetSecret", "secret-of-14ch"},
                                   {"CHAPParam", "Required"}}),
                      ok());
        };
        if (chap_first) {
            ASSERT_NO_FATAL_FAILURE(configure_chap());
        }
        ASSERT_EQ(add_portal(library, disk_address, "3260"), ok());
        if (!chap_first) {
            ASSERT_NO_FATAL_FAILURE(configure_chap());
        }
        std::vector<Fields> kept;
        for (const Fields& fields : records_in(host))
            if (fields[5] == "3260")
                kept.push_back(fields);
        ASSERT_THAT(kept, SizeIs(2));

        ASSERT_EQ(library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}}), ok());
        EXPECT_EQ(records_in(host), kept);
        EXPECT_THAT(portals_of(library, target0), ElementsAre("192.0.2.10:3260/0"));
        ASSERT_THAT(firmware_sessions(host), SizeIs(1));
        EXPECT_EQ(firmware_sessions(host)[0].key.portal.port, 3260);
        const std::optional<MGMT_LOGIN_OPTIONS> registered = firmware_sessions(host)[0].registration;
        ASSERT_TRUE(registered);
        EXPECT_EQ(registered->conn_login_opts.auth_data.auth_method_type, 1);

        library.restart();
        EXPECT_EQ(records_in(host), kept);
        ASSERT_THAT(firmware_sessions(host), SizeIs(1));
        EXPECT_EQ(firmware_sessions(host)[0].key.portal.port, 3260);
    }
}

TEST_F(Targets, WhatStaysInTheFileStaysInTheModel)
{
    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(add_target(library, "iqn.2020-01.com.example:b"), ok());
    const std::string recorded = host.files.read(target_file_path);

    for (const uint32_t call : {user::file_open, user::file_lock, user::file_write, user::file_rename}) {
        SCOPED_TRACE(call);
        Host::user().inject({.calls = call, .subject = "tgt.txt", .times = user::Fault::always});
        EXPECT_EQ(library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}}),
                  failure(KOVA_STATUS_DEL_PERSIST_FAILED));
        EXPECT_EQ(delete_target0(library), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
        Host::user().clear_faults();
        EXPECT_THAT(portals_of(library, target0), SizeIs(1));
        EXPECT_EQ(host.files.read(target_file_path), recorded);
    }
    EXPECT_EQ(delete_target0(library), ok());
    EXPECT_THAT(records_in(host), SizeIs(2));

    // A deletion rewrites the record file and never removes it, so a missing one proves none: the target goes, with
    // its login.
    ASSERT_EQ(add_target(library), ok());
    host.files.remove(target_file_path);
    EXPECT_EQ(delete_target0(library), ok());
    EXPECT_FALSE(library.has(target0));
    for (const sim::Session& session : firmware_sessions(host))
        EXPECT_NE(session.key.target_name, disk_name);
    EXPECT_FALSE(host.files.exists(target_file_path));
}

TEST_F(Targets, ASessionThatCannotBeReadIsNotTakenForClosed)
{
    serve_target(host);
    ASSERT_EQ(add_target(library), ok());
    host.reboot(); // logs in behind the library's back

    host.firmware().fail(op::iscsi_initiator::get_session, sim::illegal_field, sim::Fault::always);
    EXPECT_EQ(delete_target0(library), failure(KOVA_STATUS_GET_SESSION_FAILED));
    EXPECT_THAT(records_in(host), SizeIs(2));
    EXPECT_TRUE(firmware_sessions(host).at(0).registration);
}

TEST_F(Targets, StartUpListsAndRecordsTheTargetsOfAnotherTool)
{
    auto& firmware = host.firmware().topic<sim::IscsiSessions>();
    sim::MemoryTarget& remote = serve_target(host);
    remote.portals = {{{disk_address}, 7}, {{second_address}, 9}, {{second_address, 3261}, 9}};
    uint16_t qualifier = 0;
    for (const sim::TaggedPortal& tagged : remote.portals)
        firmware.add_persistent_login(first_iscsi_function,
                                      {disk_name, tagged.portal, qualifier++, "iqn.2020-01.com.example:host"});
    host.reboot();

    // Counts that run past the answer are cut to what it holds.
    host.firmware().inject({.opcode = op::iscsi_initiator::report_target, .skip = 1, .tamper = [](sim::Command& c) {
                                auto& info = *reinterpret_cast<MGMT_TARGET_INFO*>(c.payload.data());
                                (info.pg_list + 1)->portal_count = UINT16_MAX;
                            }});
    library.restart();

    EXPECT_THAT(portals_of(library, target0),
                ElementsAre("192.0.2.10:3260/7", "192.0.2.11:3260/9", "192.0.2.11:3261/9"));
    EXPECT_EQ(library.get(target0 + "/TargetType"), "Static");
    ASSERT_THAT(records_in(host), SizeIs(3));
    EXPECT_EQ(records_in(host)[2].back(), "True");
}

TEST(TargetLimits, TidewellTakesNoIpv6AndAtMost128Targets)
{
    constexpr int most_targets = 128;
    Host host{board(ChipKind::tidewell2), {.nic = Access::none}};
    Library library{host};
    EXPECT_EQ(add_target(library, disk_name, "2001:db8::a"), failure(KOVA_STATUS_IPV6_NOT_SUPPORTED));

    std::string records;
    for (int i = 0; i < most_targets; ++i)
        records += "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.t" + std::to_string(i) + ",192.0.2.10,3260" +
                   std::string(16, ',') + "\n";
    host.files.write(target_file_path, records);
    library.restart();
    EXPECT_EQ(add_target(library), failure(KOVA_STATUS_TGTTBL_FULL));
    ASSERT_EQ(delete_target0(library), ok());
    EXPECT_EQ(add_target(library), ok());
    EXPECT_EQ(add_portal(library, "2001:db8::a"), failure(KOVA_STATUS_IPV6_NOT_SUPPORTED));
}

TEST_F(Targets, ManagementInterfaceHasNoExtendedTimeout)
{
    ASSERT_EQ(add_target(library), ok());
    EXPECT_EQ(library.get(target0 + "/ETO"), "N/A");
    EXPECT_EQ(library.set(target0 + "/ETO", "60"), failure(KOVA_STATUS_CFG_ETO_NOT_SUPPORTED));
}

TEST(ExtendedTimeout, ReachesEverySessionAndTheNextLogin)
{
    Host host{board(ChipKind::tidewell3), {.iscsi = Access::legacy_device}};
    serve_target(host);
    Library library{host};
    const auto timeouts = [&] {
        std::vector<uint32_t> seconds;
        for (const sim::Session& session : firmware_sessions(host))
            seconds.push_back(session.extended_timeout);
        return seconds;
    };

    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(add_portal(library, second_address), ok());
    EXPECT_EQ(library.get(target0 + "/ETO"), "30");
    ASSERT_EQ(library.set(target0 + "/ETO", "0x40"), ok());
    EXPECT_THAT(timeouts(), ElementsAre(64, 64));
    host.firmware().fail(op::iscsi_initiator::set_session_config, sim::illegal_field);
    EXPECT_EQ(library.set(target0 + "/ETO", "70").last_status, KOVA_STATUS_SET_SESSION_CONFIG);
    EXPECT_EQ(library.get(target0 + "/ETO"), "64");

    ASSERT_EQ(library.run(target0 + "/Logout"), ok());
    ASSERT_EQ(library.run(target0 + "/Logout"), ok());
    ASSERT_EQ(library.set(target0 + "/ETO", "90"), ok());
    ASSERT_EQ(library.run(target0 + "/Login"), ok());
    EXPECT_THAT(timeouts(), ElementsAre(90));

    host.firmware().fail(op::iscsi_initiator::set_session_config, sim::illegal_field);
    EXPECT_EQ(library.run(target0 + "/Login"), ok(KOVA_STATUS_ETO_FAILED));
    EXPECT_EQ(library.get(target0 + "/Session1/SessionStatus"), "Open");
}

} // namespace

// Logins of the target that this process's model does not show, as another tool or another initiator name makes them
// after the library opened.
struct HeldLogins {
    const char* name;
    size_t extra_logins;
    bool second_of_one_key;
    bool logged_in;
    bool restart_first;
    bool boot = false;             // the extra logins carry the firmware's boot mark
    bool registered_again = false; // after the start, the library's own login under a new handle
};

const HeldLogins held_logins[] = {
    {"a login that no record names", 1, false, false, false},
    {"two sessions of one key, both registered", 1, true, false, false},
    {"two sessions of one key, the other logged in", 1, true, true, false},
    {"more logins than a target has sessions", 70, false, false, false},
    {"more logins than a target has sessions, at a start", 70, false, false, true},
    {"a boot login that no record names", 1, false, false, false, true},
    {"some logins, the library's registered again", 8, false, false, true, false, true},
    {"more logins than a target has sessions, the library's registered again", 70, false, false, true, false, true},
};

std::vector<sim::Session> sessions_of_disk(Host& host)
{
    std::vector<sim::Session> found;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.key.target_name == disk_name)
            found.push_back(session);
    return found;
}

// As another process does: the firmware holds the login under a new handle.
void register_again(Host& host, const sim::SessionKey& key)
{
    auto& firmware = host.firmware().topic<sim::IscsiSessions>();
    for (const sim::Session& session : firmware_sessions(host))
        if (session.key == key)
            firmware.drop(first_iscsi_function, session.handle);
    firmware.add_persistent_login(first_iscsi_function, key);
}

// As another tool would register them, beside the library's own login.
void add_held_logins(Host& host, const HeldLogins& held, const sim::SessionKey& own)
{
    auto& firmware = host.firmware().topic<sim::IscsiSessions>();
    for (size_t i = 0; i < held.extra_logins; ++i) {
        sim::SessionKey key = own;
        if (held.second_of_one_key)
            key.initiator_name = "iqn.2020-01.com.example:other";
        else
            key.qualifier = static_cast<uint16_t>(100 + i);
        sim::Session& session = firmware.add_persistent_login(first_iscsi_function, key);
        if (held.boot)
            session.flags |= session_flag_boot;
        if (held.logged_in) {
            EXPECT_EQ(firmware.log_in(first_iscsi_function, session, *session.registration), sim::success);
        }
    }
}

// With records that cannot be removed, the deletion must leave every login as it was.
void delete_held_target(ChipKind chip, const HeldLogins& held, bool refused)
{
    Host host{board(chip), {.nic = Access::none}};
    serve_target(host);
    Library library{host};
    ASSERT_EQ(add_target(library), ok());
    const sim::SessionKey own = sessions_of_disk(host).at(0).key;
    add_held_logins(host, held, own);
    if (held.restart_first)
        library.restart();
    if (held.registered_again)
        register_again(host, own);
    const std::string records = host.files.read(target_file_path);
    const size_t logins = sessions_of_disk(host).size();
    ASSERT_EQ(logins, 1 + held.extra_logins);

    if (held.logged_in || refused) {
        // The released logins are registered again, as the firmware held them.
        if (refused)
            Host::user().inject({.calls = user::file_rename, .subject = "tgt.txt", .times = user::Fault::always});
        EXPECT_EQ(delete_target0(library),
                  failure(held.logged_in ? KOVA_STATUS_ACTIVE_SESSIONS_PRESENT : KOVA_STATUS_DEL_PERSIST_FAILED));
        Host::user().clear_faults();
        EXPECT_EQ(host.files.read(target_file_path), records);
        EXPECT_TRUE(library.has(target0));
        const std::vector<sim::Session> kept = sessions_of_disk(host);
        EXPECT_EQ(kept.size(), logins);
        for (const sim::Session& session : kept) {
            EXPECT_TRUE(session.registration) << session.key.initiator_name << " " << session.key.qualifier;
            const bool marked = held.boot && session.key.qualifier != own.qualifier;
            EXPECT_EQ(session.flags & session_flag_boot, marked ? session_flag_boot : 0U);
        }
        return;
    }
    EXPECT_EQ(delete_target0(library), ok());
    EXPECT_THAT(sessions_of_disk(host), IsEmpty());
    EXPECT_THAT(records_in(host), IsEmpty());
    EXPECT_FALSE(library.has(target0));
    library.restart();
    EXPECT_FALSE(library.has(target0));
    host.reboot();
    EXPECT_THAT(sessions_of_disk(host), IsEmpty());
    library.restart();
    EXPECT_FALSE(library.has(target0));
}

TEST(HeldLogins, ADeletionReleasesEveryLoginThatTheFirmwareHoldsOfTheTarget)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
        for (const HeldLogins& held : held_logins)
            for (const bool refused : {false, true}) {
                SCOPED_TRACE(std::string(held.name) + (chip == ChipKind::orvale ? " on Orvale" : " on Korrin") +
                             (refused ? ", its records refused" : ""));
                if (!refused || !held.logged_in)
                    delete_held_target(chip, held, refused);
            }
}

// A target with more persistent logins than the model shows sessions, one of them registered again since the start.
struct PastTheShownSessions {
    PastTheShownSessions()
    {
        serve_target(host);
        EXPECT_EQ(add_target(library), ok());
        own = sessions_of_disk(host).at(0).key;
        add_held_logins(host, held_logins[std::size(held_logins) - 1], own);
        library.restart();
        register_again(host, own);
    }

    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    Library library{host};
    sim::SessionKey own;
};

// A change of the target's CHAP or login options registers every login that the firmware holds again with it, and a
// deletion whose session read is refused either releases them all or none, and names its reason.
TEST(HeldLogins, ChangesActOnEveryLoginPastTheSessionsThatTheModelShows)
{
    {
        PastTheShownSessions target;
        ASSERT_THAT(target.library.instances(target0, "Session"), SizeIs(64));
        ASSERT_EQ(target.library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                     {{"AuthenticationMethod", "One-Way CHAP"},
                                      {"TargetCHAPName", "array"},
                                      {"TargetSecret", "secret-of-array"}}),
                  ok());
        ASSERT_EQ(target.library.set(target0 + "/TargetLoginOptions/HeaderDigest", "CRC32C"), ok());
        const std::vector<sim::Session> sessions = sessions_of_disk(target.host);
        ASSERT_THAT(sessions, SizeIs(71));
        for (const sim::Session& session : sessions) {
            ASSERT_TRUE(session.registration) << session.key.qualifier;
            const MGMT_CONN_LOGIN_OPTIONS& options = session.registration->conn_login_opts;
            EXPECT_EQ(sim::text_of(options.auth_data.chap_srp_format.chap.target_secret), "secret-of-array")
                << session.key.qualifier;
            EXPECT_NE(options.header_digest, 0) << session.key.qualifier;
        }
    }
    for (const int skip : {0, 30, 59}) {
        SCOPED_TRACE(testing::Message() << "session read " << skip << " refused");
        PastTheShownSessions target;
        const std::string records = target.host.files.read(target_file_path);
        target.host.firmware().inject(
            {.opcode = op::iscsi_initiator::get_session, .skip = skip, .status = sim::failed(FW_DETAIL_NONE)});
        const Result result = delete_target0(target.library);
        target.host.firmware().clear_faults();
        if (result) {
            EXPECT_THAT(sessions_of_disk(target.host), IsEmpty());
            EXPECT_THAT(records_in(target.host), IsEmpty());
            continue;
        }
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        EXPECT_THAT(result.message, testing::Not(IsEmpty()));
        EXPECT_EQ(target.host.files.read(target_file_path), records);
        EXPECT_THAT(sessions_of_disk(target.host), SizeIs(71));
        EXPECT_EQ(delete_target0(target.library), ok());
        EXPECT_THAT(sessions_of_disk(target.host), IsEmpty());
    }
}

// The library's boot login, registered again under a new handle with its mark as another process does, comes after 70
// open sessions, past the sessions that the model shows. A change of its CHAP or its digest writes its boot target in
// flash again with the new setting, and a change that fails leaves the flash as it was.
class BootLoginPastTheShownSessions : public testing::TestWithParam<std::function<Result(const Library&, int)>> {};

INSTANTIATE_TEST_SUITE_P(, BootLoginPastTheShownSessions,
                         testing::Values(
                             [](const Library& library, int setting) {
                                 return library.run(
                                     target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                     {{"AuthenticationMethod", "One-Way CHAP"},
                                      {"TargetCHAPName", "array"},
                                      {"TargetSecret", setting == 0 ? "first-secret" : "second-secret"}});
                             },
                             [](const Library& library, int setting) {
                                 return library.set(target0 + "/TargetLoginOptions/HeaderDigest",
                                                    setting == 0 ? "None" : "CRC32C");
                             }),
                         [](const testing::TestParamInfo<std::function<Result(const Library&, int)>>& param) {
                             return param.index == 0 ? "ConfigureCHAP" : "HeaderDigest";
                         });

TEST_P(BootLoginPastTheShownSessions, KeepsItsBootTargetThroughAChange)
{
    const std::function<Result(const Library&, int)>& change = GetParam();
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    serve_target(host);
    Library library{host};
    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(change(library, 0), ok());
    ASSERT_EQ(library.run(target0 + "/Session0/ConfigureBootTarget",
                          {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}}),
              ok());
    const sim::SessionKey own = sessions_of_disk(host).at(0).key;
    // Open sessions keep their handles through the change, which registers only the closed login again.
    add_held_logins(host, {"open logins", 70, false, true, false}, own);
    auto& firmware = host.firmware().topic<sim::IscsiSessions>();
    const std::vector<sim::Session> held = sessions_of_disk(host);
    const sim::Session old = *std::ranges::find(held, own, &sim::Session::key);
    firmware.drop(first_iscsi_function, old.handle);
    sim::Session& again = firmware.add_persistent_login(first_iscsi_function, own);
    again.registration = old.registration;
    again.flags = old.flags;
    const auto own_session = [&] {
        const std::vector<sim::Session> sessions = sessions_of_disk(host);
        return *std::ranges::find(sessions, own, &sim::Session::key);
    };
    library.restart();
    ASSERT_THAT(library.instances(target0, "Session"), SizeIs(64));
    const auto flash = [&] { return host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region); };
    const sim::Bytes before = flash();
    ASSERT_FALSE(before.empty());

    ASSERT_EQ(change(library, 1), ok());
    const sim::Bytes after = flash();
    EXPECT_NE(after, before);
    EXPECT_TRUE(own_session().flags & session_flag_boot);
    library.restart();
    EXPECT_EQ(flash(), after);
    ASSERT_EQ(change(library, 0), ok());
    EXPECT_EQ(flash(), before);

    const int failures = refuse_each(
        host, op::common::write_object, [&] { return change(library, 1); },
        [&](const Result& result) {
            if (!result) {
                EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
                EXPECT_EQ(flash(), before);
            }
            library.restart();
            if (result) {
                EXPECT_EQ(flash(), after);
                ASSERT_EQ(change(library, 0), ok());
            }
            EXPECT_EQ(flash(), before);
            EXPECT_TRUE(own_session().flags & session_flag_boot);
        });
    EXPECT_GT(failures, 1);

    // The firmware logs in again at a reboot, and the boot code finds the changed boot target.
    ASSERT_EQ(change(library, 1), ok());
    host.reboot();
    library.restart();
    EXPECT_EQ(flash(), after);
    EXPECT_TRUE(own_session().flags & session_flag_boot);
}

// Another tool registered the library's login again, under a new handle, and a second session of its portal and
// qualifier under another initiator name: the Logout logs out its own session and leaves the other's login.
TEST(HeldLogins, ALogoutEndsItsOwnSessionOfTwoOfOneKey)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin}) {
        SCOPED_TRACE(chip == ChipKind::orvale ? "Orvale" : "Korrin");
        Host host{board(chip), {.nic = Access::none}};
        serve_target(host);
        Library library{host};
        ASSERT_EQ(add_target(library), ok());
        ASSERT_EQ(library.run(target0 + "/Login", {{"IPAddress", disk_address}}), ok());
        const sim::Session own = sessions_of_disk(host).at(0);
        ASSERT_TRUE(own.login);

        auto& firmware = host.firmware().topic<sim::IscsiSessions>();
        firmware.drop(first_iscsi_function, own.handle);
        sim::Session& again = firmware.add_persistent_login(first_iscsi_function, own.key);
        ASSERT_EQ(firmware.log_in(first_iscsi_function, again, *own.registration), sim::success);
        sim::SessionKey other = own.key;
        other.initiator_name = "iqn.2020-01.com.example:other";
        firmware.add_persistent_login(first_iscsi_function, other);

        // The other session is closed, and has no LUNs to show.
        EXPECT_TRUE(library.run(target0 + "/Logout"));
        const std::vector<sim::Session> left = sessions_of_disk(host);
        ASSERT_THAT(left, SizeIs(1));
        EXPECT_EQ(left[0].key.initiator_name, other.initiator_name);
        EXPECT_TRUE(left[0].registration);
        EXPECT_FALSE(left[0].login);
    }
}

// The deletion of a portal releases every login of that portal that the firmware holds, and those of that portal alone.
TEST(HeldLogins, APortalsDeletionReleasesEveryLoginOfThatPortal)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin}) {
        for (const bool logged_in : {false, true}) {
            SCOPED_TRACE(std::string(chip == ChipKind::orvale ? "Orvale" : "Korrin") +
                         (logged_in ? ", the other logged in" : ""));
            Host host{board(chip), {.nic = Access::none}};
            serve_target(host).portals.push_back({{second_address}, 2});
            Library library{host};
            ASSERT_EQ(add_target(library), ok());
            ASSERT_EQ(add_portal(library, second_address), ok());
            std::vector<sim::Session> before = sessions_of_disk(host);
            ASSERT_THAT(before, SizeIs(2));

            auto& firmware = host.firmware().topic<sim::IscsiSessions>();
            for (const sim::Session& session : before) {
                sim::SessionKey other = session.key;
                other.initiator_name = "iqn.2020-01.com.example:other";
                sim::Session& added = firmware.add_persistent_login(first_iscsi_function, other);
                if (logged_in && session.key.portal.address.text() == second_address) {
                    ASSERT_EQ(firmware.log_in(first_iscsi_function, added, *added.registration), sim::success);
                }
            }
            const std::string records = host.files.read(target_file_path);

            const Result result = library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "1"}});
            std::vector<std::string> left;
            for (const sim::Session& session : sessions_of_disk(host))
                left.push_back(session.key.portal.address.text() +
                               (session.key.initiator_name.ends_with(":other") ? " other" : " own"));
            std::ranges::sort(left);
            if (logged_in) {
                EXPECT_EQ(result, failure(KOVA_STATUS_ACTIVE_SESSIONS_PRESENT));
                EXPECT_THAT(left, SizeIs(4));
                EXPECT_EQ(host.files.read(target_file_path), records);
                continue;
            }
            EXPECT_EQ(result, ok());
            EXPECT_THAT(left, ElementsAre(std::string(disk_address) + " other", std::string(disk_address) + " own"));
            EXPECT_THAT(records_in(host), SizeIs(2));
            library.restart();
            EXPECT_THAT(library.instances(target0, "TargetPortal"), SizeIs(1));
        }
    }
}

// A start registers the library's recorded login again once the firmware has lost it, however many other logins of
// the target the firmware holds, past the sessions that the model shows too; one that the firmware holds stays as it
// is.
TEST(HeldLogins, AStartRegistersALostLoginPastTheShownSessions)
{
    for (const size_t others : {8, 63, 70}) {
        SCOPED_TRACE(testing::Message() << others << " other logins");
        Host host{board(ChipKind::korrin), {.nic = Access::none}};
        serve_target(host);
        Library library{host};
        ASSERT_EQ(add_target(library), ok());
        const sim::SessionKey own = sessions_of_disk(host).at(0).key;
        add_held_logins(host, {"other logins", others, false, false, false}, own);
        const std::string records = host.files.read(target_file_path);
        library.restart();
        const auto own_login = [&] {
            const std::vector<sim::Session> sessions = sessions_of_disk(host);
            const auto found = std::ranges::find(sessions, own, &sim::Session::key);
            return found == sessions.end() ? std::nullopt : std::optional(*found);
        };
        const uint32_t handle = own_login()->handle;
        library.restart();
        EXPECT_EQ(own_login()->handle, handle);

        host.firmware().topic<sim::IscsiSessions>().drop(first_iscsi_function, handle);
        library.restart();
        ASSERT_TRUE(own_login());
        EXPECT_TRUE(own_login()->registration);
        EXPECT_THAT(sessions_of_disk(host), SizeIs(others + 1));
        EXPECT_EQ(host.files.read(target_file_path), records);
    }
}

// A deletion that fails at a release gives every login that it released its mark back, one past the sessions that the
// model shows too, and a start finds them so: refused at the first releases, and at the last, that of the boot login
// that the model cannot show.
TEST(HeldLogins, AFailedDeletionGivesALoginPastTheShownSessionsItsMarkBack)
{
    for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
        for (const int refused : {0, 1, 63, 64}) {
            SCOPED_TRACE(testing::Message()
                         << (chip == ChipKind::orvale ? "Orvale" : "Korrin") << ", release " << refused << " refused");
            Host host{board(chip), {.nic = Access::none}};
            serve_target(host);
            Library library{host};
            ASSERT_EQ(add_target(library), ok());
            const sim::SessionKey own = sessions_of_disk(host).at(0).key;
            add_held_logins(host, {"other logins", 63, false, false, false}, own);
            sim::SessionKey last = own;
            last.qualifier = 300;
            host.firmware().topic<sim::IscsiSessions>().add_persistent_login(first_iscsi_function, last).flags |=
                session_flag_boot;
            library.restart();
            ASSERT_THAT(library.instances(target0, "Session"), SizeIs(64));
            const std::string records = host.files.read(target_file_path);

            host.firmware().inject({.opcode = op::iscsi_initiator::delete_persistent_login,
                                    .skip = refused,
                                    .times = sim::Fault::always,
                                    .status = sim::illegal_request});
            EXPECT_EQ(delete_target0(library), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
            host.firmware().clear_faults();
            const auto marked = [&] {
                std::vector<uint16_t> qualifiers;
                for (const sim::Session& session : sessions_of_disk(host)) {
                    EXPECT_TRUE(session.registration) << session.key.qualifier;
                    if (session.flags & session_flag_boot)
                        qualifiers.push_back(session.key.qualifier);
                }
                return qualifiers;
            };
            EXPECT_THAT(sessions_of_disk(host), SizeIs(65));
            EXPECT_THAT(marked(), ElementsAre(300));
            EXPECT_EQ(host.files.read(target_file_path), records);
            library.restart();
            EXPECT_THAT(marked(), ElementsAre(300));
        }
}

namespace {

constexpr ptrdiff_t sessions_shown = 64; // the most Session groups that a target has

// The library's login to a Korrin target, and 99 others of it that another tool registered beside it before the
// library's start: more than the model has room to show.
struct HundredLogins {
    HundredLogins()
    {
        serve_target(host);
        EXPECT_EQ(add_target(library), ok());
        own = sessions_of_disk(host).at(0).key;
        add_held_logins(host, {"other logins", 99, false, false, false}, own);
        library.restart();
        held = sessions_of_disk(host);
        records = host.files.read(target_file_path);
    }

    // The firmware's logins and the records as they were before the deletion, for the next run.
    void put_back()
    {
        auto& firmware = host.firmware().topic<sim::IscsiSessions>();
        for (const sim::Session& session : firmware_sessions(host))
            firmware.drop(first_iscsi_function, session.handle);
        for (const sim::Session& session : held) {
            sim::Session& again = firmware.add_persistent_login(first_iscsi_function, session.key);
            again.registration = session.registration;
            again.flags = session.flags;
        }
        host.files.write(target_file_path, records, 0600);
        library.restart();
        host.firmware().forget_received();
    }

    // What stands of the library's own login: its registration, the records and the target.
    std::vector<std::string> views()
    {
        const std::vector<sim::Session> sessions = sessions_of_disk(host);
        const auto login = std::ranges::find(sessions, own, &sim::Session::key);
        return {login != sessions.end() && login->registration ? "registered" : "not registered",
                host.files.read(target_file_path), library.has(target0) ? "target shown" : "no target"};
    }

    // Whether the model shows the library's session, and whether it has room to: it shows the first sessions of the
    // firmware's list of the target, as many as it has room for.
    std::pair<bool, bool> shown_and_room()
    {
        const std::vector<sim::Session> sessions = sessions_of_disk(host);
        const auto login = std::ranges::find(sessions, own, &sim::Session::key);
        const bool room = login != sessions.end() && login - sessions.begin() < sessions_shown;
        if (!library.has(target0))
            return {false, room};
        for (const std::string& session : library.instances(target0, "Session"))
            if (library.get(session + "/SessionInitiatorName") == own.initiator_name &&
                std::stoi(library.get(session + "/ISIDQualifier"), nullptr, 16) == own.qualifier)
                return {true, room};
        return {false, room};
    }

    // The qualifiers of the other tool's logins that the firmware holds, in order.
    std::vector<uint16_t> others()
    {
        std::vector<uint16_t> qualifiers;
        for (const sim::Session& session : sessions_of_disk(host))
            if (session.registration && !(session.key == own))
                qualifiers.push_back(session.key.qualifier);
        std::ranges::sort(qualifiers);
        return qualifiers;
    }

    // The others that the firmware held before the deletion, but for those that the commands released.
    std::vector<uint16_t> others_but(std::span<const sim::Received> sent)
    {
        std::vector<uint16_t> left;
        for (const sim::Session& session : held)
            if (!(session.key == own))
                left.push_back(session.key.qualifier);
        for (const sim::Received& command : sent)
            if (command.opcode() == op::iscsi_initiator::delete_persistent_login)
                std::erase(left, static_cast<uint16_t>(command.read<DELETE_PERSISTENT_LOGIN_PARAMS_IN>().isid));
        std::ranges::sort(left);
        return left;
    }

    Host host{board(ChipKind::korrin), {.nic = Access::none}};
    Library library{host};
    sim::SessionKey own;
    std::vector<sim::Session> held;
    std::string records;
};

// Where the kills strike a deletion: up to the release of the library's own login, or after it.
enum class Stretch { up_to_own_release, after_own_release };

std::string name_of(Stretch stretch)
{
    return stretch == Stretch::up_to_own_release ? "UpToItsOwnRelease" : "AfterItsOwnRelease";
}

void PrintTo(Stretch stretch, std::ostream* out)
{
    *out << name_of(stretch);
}

class HundredLoginsKills : public testing::TestWithParam<Stretch> {};

INSTANTIATE_TEST_SUITE_P(, HundredLoginsKills, testing::Values(Stretch::up_to_own_release, Stretch::after_own_release),
                         [](const testing::TestParamInfo<Stretch>& param) { return name_of(param.param); });

// A deletion of the target from another process, killed at its management calls, before, among and after the releases
// of the logins: the next start, and a reboot and a start after it, leave the library's login as it was or as the
// deletion asks, never its record without its login, and the other logins that the deletion released stay released.
// Each run costs starts with a hundred logins, so the kills strike the reads, the commands around the library's own
// release and those around the last, by the commands of a run that is not killed.
TEST_P(HundredLoginsKills, LeaveTheLibrarysLoginAsItWasOrAsAsked)
{
    HundredLogins target;
    const std::vector<std::string> before = target.views();
    const std::vector<std::string> deleted = {"not registered", "", "no target"};
    ASSERT_EQ(before.at(0), "registered");
    ASSERT_EQ(target.shown_and_room(), std::pair(true, true));

    std::vector<sim::Received> sent;
    const auto run = [&](std::optional<KillPoint> kill) {
        SCOPED_TRACE(kill ? testing::Message() << "killed at " << *kill : testing::Message() << "not killed");
        target.put_back();
        const int status = Child(
                               target.host,
                               [&] {
                                   delete_target0(target.library);
                                   return true;
                               },
                               Reach::socket, kill)
                               .wait();
        ASSERT_EQ(status, kill ? -1 : 0);
        if (!kill)
            sent = target.host.firmware().received();
        const std::vector<uint16_t> left = target.others_but(std::span(sent).first(kill ? kill->n : sent.size()));
        EXPECT_EQ(target.others(), left);

        target.library.restart();
        const std::vector<std::string> now = target.views();
        if (kill) {
            EXPECT_TRUE(now == before || now == deleted) << testing::PrintToString(now);
        } else {
            EXPECT_EQ(now, deleted);
            EXPECT_THAT(left, IsEmpty());
        }
        const std::pair<bool, bool> shown = target.shown_and_room();
        EXPECT_EQ(shown.first, shown.second && now == before);
        EXPECT_EQ(target.others(), left);

        target.host.reboot();
        target.library.restart();
        EXPECT_EQ(target.views(), now) << "after a reboot";
        EXPECT_EQ(target.shown_and_room(), shown) << "after a reboot";
        EXPECT_EQ(target.others(), left) << "after a reboot";
    };
    ASSERT_NO_FATAL_FAILURE(run(std::nullopt));

    const auto releases = [&](bool own) {
        std::vector<int> found;
        for (size_t n = 0; n < sent.size(); ++n)
            if (sent[n].opcode() == op::iscsi_initiator::delete_persistent_login) {
                const auto request = sent[n].read<DELETE_PERSISTENT_LOGIN_PARAMS_IN>();
                if (!own || (static_cast<uint16_t>(request.isid) == target.own.qualifier &&
                             sim::text_of(request.initiator_name) == target.own.initiator_name))
                    found.push_back(static_cast<int>(n));
            }
        return found;
    };
    const std::vector<int> all = releases(false);
    const std::vector<int> own = releases(true);
    ASSERT_THAT(all, SizeIs(100));
    ASSERT_THAT(own, SizeIs(1));
    const int first = all.front();
    const int last = static_cast<int>(sent.size());
    // Killed before the command numbered so: before the reads, among them, at the first release and at the library's
    // own; or just after the library's own, while the model has no room for it again, halfway to the end, when it has,
    // and at the last command.
    std::set<int> points;
    if (GetParam() == Stretch::up_to_own_release)
        points = {0, first / 2, first, (first + own[0]) / 2, own[0]};
    else
        points = {own[0] + 1, (own[0] + 1 + last) / 2, last - 1};
    for (const int n : points)
        ASSERT_NO_FATAL_FAILURE(run(KillPoint{user::management_call, n}));
}

} // namespace
