// Discovery, static targets and sessions, from the plug-in down to the firmware.
#include "sim/firmware/iscsi/discovery.h"
#include "sim/firmware/iscsi/sessions.h"
#include "tests/support/kills.h"
#include "tests/support/plugin.h"

#include <algorithm>
#include <map>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;

using Sessions = PluginTest;
using Discovery = PluginTest;
using StaticTargets = PluginTest;

constexpr char second_address[] = "192.0.2.11";
constexpr char other_name[] = "iqn.2020-01.com.example:other";

void expect_as_in_firmware(IMA_OID oid, const sim::Session& session, const IMA_OID& portal)
{
    ASSERT_TRUE(session.login);
    const MGMT_LOGIN_OPTIONS negotiated = session.login->negotiated;
    const auto properties = filled(IMA_GetSessionProperties, oid);
    EXPECT_EQ(properties.tsih, session.login->tsih);
    EXPECT_EQ(std::to_array(properties.isid), session.isid);
    EXPECT_EQ(properties.targetPortalGroupTag, session.login->group_tag);
    EXPECT_EQ(properties.associatedTargetOid, (IMA_OID{IMA_OBJECT_TYPE_TARGET, owner_id, portal.objectSequenceNumber}));
    EXPECT_EQ(properties.maxBurstLength, +negotiated.sess_login_opts.max_burst_length);
    EXPECT_EQ(properties.firstBurstLength, +negotiated.sess_login_opts.first_burst_length);
    EXPECT_EQ(properties.defaultTime2Retain, +negotiated.sess_login_opts.default_time2retain);
    EXPECT_EQ(properties.authMethod, IMA_AUTHMETHOD_NONE);

    const IMA_OID connection_oid = listed(IMA_GetConnectionOidList, oid).at(0);
    const auto connection = filled(IMA_GetConnectionProperties, connection_oid);
    EXPECT_EQ(connection.associatedSessionOid, oid);
    EXPECT_EQ(connection.headerDigest, IMA_DIGEST_NONE);
    EXPECT_EQ(connection.maxRecvDataSegmentLength, +negotiated.conn_login_opts.max_recv_datasegment_len_ini);

    const auto status = filled(IMA_VMW_GetConnectionStatus, connection_oid);
    EXPECT_EQ(status.state, IMA_VMW_CONNECTION_STATE_LOGGED_IN);
    EXPECT_EQ(text_of(status.connectAddress), session.key.portal.address.text());
    EXPECT_EQ(text_of(status.localAddress), session.source_address.text());
}

KOVA_status_t last_status()
{
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = {};
    KOVA_get_last_status(&code, message);
    return code;
}

// The disk, served, and added as a static target with no session.
IMA_OID add_served_disk(Host& host, Plugin& plugin)
{
    serve_target(host);
    plugin.add_static_target(disk_name, disk_address);
    return plugin.targets().at(0);
}

// Another process logs the target in after this one has read its sessions, so that this one's model shows none.
bool logged_in_by_another_process(Host& host, IMA_OID target)
{
    Child logging_in(
        host, [&] { return add_session(target) == IMA_STATUS_SUCCESS; }, Reach::socket);
    return logging_in.wait() == 0;
}

// The targets of the firmware's sessions that are logged in, with their addresses.
std::vector<std::string> logged_in_targets(Host& host)
{
    std::vector<std::string> logins;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.login)
            logins.push_back(session.key.target_name + "@" + session.key.portal.address.text());
    return logins;
}

SUITE_ON_CHIPS(Rediscovery, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(Rediscovery, OpensASessionOnEachPortalAndTheTargetOutlivesThePlugin)
{
    Host host{board(GetParam())};
    serve_target(host).portals.push_back({{second_address}, 2});
    Plugin plugin{host};
    const IMA_IP_ADDRESS own_address = ima_address("192.0.2.5");
    ASSERT_IMA_OK(IMA_SetNetworkPortalIpAddress(plugin.network_portal, &own_address));
    plugin.add_discovery_address(disk_address);
    ASSERT_IMA_OK(IMA_VMW_Rediscover(plugin.phba));
    ASSERT_IMA_OK(IMA_VMW_Rediscover(plugin.phba));
    EXPECT_EQ(filled(IMA_VMW_GetDiscoveryStatus, plugin.phba), IMA_VMW_DISCOVERY_DONE);

    const Oids sessions = plugin.sessions();
    const Oids portals = listed(IMA_GetStaticDiscoveryTargetOidList, plugin.pnp);
    const std::vector<sim::Session> opened = firmware_sessions(host);
    ASSERT_THAT(sessions, SizeIs(2));
    ASSERT_THAT(opened, SizeIs(2));
    for (size_t i = 0; i < sessions.size(); ++i)
        expect_as_in_firmware(sessions[i], opened[i], portals.at(i));

    // Each session shows both units.
    const Oids lus = listed(IMA_GetLuOidList, plugin.targets().at(0));
    ASSERT_THAT(lus, SizeIs(4));
    const auto lu = filled(IMA_GetLuProperties, lus[1]);
    EXPECT_THAT(lu.targetLun, ElementsAre(0, 0, 0, 0, 0, 0, 1, 0));
    EXPECT_EQ(lu.associatedTargetOid, plugin.targets().at(0));

    ASSERT_IMA_OK(IMA_VMW_RemoveSession(sessions[1]));
    EXPECT_THAT(plugin.sessions(), ElementsAre(sessions[0]));
    EXPECT_THAT(firmware_sessions(host), ElementsAre(testing::Field(&sim::Session::handle, opened[0].handle)));

    plugin.restart();
    ASSERT_THAT(plugin.targets(), SizeIs(1));
    const auto target = filled(IMA_GetTargetProperties, plugin.targets()[0]);
    EXPECT_STREQ(target.name, L"iqn.2020-01.com.example:disk");
    EXPECT_EQ(target.discoveryMethodFlags, IMA_TARGET_DISCOVERY_METHOD_SENDTARGETS);
    EXPECT_EQ(target.associatedLhbaOid, plugin.lhba);
}

TEST_F(Sessions, AddingOpensOneOnEachPortalAndRemovingEndsOneOfEachTarget)
{
    serve_two_portals();
    plugin.add_discovery_address(disk_address);
    const IMA_OID target = plugin.targets().at(0);
    EXPECT_IMA_OK(IMA_VMW_RemoveSession(plugin.lhba));

    for (int round = 0; round < 2; ++round) {
        ASSERT_IMA_OK(add_session(target));
        EXPECT_THAT(logged_in_at(), ElementsAre(disk_address, second_address));
    }
    IMA_UINT32 boot_flags[] = {unwritten, unwritten};
    EXPECT_IMA_OK(IMA_VMW_GetInternalConfigData(target, IMA_VMW_INT_CONFIG_BOOT_FLAGS, boot_flags, 1));
    EXPECT_THAT(boot_flags, ElementsAre(0, unwritten));

    EXPECT_IMA_OK(IMA_VMW_RemoveSession(plugin.lhba));
    EXPECT_THAT(logged_in_at(), ElementsAre(second_address));
    EXPECT_IMA_OK(add_session(listed(IMA_GetSessionOidList, target).at(0)));
    EXPECT_THAT(logged_in_at(), ElementsAre(second_address));
}

// A target that holds a session logged in at the end of the call answers success, whatever its other portals
// answered, and a refusal that leaves it without one fails the call.
TEST_F(Sessions, ARefusedLoginFailsTheCallOnlyForATargetLeftWithoutSessions)
{
    sim::MemoryTarget& served = serve_two_portals();
    plugin.add_discovery_address(disk_address);
    served.portals.pop_back();

    EXPECT_IMA_OK(add_session(plugin.lhba));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_IMA_OK(add_session(plugin.lhba));
    EXPECT_THAT(host.files.lines(trace_path), testing::Contains("IMA_check_session_status:Login Failed").Times(2));

    // This result of the library's own reaches the caller as it is.
    host.firmware().fail(op::iscsi_initiator::logout, sim::illegal_request, sim::Fault::always);
    EXPECT_EQ(IMA_VMW_RemoveSession(plugin.sessions().at(0)), IMA_STATUS{KOVA_STATUS_INTERNAL_ERROR});
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    host.firmware().clear_faults();

    served.portals.clear();
    EXPECT_IMA_OK(IMA_VMW_RemoveSession(plugin.lhba));
    EXPECT_IMA_REFUSED(add_session(plugin.lhba));
    EXPECT_EQ(last_status(), KOVA_STATUS_LOGIN_FAILED);
    EXPECT_THAT(logged_in_at(), IsEmpty());
}

class PortalOrders : public PluginTest, public testing::WithParamInterface<bool> {};

// Each portal is tried whatever an earlier one answered: one at a port where nothing answers keeps the other from
// nothing, first or second.
TEST_P(PortalOrders, APortalThatRefusesKeepsNoOtherFromItsLogin)
{
    serve_two_portals();
    const bool refused_first = GetParam();
    plugin.add_static_target(disk_name, refused_first ? disk_address : second_address, refused_first ? 3261 : 0);
    plugin.add_static_target(disk_name, refused_first ? second_address : disk_address, refused_first ? 0 : 3261);
    const IMA_OID target = plugin.targets().at(0);

    for (int round = 0; round < 2; ++round) {
        EXPECT_IMA_OK(add_session(target));
        EXPECT_THAT(logged_in_at(), ElementsAre(second_address));
    }
    EXPECT_THAT(host.files.lines(trace_path), testing::Contains("IMA_check_session_status:Login Failed").Times(2));
    EXPECT_THAT(plugin.sessions(), SizeIs(1));
}

INSTANTIATE_TEST_SUITE_P(, PortalOrders, testing::Bool(), [](const testing::TestParamInfo<bool>& order) {
    return order.param ? "RefusedFirst" : "RefusedSecond";
});

// On a logical HBA, a target that refuses keeps no later one from its login, and the call fails with the reason of the
// target that it left without a session.
TEST_F(Sessions, ATargetThatRefusesKeepsNoLaterOneFromItsLogin)
{
    serve_target(host).demands.chap = sim::Credentials{"user", "twelve bytes"};
    serve_target(host, other_name);
    plugin.add_static_target(disk_name, disk_address);
    plugin.add_static_target(other_name, disk_address);

    EXPECT_IMA_REFUSED(add_session(plugin.lhba));
    EXPECT_EQ(last_status(), KOVA_STATUS_AUTHENTICATION_FAILURE);
    EXPECT_THAT(logged_in_targets(host), ElementsAre(std::string(other_name) + "@" + disk_address));
    EXPECT_IMA_REFUSED(add_session(plugin.lhba));
    EXPECT_EQ(last_status(), KOVA_STATUS_AUTHENTICATION_FAILURE);
    EXPECT_THAT(logged_in_targets(host), SizeIs(1));
}

// Another process logged the target in after this process had read its sessions. Removing a session of the target
// logs out that one; adding a session of one that is logged in leaves it alone.
TEST_F(Sessions, AddingAndRemovingActOnTheSessionsAsTheyAreNow)
{
    const IMA_OID target = add_served_disk(host, plugin);
    EXPECT_THAT(plugin.sessions(), IsEmpty());

    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(logged_in_by_another_process(host, target));
        ASSERT_THAT(logged_in_at(), ElementsAre(disk_address));
        EXPECT_IMA_OK(IMA_VMW_RemoveSession(target));
        EXPECT_THAT(logged_in_at(), IsEmpty());
    }

    ASSERT_TRUE(logged_in_by_another_process(host, target));
    const IMA_OID session = listed(IMA_GetSessionOidList, target).at(0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_IMA_OK(add_session(session));
        EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    }
    EXPECT_THAT(plugin.sessions(), ElementsAre(session));
}

// A session that does not read may be live: each read of the live-session check fails in turn, and none opens a
// second session at the portal.
TEST_F(Sessions, AFailedReadOfTheLiveSessionOpensNoSecondOne)
{
    const IMA_OID target = add_served_disk(host, plugin);
    ASSERT_TRUE(logged_in_by_another_process(host, target));

    int failed = 0;
    for (int skip = 0;; ++skip) {
        ASSERT_LT(skip, 100) << "each try reads more";
        SCOPED_TRACE(testing::Message() << "read " << skip);
        host.firmware().inject(
            {.opcode = op::iscsi_initiator::get_session, .skip = skip, .status = sim::illegal_request});
        const IMA_STATUS status = add_session(target);
        const bool struck = host.firmware().faults_struck() > 0;
        host.firmware().clear_faults();
        EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
        failed += status != IMA_STATUS_SUCCESS;
        if (!struck) {
            EXPECT_IMA_OK(status);
            break;
        }
    }
    EXPECT_GT(failed, 0);
    EXPECT_THAT(plugin.sessions(), SizeIs(1));
}

// A unit list that cannot scan a logged-in session fails with the reason, rather than show the target without its
// units.
TEST_F(Sessions, ALunListThatCannotScanASessionFails)
{
    const IMA_OID target = add_served_disk(host, plugin);
    ASSERT_TRUE(logged_in_by_another_process(host, target));

    host.firmware().fail(op::iscsi_initiator::scsi_pass_through, sim::illegal_request);
    IMA_OID_LIST* list = nullptr;
    EXPECT_IMA_REFUSED(IMA_GetLuOidList(target, &list));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(last_status(), KOVA_STATUS_PASS_THRU_FAILED);
    EXPECT_THAT(listed(IMA_GetLuOidList, target), SizeIs(2));
    EXPECT_THAT(listed(IMA_GetLuOidList, plugin.lhba), SizeIs(2));
}

// A static target holds a closed session from its adding on, which is no session that the lists show.
TEST_F(Sessions, ARefusedLoginFailsTheCallForAStaticTargetWhoseOnlySessionIsClosed)
{
    serve_target(host).demands.chap = sim::Credentials{"user", "twelve bytes"};
    plugin.add_static_target(disk_name, disk_address);
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));

    EXPECT_IMA_REFUSED(add_session(plugin.targets().at(0)));
    EXPECT_THAT(plugin.sessions(), IsEmpty());
    EXPECT_THAT(logged_in_at(), IsEmpty());
    EXPECT_THAT(host.files.lines(trace_path), testing::Contains("IMA_check_session_status:Login Failed"));
}

// A login that the portal refused leaves a failed session, which is no live one: each try logs in again, and the one
// after the portal's demand has gone is let in.
TEST_F(Sessions, ALoginThatWasRefusedIsTriedAgainAtEachAdding)
{
    sim::MemoryTarget& served = serve_target(host);
    served.demands.chap = sim::Credentials{"user", "twelve bytes"};
    plugin.add_static_target(disk_name, disk_address);
    const IMA_OID target = plugin.targets().at(0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_IMA_REFUSED(add_session(target));
        KOVA_status_t code = KOVA_STATUS_SUCCESS;
        char message[KOVA_MESSAGE_SIZE] = {};
        KOVA_get_last_status(&code, message);
        EXPECT_EQ(code, KOVA_STATUS_AUTHENTICATION_FAILURE) << message;
    }
    EXPECT_THAT(logged_in_at(), IsEmpty());

    served.demands.chap.reset();
    ASSERT_IMA_OK(add_session(target));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_THAT(plugin.sessions(), SizeIs(1));
    EXPECT_THAT(firmware_sessions(host), SizeIs(1));
}

// Another process logged in after this one had read the target's sessions, and then deleted the target, added it
// again and logged in anew. Each time this process logs in only where the firmware holds no live session now.
TEST_F(Sessions, AddingJudgesByTheSessionsThatTheFirmwareHoldsNow)
{
    const IMA_OID target = add_served_disk(host, plugin);
    EXPECT_THAT(plugin.sessions(), IsEmpty());

    ASSERT_TRUE(logged_in_by_another_process(host, target));
    ASSERT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_IMA_OK(add_session(target));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_THAT(plugin.sessions(), SizeIs(1));

    Child adding_again(
        host,
        [&] {
            IMA_OID added;
            return IMA_RemoveStaticDiscoveryTarget(target) == IMA_STATUS_SUCCESS &&
                   IMA_AddStaticDiscoveryTarget(plugin.lhba, static_target(disk_name, disk_address), &added) ==
                       IMA_STATUS_SUCCESS &&
                   add_session(plugin.lhba) == IMA_STATUS_SUCCESS;
        },
        Reach::socket);
    ASSERT_EQ(adding_again.wait(), 0);
    ASSERT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_IMA_OK(add_session(target));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
}

// Two logins of one target at once, under one key: the other process's reaches the firmware first, and this one's is
// refused as open already. That is the login that was asked for, and this process shows it.
TEST_F(Sessions, ALoginThatTheFirmwareHoldsOpenAlreadySucceedsAndIsShown)
{
    const IMA_OID target = add_served_disk(host, plugin);

    bool other_logged_in = false;
    host.firmware().inject({.opcode = op::iscsi_initiator::login, .when = [&](const sim::Command& command) {
                                const auto request = command.read<MGMT_LOGIN_REQUEST>();
                                auto& sessions = host.firmware().topic<sim::IscsiSessions>();
                                for (auto& [handle, session] : sessions.of(command.function.number).sessions)
                                    if (!session.login && session.key.qualifier == request.isid_qualifier)
                                        other_logged_in = sessions.log_in(command.function.number, session,
                                                                          request.tgt_login_options) == sim::success;
                                return false;
                            }});
    EXPECT_IMA_OK(add_session(target));
    EXPECT_TRUE(other_logged_in);
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_THAT(plugin.sessions(), SizeIs(1));
    EXPECT_THAT(listed(IMA_GetLuOidList, target), SizeIs(2));
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_TRUE(firmware_sessions(host)[0].registration);
}

// A static target's closed login, and an adding of a session with each of its commands refused in turn. One that
// succeeds has the library's own session open; whatever it answers, the firmware holds no further login, so that a
// reboot logs the target in once.
TEST_F(Sessions, AnAddingWithEachCommandRefusedInTurnSucceedsOnlyWithItsOwnSessionOpen)
{
    serve_target(host);
    plugin.add_static_target(disk_name, disk_address);
    auto& firmware = host.firmware().topic<sim::IscsiSessions>();
    const sim::SessionKey own = firmware_sessions(host).at(0).key;
    IMA_OID target{};
    const auto put_back = [&] {
        firmware.reboot();
        plugin.restart();
        target = plugin.targets().at(0);
    };
    const auto registered = [&] {
        std::vector<std::string> logins;
        for (const sim::Session& session : firmware_sessions(host))
            if (session.registration)
                logins.push_back(std::to_string(session.key.qualifier) + " " + session.key.initiator_name);
        return logins;
    };
    const auto own_open = [&] {
        const sim::Session* const session = firmware.of(first_iscsi_function).find(own);
        return session && session->login;
    };
    put_back();
    const std::vector<std::string> before = registered();
    ASSERT_THAT(before, SizeIs(1));

    host.firmware().forget_received();
    ASSERT_IMA_OK(add_session(target));
    ASSERT_TRUE(own_open());
    std::vector<Opcode> opcodes;
    for (const sim::Received& command : host.firmware().received())
        if (std::ranges::find(opcodes, command.opcode()) == opcodes.end())
            opcodes.push_back(command.opcode());

    int points = 0;
    for (const Opcode opcode : opcodes) {
        SCOPED_TRACE(testing::Message() << "opcode " << int{opcode.number});
        put_back();
        refuse_each(
            host, opcode, [&] { return add_session(target) == IMA_STATUS_SUCCESS ? ok() : failure(); },
            [&](const Result& result) {
                ++points;
                if (result) {
                    EXPECT_TRUE(own_open()) << "the adding answered success";
                }
                EXPECT_EQ(registered(), before);
                host.reboot();
                EXPECT_EQ(registered(), before);
                put_back();
            });
    }
    EXPECT_GT(points, 10);
}

// The LUNs of a target, like its sessions, are those that the firmware shows now, or the list fails.
TEST_F(Sessions, TheLogicalUnitsAreListedAsTheFirmwareHoldsThemNow)
{
    const IMA_OID target = add_served_disk(host, plugin);
    ASSERT_IMA_OK(add_session(target));
    ASSERT_THAT(listed(IMA_GetLuOidList, target), SizeIs(2));
    const IMA_OID session = plugin.sessions().at(0);

    Child logging_out(
        host, [&] { return IMA_VMW_RemoveSession(session) == IMA_STATUS_SUCCESS; }, Reach::socket);
    ASSERT_EQ(logging_out.wait(), 0);
    ASSERT_THAT(logged_in_at(), IsEmpty());

    // Neither the session nor the listing reads.
    for (const Opcode read : {op::iscsi_initiator::get_session, op::iscsi_initiator::get_all_session_ids})
        host.firmware().fail(read, sim::illegal_request, sim::Fault::always);
    IMA_OID_LIST* list = nullptr;
    EXPECT_IMA_REFUSED(IMA_GetSessionOidList(target, &list));
    EXPECT_IMA_REFUSED(IMA_GetLuOidList(target, &list));
    EXPECT_EQ(list, nullptr);

    host.firmware().clear_faults();
    EXPECT_THAT(listed(IMA_GetSessionOidList, target), IsEmpty());
    EXPECT_THAT(listed(IMA_GetLuOidList, target), IsEmpty());
}

// What the adding of sessions and the LUN list read first grows with the target's sessions, not with their square:
// four times the sessions cost at most four times the commands.
TEST_F(Sessions, TheReadsBeforeAddingOrListingUnitsGrowLinearlyWithTheSessions)
{
    const IMA_OID target = add_served_disk(host, plugin);
    const Library library{host};
    std::map<std::string, std::vector<size_t>> commands;
    for (const int sessions : {8, 32}) {
        for (int qualifier = static_cast<int>(logged_in_at().size()); qualifier < sessions; ++qualifier)
            ASSERT_TRUE(library.run(target0 + "/Login", {{"ISIDQualifier", std::to_string(qualifier + 1)}}));
        ASSERT_THAT(logged_in_at(), SizeIs(sessions));

        host.firmware().forget_received();
        ASSERT_IMA_OK(add_session(target));
        commands["AddSession"].push_back(host.firmware().received().size());
        host.firmware().forget_received();
        EXPECT_THAT(listed(IMA_GetLuOidList, target), SizeIs(2 * sessions));
        commands["GetLuOidList"].push_back(host.firmware().received().size());
    }
    EXPECT_THAT(logged_in_at(), SizeIs(32));
    for (const auto& [call, counts] : commands)
        EXPECT_LE(counts[1], 4 * counts[0]) << call << " sends " << counts[0] << " and " << counts[1] << " commands";
}

// A unit's id names its target by the target's portal 0. Once that portal is deleted, the ids of the units that were
// seen through it name nothing, and those of the units that the target shows now name a target that is gone: each
// answers as an id that names nothing does, with the reason.
TEST_F(Sessions, AUnitWhoseTargetLostItsFirstPortalIsNotFound)
{
    serve_two_portals();
    const IMA_OID first = plugin.add_static_target(disk_name, disk_address);
    plugin.add_static_target(disk_name, second_address);
    ASSERT_IMA_OK(add_session(plugin.targets().at(0)));
    Oids lus = listed(IMA_GetLuOidList, plugin.targets().at(0));
    ASSERT_THAT(lus, SizeIs(4));

    ASSERT_IMA_OK(IMA_RemoveStaticDiscoveryTarget(first));
    ASSERT_THAT(logged_in_at(), ElementsAre(second_address));
    const Oids shown = listed(IMA_GetLuOidList, plugin.targets().at(0));
    ASSERT_THAT(shown, SizeIs(2));
    lus.insert(lus.end(), shown.begin(), shown.end());
    for (const IMA_OID& lu : lus) {
        SCOPED_TRACE(testing::Message() << lu);
        IMA_LU_PROPERTIES properties;
        EXPECT_EQ(IMA_GetLuProperties(lu, &properties), IMA_ERROR_OBJECT_NOT_FOUND);
        EXPECT_EQ(last_status(), KOVA_STATUS_INVALID_VALUE);
    }
}

TEST_F(Sessions, AConnectionReportsItsIpv6AddressAndWhereItWasSent)
{
    serve_two_portals("2001:db8::a", "2001:db8::b").redirect_to = sim::Portal{"2001:db8::b"};
    const IMA_OID portal = plugin.add_static_target(disk_name, "2001:db8::a");
    EXPECT_THAT(plugin.sessions(), IsEmpty());
    ASSERT_IMA_OK(add_session(plugin.lhba));

    const IMA_OID session = plugin.sessions().at(0);
    const auto status = filled(IMA_VMW_GetConnectionStatus, listed(IMA_GetConnectionOidList, session).at(0));
    EXPECT_EQ(text_of(status.connectAddress), "2001:db8::a");
    EXPECT_EQ(text_of(status.remoteAddress), "2001:db8::b");
    EXPECT_IMA_OK(IMA_RemoveStaticDiscoveryTarget(portal));
    EXPECT_THAT(logged_in_at(), IsEmpty());
}

TEST_F(Discovery, AddressesAreToldApartByTheirPortAndNeedNotAnswer)
{
    const IMA_OID first = plugin.add_discovery_address("2001:db8::a");
    const IMA_OID second = plugin.add_discovery_address("2001:db8::a", 3261);
    IMA_OID again;
    EXPECT_IMA_REFUSED(IMA_AddDiscoveryAddress(plugin.pnp, target_address("2001:db8::a", 3260), &again));
    EXPECT_THAT(listed(IMA_GetDiscoveryAddressOidList, plugin.pnp), ElementsAre(first, second));

    const auto properties = filled(IMA_GetDiscoveryAddressProperties, second);
    EXPECT_EQ(text_of(properties.discoveryAddress.hostnameIpAddress.id.ipAddress), "2001:db8::a");
    EXPECT_EQ(properties.discoveryAddress.portNumber, 3261);
    EXPECT_EQ(properties.associatedLhbaOid, plugin.lhba);

    EXPECT_IMA_OK(IMA_RemoveDiscoveryAddress(second));
    EXPECT_THAT(listed(IMA_GetDiscoveryAddressOidList, plugin.lhba), ElementsAre(first));
    EXPECT_EQ(IMA_RemoveDiscoveryAddress(second), IMA_ERROR_OBJECT_NOT_FOUND);
}

// The adapter resolves no host name, so an address that names one is refused, and nothing is kept of it; a non-zero
// flag of any value names one.
TEST_F(Discovery, AnAddressThatIsAHostNameIsRefusedByEachCallThatTakesOne)
{
    serve_target(host);
    for (const IMA_BOOL flag : {IMA_BOOL{IMA_TRUE}, IMA_BOOL{2}}) {
        IMA_TARGET_ADDRESS address = target_address(disk_address);
        address.hostnameIpAddress.hostnameInUse = flag;
        wcscpy(address.hostnameIpAddress.id.hostname, L"disk.example");
        IMA_STATIC_DISCOVERY_TARGET target = static_target(disk_name, disk_address);
        target.targetAddress = address;

        IMA_OID added{};
        EXPECT_IMA_REFUSED(IMA_AddDiscoveryAddress(plugin.lhba, address, &added));
        KOVA_status_t code = KOVA_STATUS_SUCCESS;
        char message[KOVA_MESSAGE_SIZE] = {};
        KOVA_get_last_status(&code, message);
        EXPECT_EQ(code, KOVA_STATUS_INVALID_VALUE);
        EXPECT_THAT(message, testing::HasSubstr("host names are not resolved"));
        EXPECT_IMA_REFUSED(IMA_AddStaticDiscoveryTarget(plugin.lhba, target, &added));
        EXPECT_EQ(added, IMA_OID{});
    }
    plugin.restart();
    EXPECT_THAT(listed(IMA_GetDiscoveryAddressOidList, plugin.lhba), IsEmpty());
    EXPECT_THAT(plugin.targets(), IsEmpty());

    // The same address given by its IP address is taken.
    plugin.add_discovery_address(disk_address);
    plugin.add_static_target(other_name, disk_address);
    EXPECT_THAT(plugin.targets(), SizeIs(2));
}

TEST_F(Discovery, AFailedStepIsRememberedButDoesNotFailRediscovery)
{
    serve_target(host);
    const IMA_OID silent = plugin.add_discovery_address(second_address);
    plugin.add_discovery_address(disk_address);
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.lhba));
    EXPECT_THAT(logged_in_at(), IsEmpty());

    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.phba));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_IMA_OK(IMA_RemoveDiscoveryAddress(silent));
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.phba));
    EXPECT_EQ(filled(IMA_VMW_GetDiscoveryStatus, plugin.phba), IMA_VMW_DISCOVERY_DONE_WITH_ERRORS);
}

TEST_F(Discovery, PropertiesShowTheIsnsServerOnceThereIsOne)
{
    auto properties = filled(IMA_GetDiscoveryProperties, plugin.network_portal);
    EXPECT_EQ(properties.iSnsDiscoveryEnabled, IMA_FALSE);
    EXPECT_EQ(properties.iSnsHost.hostnameInUse, IMA_TRUE);
    EXPECT_STREQ(properties.iSnsHost.id.hostname, L"");

    host.firmware().topic<sim::IscsiDiscovery>().isns_servers[{"192.0.2.30", 3205}] = {};
    const Library library{host};
    ASSERT_TRUE(library.set(iscsi_function + "/iSNS/iSNSEnabled", "Yes"));
    ASSERT_TRUE(
        library.run(iscsi_function + "/iSNS/ConfigureiSNSServer", {{"IPAddress", "192.0.2.30"}, {"PortNum", "3205"}}));
    properties = filled(IMA_GetDiscoveryProperties, plugin.lhba);
    EXPECT_EQ(properties.iSnsDiscoveryEnabled, IMA_TRUE);
    EXPECT_EQ(text_of(properties.iSnsHost.id.ipAddress), "192.0.2.30");

    EXPECT_EQ(IMA_SetSlpDiscovery(plugin.phba, IMA_TRUE), IMA_ERROR_NOT_SUPPORTED);
    EXPECT_IMA_REFUSED(IMA_SetIsnsDiscovery({}, IMA_TRUE, IMA_ISNS_DISCOVERY_METHOD_SLP + 1, nullptr));
}

TEST_F(StaticTargets, TwoOnOnePortalHaveTheirOwnIdsAndGoOneByOne)
{
    const IMA_OID first = plugin.add_static_target(disk_name, disk_address);
    const IMA_OID second = plugin.add_static_target(other_name, disk_address);
    EXPECT_NE(first, second);

    ASSERT_IMA_OK(IMA_RemoveStaticDiscoveryTarget(second));
    EXPECT_THAT(listed(IMA_VMW_GetStaticDiscoveryTargetOidList, plugin.lhba), ElementsAre(first));
    const auto left = filled(IMA_GetStaticDiscoveryTargetProperties, first).staticTarget;
    EXPECT_STREQ(left.targetName, L"iqn.2020-01.com.example:disk");
    EXPECT_EQ(left.targetAddress.portNumber, sim::default_iscsi_port);
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_EQ(firmware_sessions(host)[0].key.target_name, disk_name);
}

TEST_F(StaticTargets, AKnownNameInAnyCaseGetsAnotherPortalWhichGoesWithItsSession)
{
    serve_two_portals();
    const IMA_OID first = plugin.add_static_target(disk_name, disk_address);
    const IMA_OID second = plugin.add_static_target("iqn.2020-01.com.example:DISK", second_address);
    IMA_OID again = first;
    EXPECT_IMA_REFUSED(IMA_AddStaticDiscoveryTarget(plugin.lhba, static_target(disk_name, second_address), &again));
    EXPECT_EQ(again, IMA_OID{});

    IMA_ADDRESS_KEYS* const keys = filled(IMA_GetAddressKeys, plugin.targets().at(0));
    ASSERT_EQ(keys->addressKeyCount, 2U);
    const IMA_ADDRESS_KEY* const key = keys->addressKeys + 1;
    EXPECT_EQ(text_of(key->ipAddress), second_address);
    EXPECT_EQ(key->portNumber, sim::default_iscsi_port);
    IMA_FreeMemory(keys);

    ASSERT_IMA_OK(add_session(plugin.lhba));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address, second_address));
    ASSERT_IMA_OK(IMA_RemoveStaticDiscoveryTarget(second));
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_THAT(listed(IMA_GetStaticDiscoveryTargetOidList, plugin.lhba), ElementsAre(first));
}

// A portal's removal takes the logins and records of its address and port alone: another port of the address keeps its
// login, and that login's record with the CHAP that the user set on the target, whether the sessions are logged in or
// not.
struct PortalRemoval : PluginTest, testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(, PortalRemoval, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& param) { return param.param ? "LoggedIn" : "Closed"; });

TEST_P(PortalRemoval, LeavesAnotherPortOfItsAddress)
{
    serve_target(host).portals.push_back({{sim::Ip(disk_address), 3261}, 2});
    const IMA_OID first = plugin.add_static_target(disk_name, disk_address, 3261);
    const Library library{host};
    ASSERT_TRUE(library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                            {{"AuthenticationMethod", "One-Way CHAP"},
                             {"TargetCHAPName", "iqn.2020-01.com.example:account"},
                             {"TargetSecret", "secret-of-14ch"}}));
    const IMA_OID second = plugin.add_static_target(disk_name, disk_address, 3260);
    if (GetParam()) {
        ASSERT_IMA_OK(add_session(plugin.lhba));
    }
    std::vector<Fields> kept;
    for (const Fields& fields : records_in(host))
        if (fields[5] == "3260")
            kept.push_back(fields);
    ASSERT_THAT(kept, SizeIs(2));

    ASSERT_IMA_OK(IMA_RemoveStaticDiscoveryTarget(first));
    EXPECT_EQ(records_in(host), kept);
    EXPECT_THAT(listed(IMA_GetStaticDiscoveryTargetOidList, plugin.lhba), ElementsAre(second));
    const std::vector<sim::Session> left = firmware_sessions(host);
    ASSERT_THAT(left, SizeIs(1));
    EXPECT_EQ(left[0].key.portal.port, 3260);
    ASSERT_TRUE(left[0].registration);
    EXPECT_EQ(left[0].registration->conn_login_opts.auth_data.auth_method_type, 1);
    EXPECT_EQ(left[0].login.has_value(), GetParam());
}

TEST_F(StaticTargets, ATargetThatCannotBeRecordedIsNotAdded)
{
    const IMA_OID first = plugin.add_static_target(disk_name, disk_address);
    Host::user().inject({.calls = user::file_write, .subject = "tgt", .times = user::Fault::always, .error = ENOSPC});
    IMA_OID added{};
    EXPECT_IMA_REFUSED(IMA_AddStaticDiscoveryTarget(plugin.lhba, static_target(other_name, disk_address), &added));
    EXPECT_IMA_REFUSED(IMA_AddStaticDiscoveryTarget(plugin.lhba, static_target(disk_name, second_address), &added));
    Host::user().clear_faults();

    EXPECT_EQ(added, IMA_OID{});
    EXPECT_THAT(listed(IMA_GetStaticDiscoveryTargetOidList, plugin.lhba), ElementsAre(first));
    EXPECT_THAT(firmware_sessions(host), SizeIs(1));
    plugin.add_static_target(other_name, disk_address);
}

// Another process deleted the target after this one had listed it, logged in or not: its properties cannot be read,
// and the reason says why, as it does for a change of that target.
TEST_F(StaticTargets, ATargetThatAnotherProcessDeletedIsNotFound)
{
    serve_target(host);
    serve_target(host, other_name);
    plugin.add_static_target(other_name, disk_address);
    ASSERT_IMA_OK(add_session(plugin.lhba));
    for (const bool logged_in : {false, true}) {
        SCOPED_TRACE(logged_in ? "logged in" : "not logged in");
        const IMA_OID portal = plugin.add_static_target(disk_name, disk_address);
        const IMA_OID target{IMA_OBJECT_TYPE_TARGET, owner_id, portal.objectSequenceNumber};
        if (logged_in) {
            ASSERT_IMA_OK(add_session(target));
        }
        EXPECT_STREQ(filled(IMA_GetTargetProperties, target).name, L"iqn.2020-01.com.example:disk");

        Child deleting(
            host, [&] { return IMA_RemoveStaticDiscoveryTarget(target) == IMA_STATUS_SUCCESS; }, Reach::socket);
        ASSERT_EQ(deleting.wait(), 0);
        IMA_TARGET_PROPERTIES properties;
        EXPECT_IMA_REFUSED(IMA_GetTargetProperties(target, &properties));
        KOVA_status_t code = KOVA_STATUS_SUCCESS;
        char message[KOVA_MESSAGE_SIZE] = {};
        KOVA_get_last_status(&code, message);
        EXPECT_EQ(code, KOVA_STATUS_TARGET_NOT_FOUND);
        EXPECT_THAT(message, testing::StartsWith("Target not found."));
        plugin.restart();
    }
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
}

TEST_F(StaticTargets, ANameWithoutAnEndOrWithACommaIsRefused)
{
    IMA_OID added;
    for (const std::string& name : {std::string(IMA_NODE_NAME_SIZE, 'n'), std::string(disk_name) + ",x"})
        EXPECT_IMA_REFUSED(IMA_AddStaticDiscoveryTarget(plugin.lhba, static_target(name, disk_address), &added));
    EXPECT_THAT(plugin.targets(), IsEmpty());
}

} // namespace
