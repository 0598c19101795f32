// Adding and deleting targets and portals, the firmware's target list, and the extended time-out.
#include "tests/support/iscsi.h"
#include "wire/iscsi_discovery.h"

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
