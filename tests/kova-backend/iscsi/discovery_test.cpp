// SendTargets portals, and discovery through them.
#include "kova_persist.h"
#include "tests/kova-backend/iscsi/initiator.h"
#include "wire/iscsi_discovery.h"

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Runs the portal and discovery commands of an open library against simulated remote targets, and
// judges them in three places: the properties that the library shows, the lines in the record
// files and the requests that reached the firmware. Most tests add a portal first, then run
// discovery through it, and read back the targets that came of it. Host and library are shared by
// all steps of a test, so the order of its steps matters: a portal keeps the login options that
// were in force when it was added.
const std::string discover = portal0 + "/DiscoverTargets";
constexpr char tape_name[] = "iqn.2020-01.com.example:tape";

// Inherits the protected constructors, so that a derived fixture can name another board. The tests
// use it under a second name as well, which gives discovery its own suite.
class Portals : public InitiatorTest {
protected:
    using InitiatorTest::InitiatorTest;

    std::vector<std::string> addresses() const { return values(discovery_group, "SendTargetPortal", "IPAddress"); }

    // What the portal at disk_address answers, whatever targets there are.
    void answer_with(std::vector<sim::TargetListing> listing)
    {
        // The listing is set before the portal is added, and stands in for any served targets. An
        // ASSERT here ends only this helper, not the test that called it.
        remote_targets(host).discovery[{disk_address}].listing = std::move(listing);
        ASSERT_TRUE(add_portal(disk_address));
    }
};

TEST_F(Portals, APortalIsAddedOnceAndDeletedWithItsRecord)
{
    const std::string mac = library.get(iscsi_function + "/Network/NICConfiguration/MACAddress");
    // The port may be given in hexadecimal: 0xCBC is 3072 + 176 + 12 = 3260, and the record holds
    // it in decimal.
    EXPECT_EQ(add_portal("2001:db8::42", "0xCBC"), ok());
    // The address is recorded in its full upper-case form. The parentheses make a std::string
    // first, as two character arrays cannot be added.
    EXPECT_THAT(
        host.files.lines(portal_file_path),
        ElementsAre(first_key + ("2001:0DB8:0000:0000:0000:0000:0000:0042,3260," + mac) + "," + default_option_fields));
    EXPECT_EQ(library.get(portal0 + "/PortMacAddress"), mac);
    EXPECT_EQ(host.files.mode(portal_file_path), 0600);

    // Repeats are found by the address itself and not by its text: lower case and upper case are
    // the same portal, and the default port equals the 0xCBC given before.
    EXPECT_EQ(add_portal("2001:DB8::42"), failure(KOVA_STATUS_DUPLICATE_STP));
    // A record is one line of comma-separated fields, so a line break in the port or the address
    // would tear it in two.
    EXPECT_EQ(add_portal(disk_address, "\n3260"), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(add_portal("192.0.2.\n10"), failure(KOVA_STATUS_INVALID_VALUE));

    // The portal took its options when it was added. A later change to the initiator's options
    // does not reach it.
    ASSERT_TRUE(library.set(initiator_options + "/ImmediateData", "No"));
    EXPECT_EQ(library.get(portal0 + "/SendTargetPortalLoginOptions/ImmediateData"), "Yes");

    const std::string remove = discovery_group + "/DeleteSendTargetPortal";
    EXPECT_EQ(library.run(remove, {{"InstanceNumber", "5"}}), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));
    // The rename fails for the first deletion only. The same instance can be deleted again
    // afterwards, which shows that the failed attempt left the portal in the model.
    Host::user().inject({.calls = user::file_rename});
    EXPECT_EQ(library.run(remove, {{"InstanceNumber", "0"}}), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
    EXPECT_EQ(library.run(remove, {{"InstanceNumber", "0"}}), ok());
    EXPECT_THAT(addresses(), IsEmpty());
    // Deleting the last portal empties the file and does not remove it.
    EXPECT_EQ(host.files.read(portal_file_path), "");
}

TEST_F(Portals, APortalThatCannotBeRecordedIsNotAdded)
{
    // Each pass needs the one before it to have left no portal, or the add would be refused as a
    // repeat and not for its record.
    for (const uint32_t call : {user::file_lock, user::file_write, user::file_rename}) {
        Host::user().inject({.calls = call, .subject = "stp"});
        EXPECT_EQ(add_portal(disk_address), failure(KOVA_STATUS_ADD_PERSIST_FAILED));
        EXPECT_THAT(addresses(), IsEmpty());
    }
    // The portal's options come from the initiator's record, without which there is none to write.
    host.files.remove(initiator_file_path);
    EXPECT_EQ(add_portal(disk_address), failure(KOVA_STATUS_ADD_PERSIST_FAILED));
    EXPECT_THAT(addresses(), IsEmpty());
    // None of the four failed adds leaves a portal file behind, not even an empty one.
    EXPECT_FALSE(host.files.exists(portal_file_path));
}

TEST_F(Portals, ARefreshFollowsWhatOtherProcessesDidToTheFile)
{
    ASSERT_TRUE(add_portal("192.0.2.10"));
    ASSERT_TRUE(add_portal("192.0.2.11"));
    const std::string rest = ",3260,mac," + std::string(default_option_fields) + "\n";
    host.files.write(portal_file_path, first_key + ("192.0.2.12" + rest) + host.files.lines(portal_file_path)[1] +
                                           "\nTidewell0,iSCSIPhysicalHBA1,LogicalHBA0,192.0.2.13" + rest);

    // The model still holds .10 and .11, so only the file can tell that .12 is a repeat.
    EXPECT_EQ(add_portal("192.0.2.12"), failure(KOVA_STATUS_DUPLICATE_STP));
    EXPECT_EQ(library.run(discover), failure());
    EXPECT_EQ(sent(op::iscsi_initiator::login), 0);

    library.refresh(discovery_group);
    EXPECT_THAT(addresses(), ElementsAre("192.0.2.12", "192.0.2.11"));
    host.files.remove(portal_file_path);
    library.refresh(discovery_group);
    EXPECT_THAT(addresses(), IsEmpty());
}

TEST_F(Portals, ASaveTextBringsAPortalBackWithoutRecordFiles)
{
    // A port other than the default shows that the port, too, comes back from the text.
    ASSERT_TRUE(add_portal(disk_address, "3261"));
    // With a null buffer fmemopen allocates the 65536 bytes itself, and fclose frees them.
    const std::unique_ptr<FILE, int (*)(FILE*)> text(fmemopen(nullptr, 1 << 16, "w+"), fclose);
    ASSERT_EQ(save_node(internal_get_node_path(("ROOT/" + discovery_group).c_str(), KOVA_NODE_GROUP), text.get(), 0),
              KOVA_STATUS_SUCCESS);

    host.files.remove(portal_file_path);
    host.files.remove(initiator_file_path);
    library.restart();
    ASSERT_THAT(addresses(), IsEmpty());

    // The stream stands behind the text just written. Without the rewind the restore would start
    // reading there.
    rewind(text.get());
    EXPECT_EQ(restore_hm(text.get()), KOVA_STATUS_SUCCESS);
    EXPECT_THAT(addresses(), ElementsAre(disk_address));
    EXPECT_EQ(library.get(portal0 + "/PortNumber"), "3261");
}

using SendTargets = Portals;

TEST_F(SendTargets, DiscoveryLogsInWithTheInitiatorsCredentialsAndItsTargetsLast)
{
    serve_target(host);
    serve_target(host, tape_name);
    remote_targets(host).discovery[{disk_address}].demands.chap = array_credentials;

    ASSERT_TRUE(add_portal(disk_address));
    // The portal was added while the initiator had no CHAP options, so its login cannot meet the
    // demand. It has to be deleted and added again after they are set.
    EXPECT_EQ(library.run(discover), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
    ASSERT_TRUE(library.run(discovery_group + "/DeleteSendTargetPortal", {{"InstanceNumber", "0"}}));

    ASSERT_TRUE(require_chap(initiator_options));
    ASSERT_TRUE(add_portal(disk_address));
    EXPECT_EQ(library.run(discover, {{"TargetName", "no name"}}), failure(KOVA_STATUS_INVALID_ISCSI_NAME));
    // Names match without regard to case, and a given name limits discovery to that target: the
    // tape stays out until the run without a name.
    EXPECT_EQ(library.run(discover, {{"TargetName", "IQN.2020-01.com.example:DISK"}}), ok());
    EXPECT_THAT(target_names(), ElementsAre(disk_name));
    EXPECT_EQ(library.run(discover), ok());
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
    EXPECT_EQ(remote_targets(host).open_links(), 0);

    // After a restart the portal and both targets must come from the record files.
    library.restart();
    EXPECT_THAT(addresses(), ElementsAre(disk_address));
    EXPECT_THAT(target_names(), ElementsAre(disk_name, tape_name));
    EXPECT_THAT(values(logical_hba, "Target", "TargetType"), Each("Discovered"));
    EXPECT_EQ(library.get(target0 + "/TargetLoginOptions/Authentication/TargetSecret"), array_credentials.secret);
    EXPECT_THAT(host.library_log(), HasSubstr("targetcount returned from f/w = 2"));
    // The fixture logs at level 6, and even so the secret must not show up in the log.
    EXPECT_THAT(host.library_log(), Not(HasSubstr(array_credentials.secret)));
}

TEST_F(SendTargets, ARefreshGoesOnPastADeadPortalAndABadName)
{
    const sim::TaggedPortal here{{disk_address}, 1};
    // Nothing answers at this address. It is added first, so the refresh must get past it to reach
    // the portal that does.
    ASSERT_TRUE(add_portal("192.0.2.99"));
    answer_with({{disk_name, {here}},
                 {"iqn.with,comma", {here, here}},
                 {"iqn.two\nlines", {here}},
                 {std::string(iscsi_name_size, 'a'), {here}},
                 {"iqn.nowhere"},
                 {tape_name, {here}}});

    const Result result = library.run(discovery_group + "/RefreshAvailableTargets");
    EXPECT_EQ(result, failure(KOVA_STATUS_REFRESH_TARGET_FAILURE));
    // The dead portal alone makes the command fail. The bad names of the other one do not count as
    // a failed portal.
    EXPECT_EQ(result.message, "1 out of 2 SendTargetsPortals are failed to discover targets.");
    EXPECT_THAT(target_names(), ElementsAre(disk_name, tape_name));
    EXPECT_EQ(records_in(host).size(), 2);
    // Three entries count as added although two targets appear, so an entry can count without
    // yielding a target.
    EXPECT_THAT(host.library_log(), HasSubstr("Only 3 of 6 targets added."));
}

TEST_F(SendTargets, OnlyTheWriteOfTheDiscoveryParametersMayFindTheServerUnreachable)
{
    namespace common = op::iscsi_common;
    // Both cases fail with the same detail and differ only in the request refused. A refused read
    // stops the command before any write or listing; a refused write is passed over and the
    // listing still follows.
    const struct {
        const char* refused_name;
        Opcode refused;
        Result result;
        size_t writes;
        size_t listings;
    } cases[] = {
        {"read", common::get_discovery_parameters, failure(KOVA_STATUS_GET_DISCOVERY_FAILED), 0, 0},
        {"write", common::set_discovery_parameters, ok(), 1, 1},
    };
    for (const auto& [refused_name, refused, result, writes, listings] : cases) {
        SCOPED_TRACE(refused_name);
        // Clears the requests of the previous case, so that the counts below belong to this one.
        host.firmware().forget_received();
        host.firmware().fail(refused, sim::failed(FW_DETAIL_HOST_UNREACHABLE));
        EXPECT_EQ(library.run(discovery_group + "/RefreshAvailableTargets"), result);
        EXPECT_EQ(sent(common::set_discovery_parameters), writes);
        const auto listed = host.firmware().received(op::iscsi_initiator::get_all_target_ids);
        ASSERT_EQ(listed.size(), listings);
        for (const sim::Received& listing : listed)
            EXPECT_EQ(listing.read<GET_ALL_DISCOVERED_TARGET_ID_PARAMS>().request.perform_discovery, 0U);
    }
}

TEST_F(SendTargets, AKnownTargetGainsThePortalsThatItLacks)
{
    ASSERT_TRUE(add_target(library));
    answer_with(
        {{disk_name, {{{disk_address}, 1}, {{"2001:db8::10", 3261}, 7}, {{"0.0.0.0"}, 1}, {{"192.0.2.12"}, 1}}}});

    EXPECT_EQ(library.run(discover), ok());
    EXPECT_THAT(values(target0, "TargetPortal", "TargetPortNumber"), ElementsAre("3260", "3261"));
    EXPECT_EQ(library.get(target0 + "/TargetPortal1/PortalGroupTag"), "7");
    // Field 4 is the address, after the three key fields and the target's name.
    EXPECT_EQ(records_in(host).back()[4], "2001:0DB8:0000:0000:0000:0000:0000:0010");
}

TEST_F(SendTargets, AFailedDiscoveryStillLogsOut)
{
    // The first fault refuses the request for targets after a login that worked. The second lets
    // the login through but clears the session status in its answer.
    const sim::Fault faults[] = {
        {.opcode = op::iscsi_initiator::send_targets, .status = sim::illegal_field},
        {.opcode = op::iscsi_initiator::login,
         .tamper =
             [](sim::Command& login) { login.payload[offsetof(LOGIN_TARGET_PARAMS, response.session_status)] = 0; }},
    };
    serve_target(host);
    ASSERT_TRUE(add_portal(disk_address));
    for (const sim::Fault& fault : faults) {
        host.firmware().inject(fault);
        const Result result = library.run(discover);
        EXPECT_FALSE(result);
        EXPECT_EQ(result.last_status, KOVA_STATUS_CANNOT_DISCOVER_TARGET);
        EXPECT_THAT(firmware_sessions(host), IsEmpty());
    }
    // Only the first fault got as far as this request; the second ended discovery at the login.
    EXPECT_EQ(sent(op::iscsi_initiator::send_targets), 1);
    EXPECT_THAT(target_names(), IsEmpty());
}

TEST_F(SendTargets, CountsThatExceedTheAnswerEndTheWalk)
{
    // The answer opens with a four-byte count, followed by the records. Four bytes plus one record
    // is thus where the second record begins, with a count of its own.
    constexpr size_t second_record = sizeof(uint32_t) + sizeof(MGMT_ISCSI_SEND_TARGET_PARSED_DATA);
    serve_target(host);
    serve_target(host, tape_name);
    ASSERT_TRUE(add_portal(disk_address));
    host.firmware().inject({.opcode = op::iscsi_initiator::send_targets, .tamper = [](sim::Command& answer) {
                                for (const size_t count : {size_t{0}, second_record})
                                    std::ranges::fill(answer.payload.subspan(count, sizeof(uint32_t)), 0xFF);
                            }});
    EXPECT_EQ(library.run(discover), ok());
    // The first record is still used; the second, with its count of 0xFFFFFFFF, is not.
    EXPECT_EQ(target_names().size(), 1);
}

// Targets with many addresses fill the answer without making the test build hundreds of groups.
TEST_F(SendTargets, OrvaleFetchesTheRestOfACutAnswer)
{
    const std::vector<sim::TaggedPortal> many(900, {{"0.0.0.0"}});
    // The disk comes last, behind 2700 portals, so its name appears only if the rest of the answer
    // was fetched.
    answer_with({{"iqn.first", many}, {"iqn.second", many}, {"iqn.third", many}, {disk_name, {{{disk_address}, 1}}}});

    EXPECT_TRUE(library.run(discover));
    EXPECT_THAT(target_names(), ElementsAre("iqn.first", "iqn.second", "iqn.third", disk_name));
    const auto continuations = host.firmware().received(op::iscsi_initiator::retrieve_parsed_targets);
    ASSERT_EQ(continuations.size(), 1);
    EXPECT_THAT(continuations[0].payload, ElementsAre(2, 0, 254, 0, 2));
}

class TidewellSendTargets : public Portals {
protected:
    TidewellSendTargets() : Portals({board(ChipKind::tidewell3)}) {}
};

TEST_F(TidewellSendTargets, HasNoIpv6AndUsesTheFirst128Records)
{
    EXPECT_EQ(add_portal("2001:db8::42"), failure(KOVA_STATUS_IPV6_NOT_SUPPORTED));

    // The 127 entries without portals yield no target but use up places: the disk is record 128
    // and gets in, the tape is record 129 and does not.
    std::vector<sim::TargetListing> listing(127, {"iqn.nowhere"});
    listing.push_back({disk_name, {{{disk_address}, 1}}});
    listing.push_back({tape_name, {{{disk_address}, 1}}});
    answer_with(listing);
    EXPECT_EQ(library.run(discover), ok());
    EXPECT_THAT(target_names(), ElementsAre(disk_name));
}

} // namespace
