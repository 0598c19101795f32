// Login and logout, from a target that was just added to its LUNs and back.
#include "tests/support/iscsi.h"

#include <algorithm>
#include <cstring>

#include <gmock/gmock.h>

namespace {

using testing::Each;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using testing::SizeIs;

// The three constants and the helpers below name the first target only. A test that needs another
// session or adapter builds its path itself.
const std::string options = target0 + "/TargetLoginOptions";
const std::string session0 = target0 + "/Session0";
// Used for what the target demands as well as for what the library is given, so a test gets a
// mismatch by passing `configure_chap` another secret.
const sim::Credentials account{"disk-user", "twelve-chars-14"};

Result log_in(const Library& library, const Parameters& parameters = {})
{
    return library.run(target0 + "/Login", parameters);
}

Result log_out(const Library& library, const Parameters& parameters = {})
{
    return library.run(target0 + "/Logout", parameters);
}

// The helper returns void because the ASSERT macros need that. A failure in here ends only this
// call, and the test goes on. `level` decides whether and when CHAP is offered: "Discouraged",
// "Preferred" and "Required" are used below.
void configure_chap(const Library& library, const std::string& level, const std::string& secret = account.secret)
{
    ASSERT_TRUE(library.run(options + "/Authentication/ConfigureCHAP", {{"AuthenticationMethod", "One-Way CHAP"},
                                                                        {"TargetCHAPName", account.name},
                                                                        {"TargetSecret", secret},
                                                                        {"CHAPParam", level}}));
}

// `kind` is "Header" or "Data".
void prefer_digest(const Library& library, const std::string& kind)
{
    // Both properties are needed: the first names the algorithm, the second the level. With the
    // algorithm alone, no attempt would offer the digest, as
    // `ALostLoginComesBackAsItWasRegistered` shows.
    ASSERT_TRUE(library.set(options + "/" + kind + "Digest", "CRC32C"));
    ASSERT_TRUE(library.set(options + "/" + kind + "Param", "Preferred"));
}

// What each login command offered: C for CHAP, H and D for the digests.
std::vector<std::string> attempts(Host& host)
{
    std::vector<std::string> offers;
    for (const sim::Received& command : host.firmware().received(op::iscsi_initiator::login)) {
        const auto offer = command.read<MGMT_LOGIN_REQUEST>().tgt_login_options.conn_login_opts;
        // The braces build a string of three characters. An attempt with CHAP and a header digest
        // but no data digest reads "CH-".
        offers.push_back({offer.auth_data.auth_method_type ? 'C' : '-', offer.header_digest ? 'H' : '-',
                          offer.data_digest ? 'D' : '-'});
    }
    return offers;
}

// Fits only a target with exactly one session: a second one, even closed, fails the first check.
// The checks are EXPECTs, so a caller runs on after a mismatch.
void expect_open_with_luns(const Library& library)
{
    EXPECT_THAT(library.instances(target0, "Session"), ElementsAre(session0));
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Open");
    EXPECT_THAT(library.instances(target0, "LUN"), SizeIs(2));
    EXPECT_EQ(library.get(target0 + "/LUN1/LUNSerialNumber"), "UNIT1");
}

SUITE_ON_EVERY_CHIP(StaticTarget);

TEST_P(StaticTarget, IsAddedLoggedInRestoredAndRemoved)
{
    Host host{board(GetParam())};
    serve_target(host);
    Library library{host};

    // Adding a target does more than write a record: it also registers a session with the
    // firmware, which stays closed until a login.
    ASSERT_EQ(add_target(library), ok());
    const std::string initiator = library.get(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName");
    // `key` ends and `rest` begins with a comma, so the target's own line has an empty seventh
    // field, where the session's line has its qualifier, 0. Six fields in `key`, the seventh, and
    // fifteen in `rest` make the 22 that are checked below.
    const std::string key = "Tidewell0,iSCSIPhysicalHBA0,LogicalHBA0,iqn.2020-01.com.example:disk,192.0.2.10,3260,";
    const std::string rest =
        "," + initiator + ",Yes,Yes,None,None,None,,,,,Static,Prohibited,Prohibited,Prohibited,True";
    EXPECT_THAT(host.files.lines(target_file_path), ElementsAre(key + rest, key + "0" + rest));
    EXPECT_THAT(records_in(host), Each(SizeIs(22)));
    // Only the owner may read the file, since a configured CHAP secret stands in it as plain text.
    EXPECT_EQ(host.files.mode(target_file_path), 0600U);
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_TRUE(firmware_sessions(host)[0].registration);
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Closed");

    // The login has to take over the closed session. The tag stays the same, and the one
    // add_persistent_login is still the one that `add_target` caused.
    const node_tag_t session_tag = library.tag(session0);
    ASSERT_EQ(log_in(library), ok());
    EXPECT_EQ(library.tag(session0), session_tag);
    EXPECT_THAT(host.firmware().received(op::iscsi_initiator::add_persistent_login), SizeIs(1));
    expect_open_with_luns(library);

    // A restarted library has to find the target and its open session again without another login.
    library.restart();
    EXPECT_EQ(library.get(target0 + "/TargetISCSIName"), disk_name);
    expect_open_with_luns(library);

    const Parameters first{{"InstanceNumber", "0"}};
    // An open session blocks the deletion, so the logout has to come first.
    EXPECT_EQ(library.run(logical_hba + "/DeleteTarget", first), failure(KOVA_STATUS_ACTIVE_SESSIONS_PRESENT));
    ASSERT_EQ(log_out(library), ok());
    EXPECT_THAT(library.instances(target0, "LUN"), IsEmpty());
    ASSERT_EQ(library.run(logical_hba + "/DeleteTarget", first), ok());
    // The file is emptied of both lines, and neither a firmware session nor an open link may
    // remain.
    EXPECT_EQ(host.files.read(target_file_path), "");
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
    EXPECT_EQ(remote_targets(host).open_links(), 0U);
    library.restart();
    EXPECT_FALSE(library.has(target0));
}

TEST(ReusedSession, EndsWithTheOptionsThatTheTargetAccepted)
{
    for (const Access transport : {Access::management, Access::legacy_device}) {
        SCOPED_TRACE(static_cast<int>(transport));
        Host host{board(ChipKind::orvale), {.iscsi = transport}};
        host.set_library_log_level(6);
        // With these demands only one offer can succeed: CHAP without a header digest. The
        // settings below put that offer last.
        serve_target(host).demands = {.chap = account, .header_digest = sim::Digest::refused};
        Library library{host};
        ASSERT_EQ(add_target(library), ok());
        configure_chap(library, "Discouraged");
        prefer_digest(library, "Header");

        ASSERT_EQ(log_in(library), ok());
        // A discouraged option is left out first and a preferred one is put in first. The header
        // digest changes faster than CHAP, so both offers without CHAP are refused before "CH-"
        // and then "C--", which the target takes.
        EXPECT_THAT(attempts(host), ElementsAre("-H-", "---", "CH-", "C--"));
        expect_open_with_luns(library);
        EXPECT_EQ(library.get(session0 + "/Connection0/ConnectionNegotiatedLoginOptions/AuthenticationMethod"),
                  "One-Way CHAP");
        EXPECT_THAT(records_in(host), SizeIs(2));

        // After a reboot the firmware logs in by itself from the persistent login. That works only
        // if the accepted options were stored there; the first offer, "-H-", would be refused
        // again.
        host.reboot();
        ASSERT_THAT(firmware_sessions(host), SizeIs(1));
        EXPECT_EQ(firmware_sessions(host)[0].status, session_status_open);
        ASSERT_EQ(log_out(library), ok());
        EXPECT_THAT(firmware_sessions(host), IsEmpty());

        EXPECT_THAT(host.library_log(), HasSubstr("KOVA_esx_login:status of ioctl_login_target = 243"));
        // Logging must not give the secret away, even at the raised level and with refused
        // attempts to report.
        EXPECT_THAT(host.library_log(), Not(HasSubstr(account.secret)));
    }
}

// The refused attempts take the closed session's persistent login away, and the firmware's session goes with it.
TEST(ReusedSession, ThatWasRefusedDoesNotStandInTheWayOfTheNextTry)
{
    // The cause of the refusal is removed once on the library's side and once on the target's.
    // Either way there is no closed session left, so the second login has to register one anew.
    for (const bool secret_is_corrected : {true, false}) {
        SCOPED_TRACE(secret_is_corrected);
        Host host{board(ChipKind::orvale), {.nic = Access::none, .iscsi = Access::legacy_device}};
        sim::MemoryTarget& remote = serve_target(host);
        remote.demands.chap = account;
        Library library{host};
        ASSERT_EQ(add_target(library), ok());
        configure_chap(library, "Preferred", "another-secret");
        ASSERT_EQ(log_in(library), failure(KOVA_STATUS_AUTHENTICATION_FAILURE));
        ASSERT_THAT(firmware_sessions(host), IsEmpty());

        if (secret_is_corrected)
            configure_chap(library, "Preferred");
        else
            remote.demands = {};
        ASSERT_TRUE(log_in(library));
        expect_open_with_luns(library);
    }
}

// A target that was added, and whose closed session is still there.
struct Login : testing::Test {
    // A constructor cannot use ASSERT, which returns a value-less statement from the function, so
    // a failed add is reported and the test body still runs.
    Login() { EXPECT_EQ(add_target(library), ok()); }

    // The order of the members matters: the target is served before the library starts, and the
    // library, which works on the host, is destroyed before it.
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    sim::MemoryTarget& remote = serve_target(host);
    Library library{host};
};

TEST_F(Login, RequestHasTheFirmwaresLayout)
{
    // The length is given because the third byte is zero; without it the string would end after
    // two bytes. The hex form below has an upper-case prefix and mixed digits, to show that
    // neither matters.
    const std::string raw_secret("\x01\x02\x00\xAB\xCD\xEF\x07\x08\x09\x0A\x0B\x0C", 12);
    remote.demands.chap = {account.name, raw_secret};
    configure_chap(library, "Required", "0X010200abCDef0708090a0b0c");
    ASSERT_EQ(log_in(library, {{"ISIDQualifier", "0x1234"}, {"SessionInitiatorName", "iqn.other"}}), ok());

    const auto expect_bytes = [&](Opcode opcode, size_t offset, const sim::Bytes& bytes) {
        // Looks at the last command with this opcode, so at least one must have been received. The
        // resize cuts off what follows the expected bytes, and pads a payload that is too short
        // instead of reading past its end.
        sim::Bytes sent = host.firmware().received(opcode).back().payload;
        sent.resize(offset + bytes.size());
        EXPECT_EQ(sim::Bytes(sent.begin() + offset, sent.end()), bytes) << "at " << offset;
    };
    constexpr Opcode login = op::iscsi_initiator::login;
    expect_bytes(login, 224, {24, 0, 0, 1, 192, 0, 2, 10});
    // The port in little-endian order: 0x0CBC is 3260.
    expect_bytes(login, 248, {0xBC, 0x0C});
    // The last two bytes, at offset 524, are the qualifier 0x1234, low byte first.
    expect_bytes(login, 508, {0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x34, 0x12});
    expect_bytes(login, 528, {0x0F, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 4, 0, 1, 0, 1, 0, 2, 0, 20, 0});
    // The 12 is the length of the decoded secret, not of the 26 characters that were typed. The
    // text after it is the initiator name that was passed to this login.
    expect_bytes(login, 528 + 592, {0, 0, 0, 0, 9, 0, 12, 0, 'i', 'q', 'n', '.', 'o'});
    expect_bytes(login, 1398, {0xFF, 0xFF, 0xFF, 0xFF});
    // The registration differs from the login in the lowest bit of this byte: 0x40 here, 0x41
    // there.
    expect_bytes(op::iscsi_initiator::add_persistent_login, 508, {0x40, 0});

    // Instance 0 is the closed session from the fixture, so the one with qualifier 0x1234 is
    // instance 1. The deletion must name that qualifier along with the port.
    ASSERT_EQ(log_out(library, {{"InstanceNumber", "1"}}), ok());
    expect_bytes(op::iscsi_initiator::delete_persistent_login, 248, {0xBC, 0x0C, 0, 0, 0x34, 0x12, 0, 0x80, 'i'});
}

TEST_F(Login, AFailureLeavesNoPersistentLoginAndNoRecord)
{
    // Takes the closed session away, so each login below registers its own and has to remove it
    // again after failing.
    ASSERT_EQ(log_out(library), ok());
    configure_chap(library, "Preferred");
    prefer_digest(library, "Header");
    prefer_digest(library, "Data");
    const auto expect_failure = [&](KOVA_status_t reason, const std::vector<std::string>& offers) {
        // Commands from earlier rounds would otherwise be counted among this round's offers.
        host.firmware().forget_received();
        EXPECT_EQ(log_in(library), failure(reason));
        EXPECT_EQ(attempts(host), offers);
        EXPECT_THAT(firmware_sessions(host), IsEmpty());
        // The one record left is the target's own; a session's record would be a second.
        EXPECT_THAT(records_in(host), SizeIs(1));
        EXPECT_FALSE(library.has(session0));
    };

    remote.demands.chap = {account.name, "another-secret"};
    // Three preferred options give 2 x 2 x 2 = 8 offers. The data digest is dropped first, then
    // the header digest, and CHAP last.
    expect_failure(KOVA_STATUS_AUTHENTICATION_FAILURE, {"CHD", "CH-", "C-D", "C--", "-HD", "-H-", "--D", "---"});

    remote.demands = {.data_digest = sim::Digest::required};
    configure_chap(library, "Required");
    ASSERT_TRUE(library.set(options + "/DataParam", "Prohibited"));
    // Required CHAP is in every offer and the prohibited data digest in none, so only the header
    // digest varies. The target insists on a data digest and refuses both.
    expect_failure(KOVA_STATUS_LOGIN_DIGEST_ERROR, {"CH-", "C--"});

    remote.name = "iqn.2020-01.com.example:another";
    // A single attempt: with the wrong name, as with no portal at all, the library does not go on
    // to "C--", though the header digest is still only preferred.
    expect_failure(KOVA_STATUS_LOGIN_FAILED, {"CH-"});
    remote.portals.clear();
    expect_failure(KOVA_STATUS_LOGIN_FAILED, {"CH-"});
}

// The levels leave the digests out of every attempt, though the target's options name them. A login that the firmware
// lost is registered again from its record, which must say what was registered.
TEST_F(Login, ALostLoginComesBackAsItWasRegistered)
{
    remote.demands.chap = account;
    configure_chap(library, "Required");
    ASSERT_TRUE(library.set(options + "/HeaderDigest", "CRC32C"));
    ASSERT_TRUE(library.set(options + "/DataDigest", "CRC32C"));
    ASSERT_EQ(log_in(library), ok());
    // The first login reuses the closed session and this one registers a new session, so both ways
    // of registering are compared with their records.
    ASSERT_EQ(log_in(library, {{"ISIDQualifier", "9"}}), ok());
    const std::vector<sim::Session> before = firmware_sessions(host);
    ASSERT_THAT(before, SizeIs(2));

    for (const sim::Session& lost : before) {
        SCOPED_TRACE(lost.key.qualifier);
        // Removes the session in the simulated firmware alone. The record stays, and the restart
        // has to register the login from it.
        host.firmware().topic<sim::IscsiSessions>().drop(first_iscsi_function, lost.handle);
        library.restart();
        const std::vector<sim::Session> now = firmware_sessions(host);
        // Searched by key, because the old handle was dropped with the session.
        const auto again = std::ranges::find(now, lost.key, &sim::Session::key);
        ASSERT_NE(again, now.end());
        ASSERT_TRUE(again->registration && lost.registration);
        EXPECT_EQ(again->registration->conn_login_opts.header_digest, lost.registration->conn_login_opts.header_digest);
        // Compares every byte of the options, so a field that the record does not carry would show
        // up here. The digest is checked separately above to give a readable message.
        EXPECT_EQ(std::memcmp(&*again->registration, &*lost.registration, sizeof(MGMT_LOGIN_OPTIONS)), 0);
        EXPECT_EQ(again->flags, lost.flags);
    }
    EXPECT_EQ(before[1].registration->conn_login_opts.data_digest, digest_none);
}

TEST_F(Login, AReusedSessionOutlivesAnUnreachableTarget)
{
    configure_chap(library, "Discouraged");
    // Empties the target's portals and keeps them for the second half of the test.
    const auto portals = std::exchange(remote.portals, {});
    EXPECT_EQ(log_in(library), failure(KOVA_STATUS_LOGIN_FAILED));
    // The session was there before the login, so an unreachable target must leave it and its
    // record in place, unlike a session that the failed login registered itself.
    EXPECT_EQ(library.get(session0 + "/SessionStatus"), "Login failed");
    EXPECT_THAT(records_in(host), SizeIs(2));

    remote.portals = portals;
    remote.immediate_data = false;
    EXPECT_EQ(log_in(library), ok());
    expect_open_with_luns(library);
    // Without immediate data the target agrees to no length that would apply, so the property
    // shows a word instead of a number.
    EXPECT_EQ(library.get(session0 + "/SessionNegotiatedLoginOptions/FirstBurstLength"), "Irrelevant");
}

TEST_F(Login, ASecretThatDoesNotFitIsNeverSent)
{
    configure_chap(library, "Required");
    const std::string recorded = host.files.read(target_file_path);
    // Both come to 17 bytes: 17 characters, or 34 hex digits at two per byte.
    for (const std::string& secret : {std::string(17, 's'), "0x" + std::string(34, 'a')}) {
        std::string edited = recorded;
        // Replaces the secret in each record that has it. The loop ends because neither
        // replacement contains the old secret. Writing the file directly gets the value past
        // `ConfigureCHAP`, so the login itself has to reject it.
        for (size_t at; (at = edited.find(account.secret)) != std::string::npos;)
            edited.replace(at, account.secret.size(), secret);
        host.files.write(target_file_path, edited);

        host.firmware().forget_received();
        EXPECT_FALSE(log_in(library));
        // The call before this one could reuse the closed session; a new qualifier needs a new
        // registration. Neither may send anything.
        EXPECT_FALSE(log_in(library, {{"ISIDQualifier", "9"}}));
        EXPECT_THAT(host.firmware().received(op::iscsi_initiator::add_persistent_login), IsEmpty());
        EXPECT_THAT(attempts(host), IsEmpty());
    }
}

// Each read of the target's records fails in turn during a login that CHAP is required for, by a target that would
// take one without CHAP too. A login never goes without CHAP for a setting that could not be read: it fails, says
// which file, and leaves no login in the firmware; or it succeeds with CHAP.
TEST_F(Login, ACHAPSettingThatCannotBeReadFailsTheLoginAndRegistersNothing)
{
    ASSERT_EQ(log_out(library), ok()); // no closed session to reuse, so each attempt registers a login
    configure_chap(library, "Required");
    // Name and secret length are checked too, so an offer of CHAP with an empty or half-read
    // account does not count.
    const auto with_chap = [](const MGMT_LOGIN_OPTIONS& offered) {
        const MGMT_AUTH_METHOD_FORMAT& auth = offered.conn_login_opts.auth_data;
        return auth.auth_method_type == auth_method_chap &&
               sim::text_of(auth.chap_srp_format.chap.target_chap_name) == account.name &&
               auth.chap_srp_format.chap.target_secret_length == account.secret.size();
    };
    // Round 0 fails the first matching call on the file, round 1 the second, and so on. The first
    // round in which no fault strikes has gone past the last read and ends the loop.
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "read " << skip);
        host.firmware().forget_received();
        Host::user().inject({.calls = user::file_open | user::file_read, .subject = "/kova/savetgt.txt", .skip = skip});
        const Result result = log_in(library);
        const bool struck = Host::user().faults_struck() > 0;
        Host::user().clear_faults();

        for (const Opcode opcode : {op::iscsi_initiator::login, op::iscsi_initiator::add_persistent_login})
            for (const sim::Received& command : host.firmware().received(opcode))
                EXPECT_TRUE(with_chap(command.read<MGMT_LOGIN_REQUEST>().tgt_login_options));
        for (const sim::Session& session : firmware_sessions(host)) {
            ASSERT_TRUE(session.registration);
            EXPECT_TRUE(with_chap(*session.registration));
        }
        // The undisturbed login shows that CHAP was offered at once, though the target would have
        // taken "---" as well.
        if (!struck) {
            EXPECT_EQ(result, ok());
            EXPECT_THAT(attempts(host), ElementsAre("C--"));
            break;
        }
        if (result) {
            // The fault was survived. The session is removed so that the next round registers a
            // login again.
            ASSERT_EQ(log_out(library), ok());
            continue;
        }
        // Before anything is registered, the options are all that the login has read.
        EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
        if (host.firmware().received(op::iscsi_initiator::add_persistent_login).empty()) {
            EXPECT_THAT(result.message, HasSubstr(target_file_path));
        }
        EXPECT_THAT(firmware_sessions(host), IsEmpty());
        EXPECT_FALSE(library.has(session0));
    }
}

TEST_F(Login, ChoosesThePortalAndTheQualifier)
{
    constexpr char second_address[] = "192.0.2.11";
    remote.portals.push_back({{second_address, 3261}, 2});
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}, {"PortNumber", "3261"}}), ok());
    const auto qualifier_of = [&](int session) {
        return library.get(target0 + "/Session" + std::to_string(session) + "/ISIDQualifier");
    };

    // Address and port have to match one portal together. The target has .10 with 3260 and .11
    // with 3261, so this mix matches neither.
    EXPECT_EQ(log_in(library, {{"IPAddress", second_address}, {"PortNumber", "3260"}}),
              failure(KOVA_STATUS_PORTAL_NOT_FOUND));
    // Adding the second portal registered a closed session with qualifier 1. It belongs to that
    // portal, so a login through the first one may not take it, while the next login, through the
    // second, reuses it.
    EXPECT_EQ(log_in(library, {{"ISIDQualifier", "1"}}), failure(KOVA_STATUS_ISID_ALREADY_IN_USE));
    ASSERT_EQ(log_in(library, {{"IPAddress", second_address}, {"ISIDQualifier", "1"}}), ok());
    EXPECT_EQ(library.get(target0 + "/Session1/SessionStatus"), "Open");
    ASSERT_EQ(log_in(library, {{"ISIDQualifier", "10"}}), ok());
    // A qualifier without a prefix is read as decimal and shown as four hex digits: 10 becomes
    // 000a.
    EXPECT_EQ(qualifier_of(2), "000a");
    ASSERT_EQ(log_in(library, {{"IPAddress", second_address}}), ok());
    // The second portal's session is already open, so a new one is registered. It gets the lowest
    // free qualifier: 0, 1 and 10 are taken, hence 2.
    EXPECT_EQ(qualifier_of(3), "0002");

    // Qualifiers are unique over all functions.
    const std::string other_hba = "Tidewell0/iSCSIPhysicalHBA1/LogicalHBA0";
    ASSERT_EQ(library.run(other_hba + "/AddTarget", {{"TargetName", disk_name}, {"IPAddress", disk_address}}), ok());
    // With 0, 1, 2 and 10 in use on the first function, the next free one is 3.
    EXPECT_EQ(library.get(other_hba + "/Target0/Session0/ISIDQualifier"), "0003");

    ASSERT_EQ(log_out(library, {{"InstanceNumber", "2"}}), ok());
    ASSERT_EQ(library.run(target0 + "/DeleteTargetPortal", {{"InstanceNumber", "0"}}), ok());
    // A login that names no portal does not fall back to the one that is left.
    EXPECT_EQ(log_in(library), failure(KOVA_STATUS_PORTAL_NOT_FOUND));
}

TEST_F(Login, LogoutTriesThreeTimes)
{
    EXPECT_EQ(log_out(library, {{"InstanceNumber", "5"}}), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));
    ASSERT_EQ(log_in(library), ok());

    // Five failures cover one logout and part of the next: the first gives up after three tries,
    // the second fails twice and succeeds on its third. That makes the six commands counted below.
    host.firmware().fail(op::iscsi_initiator::logout, {FW_STATUS_IO_PENDING}, 5);
    EXPECT_EQ(log_out(library), failure(KOVA_STATUS_TARGET_BUSY));
    expect_open_with_luns(library);
    EXPECT_THAT(records_in(host), SizeIs(2));

    EXPECT_TRUE(log_out(library));
    EXPECT_THAT(host.firmware().received(op::iscsi_initiator::logout), SizeIs(6));
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
    EXPECT_EQ(log_out(library), failure(KOVA_STATUS_NO_ACTIVE_SESSIONS));
}

TEST_F(Login, ALogoutWhoseRecordStaysSaysSo)
{
    ASSERT_EQ(log_in(library), ok());
    // Writes to the temporary file fail for as long as the fault is set, so the logout cannot save
    // the records without the session.
    host.user().inject(
        {.calls = user::file_write, .subject = "temp_tgt", .times = user::Fault::always, .error = ENOSPC});
    const std::string recorded = host.files.read(target_file_path);
    EXPECT_EQ(log_out(library), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
    host.user().clear_faults();

    // The session is logged in and registered as before, so the firmware and the record agree.
    ASSERT_THAT(firmware_sessions(host), SizeIs(1));
    EXPECT_TRUE(firmware_sessions(host)[0].registration);
    EXPECT_TRUE(firmware_sessions(host)[0].login);
    EXPECT_EQ(host.files.read(target_file_path), recorded);
    expect_open_with_luns(library);

    // The restart shows that the restored session is consistent for a new client too. With the
    // fault gone, the same logout succeeds and leaves the target's record.
    library.restart();
    expect_open_with_luns(library);
    EXPECT_TRUE(log_out(library));
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
    EXPECT_THAT(records_in(host), SizeIs(1));
}

TEST_F(Login, ADeletionThatAnOpenSessionRefusesReleasesNoOther)
{
    constexpr char second_address[] = "192.0.2.11";
    remote.portals.push_back({{second_address}, 2});
    ASSERT_EQ(library.run(target0 + "/AddTargetPortal", {{"IPAddress", second_address}}), ok());
    // Opens the second portal's session only. The closed Session0 is the one that a careless
    // deletion would release before it meets the open one.
    ASSERT_EQ(log_in(library, {{"IPAddress", second_address}}), ok());
    ASSERT_EQ(library.get(target0 + "/Session0/SessionStatus"), "Closed");
    const std::string recorded = host.files.read(target_file_path);
    host.firmware().forget_received();

    EXPECT_EQ(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}),
              failure(KOVA_STATUS_ACTIVE_SESSIONS_PRESENT));
    // The refusal has to come before the first command is sent, since a session released by then
    // would be lost although the target stays.
    EXPECT_THAT(host.firmware().received(op::iscsi_initiator::delete_persistent_login), IsEmpty());
    EXPECT_THAT(firmware_sessions(host), SizeIs(2));
    EXPECT_EQ(host.files.read(target_file_path), recorded);
}

TEST_F(Login, ABootSessionIsLoggedOutOnlyWhileItIsNotOpen)
{
    ASSERT_EQ(log_out(library), ok());
    ASSERT_EQ(log_in(library, {{"BootTarget", "True"}, {"BootTargetPriority", "Secondary"}}), ok());
    EXPECT_EQ(library.get(session0 + "/BootTargetPriority"), "Secondary");
    // A priority can be held by one boot target only, and "Secondary" is taken.
    EXPECT_EQ(add_target(library, "iqn.2020-01.com.example:b", disk_address, {{"BootTargetPriority", "Secondary"}}),
              failure(KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS));
    EXPECT_EQ(log_out(library), failure(KOVA_STATUS_CANNOT_LOGOUT));

    // Without a portal the session cannot open again after the reboot, and the logout that was
    // just refused is then allowed.
    remote.portals.clear();
    host.reboot();
    EXPECT_TRUE(log_out(library));
    EXPECT_THAT(host.firmware().received(op::iscsi_initiator::set_boot_target), SizeIs(1));
    EXPECT_THAT(firmware_sessions(host), IsEmpty());
}

// Whatever fails on the way, nothing leaks, and a client that starts afresh can go the whole way and back.
TEST(LoginSweep, RecoversFromEveryFailedCommand)
{
    Host host{board(ChipKind::orvale), {.nic = Access::none, .iscsi = Access::legacy_device}};
    serve_target(host);
    Library library{host};
    // Picks up wherever the earlier run stopped: a target that is already there is not added
    // again. The && chain stops at the first step that fails.
    const auto whole_way = [&] {
        return (library.has(target0) || add_target(library)) && log_in(library) && library.has(target0 + "/LUN1");
    };

    for (int n = 0;; ++n) {
        SCOPED_TRACE(n);
        // Lets n commands pass and fails the one after them, so successive rounds move the failure
        // through the whole sequence.
        host.firmware().inject({.skip = n, .status = sim::illegal_request});
        // The result is ignored, because the run may fail or get over the fault. What counts is
        // that a restarted library can do it all afterwards.
        whole_way();
        const bool struck = host.firmware().faults_struck() > 0;
        host.firmware().clear_faults();

        library.restart();
        ASSERT_TRUE(whole_way());
        // Loops because the disturbed run may have left more than one session. The target can be
        // deleted only when none is open, and each round has to hand an empty host to the next.
        while (!library.instances(target0, "Session").empty())
            ASSERT_EQ(log_out(library), ok());
        ASSERT_EQ(library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "0"}}), ok());
        ASSERT_THAT(firmware_sessions(host), IsEmpty());
        ASSERT_THAT(records_in(host), IsEmpty());
        // No fault struck, so n has passed the last command and every one before it has been
        // tried.
        if (!struck)
            break;
    }
}

} // namespace
