// Session and Connection groups follow the firmware, and so do the statistics.
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"

#include <algorithm>

namespace {

namespace initiator = op::iscsi_initiator;

const std::string session0 = target0 + "/Session0";
const std::string connection0 = session0 + "/Connection0";
const std::string statistics = logical_hba + "/iSCSIStatistics";

struct Sessions : testing::Test {
    void SetUp() override
    {
        disk.alias = "Shelf 4";
        ASSERT_TRUE(add_target(library));
        ASSERT_TRUE(library.run(target0 + "/Login"));
    }

    sim::IscsiSessions& firmware() { return host.firmware().topic<sim::IscsiSessions>(); }
    sim::IscsiSessions::Function& function() { return firmware().of(first_iscsi_function); }
    sim::Session& first_session() { return function().sessions.begin()->second; }
    size_t count(const std::string& class_name) { return library.instances(target0, class_name).size(); }

    sim::Session& add_behind_our_back(uint16_t qualifier, const std::string& name = disk_name)
    {
        return firmware().add_persistent_login(first_iscsi_function,
                                               {name, {disk_address}, qualifier, "iqn.2020-01.com.example:other"});
    }

    template <typename Record>
    void change_answers(Opcode opcode, std::function<void(Record&)> change)
    {
        host.firmware().inject({.opcode = opcode, .times = sim::Fault::always, .tamper = [=](sim::Command& command) {
                                    change(*reinterpret_cast<Record*>(command.payload.data()));
                                }});
    }

    Host host{board(ChipKind::orvale)};
    sim::MemoryTarget& disk = serve_target(host);
    Library library{host};
};

TEST_F(Sessions, RefreshRemovesASessionThatTheFirmwareDroppedWithItsLuns)
{
    ASSERT_TRUE(library.run(target0 + "/Login"));
    ASSERT_EQ(count("Session"), 2U);
    ASSERT_EQ(count("LUN"), 4U);

    firmware().drop(first_iscsi_function, first_session().handle);
    library.refresh(target0);

    EXPECT_EQ(library.instances(target0, "Session"), std::vector{target0 + "/Session1"});
    EXPECT_EQ(library.get(target0 + "/Session1/SessionStatus"), "Open");
    EXPECT_EQ(count("LUN"), 2U);
    EXPECT_EQ(library.get(target0 + "/LUN1/LUNSerialNumber"), "UNIT1");
    EXPECT_EQ(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}),
              failure(KOVA_STATUS_ACTIVE_SESSIONS_PRESENT));

    firmware().drop(first_iscsi_function, first_session().handle);
    library.refresh(target0);
    EXPECT_EQ(count("Session") + count("LUN"), 0U);
    EXPECT_EQ(library.get(target0 + "/TargetAlias"), "");
}

TEST_F(Sessions, RefreshBuildsANewSessionOfItsOwnTargetOnce)
{
    add_behind_our_back(0x77, "iqn.2020-01.com.example:stranger");
    add_behind_our_back(0xA1);
    library.refresh(target0);
    library.refresh(target0);

    ASSERT_EQ(count("Session"), 2U);
    const std::string added = target0 + "/Session1";
    EXPECT_EQ(library.get(added + "/ISIDQualifier"), "00a1");
    EXPECT_TRUE(library.get(added + "/ISID").ends_with("00a1"));
    EXPECT_EQ(library.get(added + "/SessionInitiatorName"), "iqn.2020-01.com.example:other");
    EXPECT_EQ(library.get(added + "/Persistent"), "True");
    EXPECT_EQ(library.get(added + "/Connection0/Status"), "Connection closed");
    EXPECT_EQ(count("LUN"), 2U) << "a closed session has none";
}

// A refresh that the firmware refuses the session list once still shows a login that another tool made since; one that
// cannot have the list at all fails, rather than show the target without it.
TEST_F(Sessions, RefreshShowsALaterLoginOrFailsWithoutTheList)
{
    add_behind_our_back(0xA1);
    host.firmware().fail(initiator::get_all_session_ids, sim::illegal_request);
    library.refresh(target0);
    EXPECT_EQ(count("Session"), 2U);

    add_behind_our_back(0xA2);
    host.firmware().inject(
        {.opcode = initiator::get_all_session_ids, .times = sim::Fault::always, .status = sim::illegal_request});
    EXPECT_NE(KOVA_refresh_group(library.tag(target0)), KOVA_STATUS_SUCCESS);
    host.firmware().clear_faults();
    EXPECT_EQ(count("Session"), 2U);
    library.refresh(target0);
    EXPECT_EQ(count("Session"), 3U);
}

// Another initiator's session that ends between the firmware's list and the read of its record, as a logout that takes
// no lock can end it, fails no change that reads the function's sessions: the list is read again.
TEST_F(Sessions, AChangeListsAgainWhenASessionEndsWhileItIsRead)
{
    bool ended = false;
    const auto end_while_listed = [&] {
        ended = false;
        sim::Session& other = add_behind_our_back(0x77, "iqn.2020-01.com.example:stranger");
        other.registration.reset();
        host.firmware().inject(
            {.opcode = initiator::get_all_session_ids,
             .when =
                 [](const sim::Command& command) { return command.payload.size() > sizeof(GET_ALL_SESSION_ID_PARAMS); },
             .tamper =
                 [this, &ended, handle = other.handle](sim::Command&) {
                     firmware().drop(first_iscsi_function, handle);
                     ended = true;
                 }});
    };
    // A boot mark's check, and a deletion.
    end_while_listed();
    EXPECT_EQ(library.set(session0 + "/iSCSIBoot", "True"), ok());
    EXPECT_TRUE(ended);
    host.firmware().clear_faults();
    const std::string second = "iqn.2020-01.com.example:second";
    serve_target(host, second);
    ASSERT_EQ(add_target(library, second), ok());
    const std::string target1 = logical_hba + "/Target1";
    while (!library.instances(target1, "Session").empty())
        ASSERT_TRUE(library.run(target1 + "/Logout"));
    end_while_listed();
    EXPECT_EQ(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "1"}}), ok());
    EXPECT_TRUE(ended);
    host.firmware().clear_faults();
    EXPECT_EQ(library.instances(logical_hba, "Target"), std::vector{target0});
    EXPECT_EQ(firmware_sessions(host).size(), 1U);

    // A session that is still listed, and whose record never reads, fails the change after a few lists.
    ASSERT_TRUE(library.set(session0 + "/iSCSIBoot", "False"));
    host.firmware().inject(
        {.opcode = initiator::get_session, .times = sim::Fault::always, .status = sim::illegal_request});
    EXPECT_EQ(library.set(session0 + "/iSCSIBoot", "True"), failure(KOVA_STATUS_GET_SESSION_FAILED));
    host.firmware().clear_faults();
    EXPECT_EQ(library.get(session0 + "/iSCSIBoot"), "False");
}

// Each read of a session by its handle fails in turn during a refresh of the target, and then the listing too. A
// session that could not be read is still there: the refresh keeps it, and fails when no listing tells.
TEST_F(Sessions, RefreshKeepsASessionThatItCannotRead)
{
    const auto refresh = [&] {
        const node_tag_t target = library.tag(target0);
        Result result{.status = KOVA_refresh_group(target)};
        char message[KOVA_MESSAGE_SIZE] = {};
        KOVA_get_last_status(&result.last_status, message);
        result.message = message;
        return result;
    };
    const auto expect_logged_in = [&] {
        EXPECT_EQ(library.instances(target0, "Session"), std::vector{session0});
        EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Open");
    };
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "read " << skip);
        host.firmware().inject({.opcode = initiator::get_session, .skip = skip, .status = sim::illegal_request});
        const Result refreshed = refresh();
        const bool struck = host.firmware().faults_struck() > 0;
        host.firmware().clear_faults();
        expect_logged_in();
        if (!struck) {
            EXPECT_EQ(refreshed, ok());
            EXPECT_EQ(count("LUN"), 2U);
            break;
        }
    }

    for (const Opcode opcode : {initiator::get_session, initiator::get_all_session_ids})
        host.firmware().inject({.opcode = opcode, .times = sim::Fault::always, .status = sim::illegal_request});
    const Result refreshed = refresh();
    host.firmware().clear_faults();
    EXPECT_EQ(refreshed, failure(KOVA_STATUS_INSUFFICIENT_BUFFER)) << refreshed;
    expect_logged_in();
    EXPECT_EQ(count("LUN"), 2U);
}

TEST_F(Sessions, TheFirstStatusBitInOrderNamesTheStatus)
{
    const std::pair<uint32_t, const char*> cases[] = {
        {0x21, "Open"},          {0x22, "Closed"},          {0x102, "Login in Progress"},
        {0x900, "Login failed"}, {0x1800, "Logout failed"}, {0x1000, "In Recovery"},
        {0x2040, "In Recovery"}, {0x2000, "Deleted"},       {0, "Unknown"}};
    for (const auto& [bits, text] : cases) {
        first_session().status = bits;
        EXPECT_EQ(library.get(session0 + "/SessionStatus"), text) << bits;
    }
}

TEST_F(Sessions, ARedirectionShowsOnlyWhenItNamesAnAddress)
{
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"198.51.100.7", "198.51.100.7", "3300"},
        {"2001:db8::a", "2001:0DB8:0000:0000:0000:0000:0000:000A", "3300"},
        {"0.0.0.0", disk_address, "3260"},
        {"::", disk_address, "3260"}};
    for (const auto& [sent_to, address, port] : cases) {
        first_session().login->redirected_to = sim::Portal{sent_to, 3300};
        EXPECT_EQ(library.get(connection0 + "/RedirectedDestinationIPAddress"), address);
        EXPECT_EQ(library.get(connection0 + "/RedirectedDestinationPort"), port);
        EXPECT_EQ(library.get(connection0 + "/DestinationIPAddress"), disk_address);
    }
}

TEST_F(Sessions, ASecondConnectionFailsTheRefresh)
{
    host.set_library_log_level(3);
    library.restart();
    change_answers<MGMT_SESSION_INFO>(initiator::get_session, [](auto& record) { record.conn_count = 0xFFFF; });

    EXPECT_EQ(library.read(session0 + "/SessionStatus"), failure());
    EXPECT_NE(host.library_log().find("KOVA_update_connection_props:Invalid connection node.\n"), std::string::npos);
}

TEST_F(Sessions, CountsLargerThanTheAnswerAreClipped)
{
    change_answers<GET_ALL_SESSION_ID_PARAMS>(initiator::get_all_session_ids,
                                              [](auto& list) { list.response.session_id_count = UINT32_MAX; });
    change_answers<GET_SESSION_ATTRIBUTES_PARAMS>(initiator::get_session_attributes, [](auto& list) {
        list.response.session_attribs_count = UINT32_MAX;
        list.response.session_attribs[0].session_handle++;
    });

    library.refresh(target0);
    EXPECT_EQ(count("Session"), 1U);
    EXPECT_EQ(library.read(session0 + "/iSCSISessionStatistics/CmdPdus"), failure());
}

TEST_F(Sessions, StatisticsOfALateSessionComeWithTheSecondBatch)
{
    constexpr uint16_t batch = 50;
    for (uint16_t qualifier = 1000; qualifier < 1000 + batch - 1; ++qualifier)
        add_behind_our_back(qualifier, "iqn.2020-01.com.example:stranger");
    add_behind_our_back(2000).statistics = {
        .iscsi_cmd_pdus = 7, .iscsi_tx_data_octets = 5'000'000'000, .iscsi_rx_data_octets = UINT64_MAX};
    library.refresh(target0);
    const std::string late = target0 + "/Session1/iSCSISessionStatistics";

    host.firmware().forget_received();
    EXPECT_EQ(library.get(late + "/CmdPdus"), "7");
    const auto requests = host.firmware().received(initiator::get_session_attributes);
    ASSERT_EQ(requests.size(), 2U);
    EXPECT_EQ(requests[0].read<GET_SESSION_ATTRIBUTES_PARAMS>().request.session_id_count, batch);
    EXPECT_EQ(library.get(late + "/TxDataOctetsHigh"), "5000000000");
    EXPECT_EQ(library.get(late + "/RxDataOctetsHigh"), "18446744073709551615");
    EXPECT_EQ(library.get(target0 + "/TargetAlias"), "Shelf 4");
}

// Another process deletes the target and adds it again, and logs in there when asked: the session that this process
// shows has another handle then.
void add_again_elsewhere(Host& host, Library& library, bool log_in)
{
    Child other(
        host,
        [&] {
            library.restart();
            return library.run(target0 + "/Logout") &&
                   library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}) && add_target(library) &&
                   (!log_in || library.run(target0 + "/Login"));
        },
        Reach::socket);
    ASSERT_EQ(other.wait(), 0);
}

// The alias is read from what the firmware holds now, as a library that opens afresh reads it.
TEST_F(Sessions, TheAliasFollowsATargetThatAnotherProcessAddedAgainAndLoggedIn)
{
    add_again_elsewhere(host, library, true);
    // Until the firmware's list can be read, no session is taken for gone, and the read says why it fails.
    host.firmware().fail(initiator::get_all_session_ids, sim::illegal_request, sim::Fault::always);
    const Result unread = library.read(target0 + "/TargetAlias");
    host.firmware().clear_faults();
    EXPECT_FALSE(unread);
    EXPECT_NE(unread.last_status, KOVA_STATUS_SUCCESS);
    EXPECT_EQ(library.get(target0 + "/TargetAlias"), "Shelf 4");
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Open");
}

TEST_F(Sessions, TheAliasFollowsATargetThatAnotherProcessAddedAgain)
{
    add_again_elsewhere(host, library, false);
    const std::string alias = library.get(target0 + "/TargetAlias");
    library.restart();
    EXPECT_EQ(alias, library.get(target0 + "/TargetAlias"));
}

TEST_F(Sessions, InitiatorStatisticsCountARefusedLogin)
{
    disk.demands.chap = sim::Credentials{"user", "twelve bytes"};
    ASSERT_FALSE(library.run(target0 + "/Login"));

    EXPECT_EQ(library.get(statistics + "/SessionCount"), "1");
    EXPECT_EQ(library.get(statistics + "/LoginAuthFails"), "1");
    EXPECT_EQ(library.get(statistics + "/LastTgtFailureName"), disk_name);
    EXPECT_EQ(library.get(statistics + "/LastTgtFailureAddr"), disk_address);
    EXPECT_EQ(library.get(statistics + "/PortalProtocol"), "6");

    // A type without a name leaves the last one standing.
    function().logins.iscsi_intr_last_failure_type = 7;
    EXPECT_EQ(library.get(statistics + "/LastFailureType"), "LoginAuthenticationFailure");
}

TEST_F(Sessions, EachFailedCommandHasItsOwnStatus)
{
    const std::string pdus = session0 + "/iSCSISessionStatistics/CmdPdus";
    const struct {
        std::string property;
        sim::Fault fault;
        KOVA_status_t last_status;
    } cases[] = {
        {connection0 + "/Status", {.opcode = initiator::get_session}, KOVA_STATUS_GET_SESSION_FAILED},
        {pdus, {.opcode = initiator::get_all_session_ids}, KOVA_STATUS_INSUFFICIENT_BUFFER},
        {pdus, {.opcode = initiator::get_all_session_ids, .skip = 1}, KOVA_STATUS_SESSION_ID_FAILURE},
        {pdus, {.opcode = initiator::get_session_attributes}, KOVA_STATUS_SESSION_ATTRIB_FAILED},
        {pdus,
         {.opcode = initiator::get_session_attributes, .status = sim::failed(FW_DETAIL_SESSION_CLOSED)},
         KOVA_STATUS_SESSION_ALREADY_CLOSED},
        {statistics + "/NodeCount", {.opcode = op::iscsi_common::get_node_attributes}, KOVA_STATUS_NODE_ATTRIB_FAILED},
        {statistics + "/SessionCount", {.opcode = initiator::get_instance_statistics}, KOVA_STATUS_INTR_STATS},
        {statistics + "/LoginFailures", {.opcode = initiator::get_login_statistics}, KOVA_STATUS_INTR_LOGIN_STATS},
    };
    for (auto [property, fault, last_status] : cases) {
        fault.status = fault.status.value_or(sim::illegal_request);
        host.firmware().inject(fault);
        EXPECT_EQ(library.read(property), failure(last_status)) << property;
        EXPECT_TRUE(library.read(property)) << property;
    }
}

// Another process registers logins while this one reads the session list: each time after the probe of its length.
TEST(SessionList, HoldsThoughItGrowsBeforeItIsFetched)
{
    Host host{board(ChipKind::orvale)};
    serve_target(host);
    Library library{host};
    ASSERT_TRUE(add_target(library));
    auto& sessions = host.firmware().topic<sim::IscsiSessions>();
    uint16_t qualifier = 0x100;
    host.firmware().inject({.opcode = initiator::get_all_session_ids,
                            .when =
                                [&](const sim::Command&) {
                                    sessions.add_persistent_login(first_iscsi_function,
                                                                  {"iqn.2020-01.com.example:elsewhere",
                                                                   {"192.0.2.99"},
                                                                   qualifier++,
                                                                   "iqn.2020-01.com.example:other"});
                                    return false;
                                },
                            .times = sim::Fault::always});

    // A closed session is registered again with the new secret, and its group is built again from the list.
    EXPECT_EQ(library.run(target0 + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                          {{"AuthenticationMethod", "One-Way CHAP"},
                           {"TargetCHAPName", "array"},
                           {"TargetSecret", "hidden-of-array"}}),
              ok());
    EXPECT_EQ(library.instances(target0, "Session"), std::vector{session0});
    const std::vector<sim::Session> registered = firmware_sessions(host);
    const auto ours =
        std::ranges::find(registered, std::string(disk_name), [](const auto& s) { return s.key.target_name; });
    ASSERT_NE(ours, registered.end());
    ASSERT_TRUE(ours->registration);
    EXPECT_EQ(sim::text_of(ours->registration->conn_login_opts.auth_data.chap_srp_format.chap.target_chap_name),
              "array");
    EXPECT_TRUE(library.read(session0 + "/iSCSISessionStatistics/CmdPdus"));
}

TEST_F(Sessions, RefreshRecoversFromAnyFailedAllocation)
{
    for (int skip = 0;; ++skip) {
        const uint32_t handle = add_behind_our_back(0xA1).handle;
        Host::user().inject({.calls = user::allocation, .skip = skip});
        KOVA_refresh_group(library.tag(target0));
        const bool struck = Host::user().faults_struck() != 0;
        Host::user().clear_faults();

        // A session that was left half built goes with one refresh, and comes back with the next.
        library.refresh(target0);
        library.refresh(target0);
        ASSERT_EQ(count("Session"), 2U) << skip;
        ASSERT_EQ(count("LUN"), 2U) << skip;

        firmware().drop(first_iscsi_function, handle);
        library.refresh(target0);
        if (!struck)
            break;
    }
}

} // namespace
