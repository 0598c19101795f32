// CHAP through the plug-in: what is stored, what a target gets to see, and the default credentials.
#include "tests/support/plugin.h"

#include <sstream>
#include <unistd.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::MatchesRegex;
using testing::Not;

using Chap = PluginTest;
using Methods = std::vector<IMA_AUTHMETHOD>;

constexpr IMA_AUTHMETHOD none = IMA_AUTHMETHOD_NONE;
constexpr IMA_AUTHMETHOD chap = IMA_AUTHMETHOD_CHAP;
// The path as the simulated host sees it, which is also how the trace prints it. Calls that go
// past host.files, such as symlink below, must put host.files.root() before it.
constexpr char defaults_path[] = "/scratch/config/NVQ/kova/chap_defaults.conf";

// Both secrets lie within the 12 to 16 characters that the library accepts: this one has 16 and
// the next 15. The two pairs differ because offering the same pair for both directions is refused.
const sim::Credentials presented{"host", "presented-secret"};
const sim::Credentials answered{"disk", "answered-secret"};

// Texts that fill their field get no NUL.
template <typename Parms = IMA_INITIATOR_AUTHPARMS>
std::unique_ptr<Parms> parms_of(const sim::Credentials& credentials, IMA_VMW_CHAP_TYPE chap_type = 0)
{
    // make_unique zeroes the record, so a text shorter than its field ends in a NUL and both
    // length fields stay 0. The copies below do not check the room, so a text must be no longer
    // than its field.
    auto parms = std::make_unique<Parms>();
    std::ranges::copy(credentials.name, parms->chapParms.name);
    std::ranges::copy(credentials.secret, parms->chapParms.challengeSecret);
    // The type travels in the first bytes of the reserved area. With the default of 0 the area
    // stays all zero, which a setter reads as no choice made.
    memcpy(parms->chapParms.reserved, &chap_type, sizeof chap_type);
    return parms;
}

sim::Credentials credentials_in(const IMA_CHAP_INITIATOR_AUTHPARMS& record)
{
    // Both fields are read up to their first NUL and the length fields are ignored, so this fits
    // just records whose texts are shorter than their fields.
    return {reinterpret_cast<const char*>(record.name), reinterpret_cast<const char*>(record.challengeSecret)};
}

// Parms is deduced from the getter that is passed in, so one helper serves the initiator's and the
// target's kind of record.
template <typename Parms>
IMA_CHAP_INITIATOR_AUTHPARMS record_from(IMA_STATUS (*call)(IMA_OID, IMA_AUTHMETHOD, Parms*), IMA_OID oid)
{
    Parms parms;
    // A failed call is noted as a test failure but does not stop the helper, which then returns
    // whatever the record holds.
    EXPECT_IMA_OK(call(oid, chap, &parms));
    return parms.chapParms;
}

Methods in_use(IMA_OID oid)
{
    // The call gets a count of 0 rather than the room, so the buffer must be large enough
    // beforehand. Two entries suffice because the longest list that is accepted names chap and
    // none once each.
    Methods methods(2);
    IMA_UINT count = 0;
    EXPECT_IMA_OK(IMA_VMW_GetInUseInitiatorLocalAuthMethods(oid, &count, methods.data()));
    methods.resize(count);
    return methods;
}

// The order of the list carries meaning: {chap, none} and {none, chap} are stored and read back as
// different settings. An empty list is passed on with a count of 0, which the plug-in has to
// refuse.
IMA_STATUS set_methods(IMA_OID oid, const Methods& methods)
{
    return IMA_SetInitiatorAuthMethods(oid, methods.size(), methods.data());
}

// The login is tried with all four mixes of CHAP and header digest: neither, the digest alone,
// CHAP alone, and both. Just the last may succeed. Mutual CHAP is then added on top, and the logs
// are searched at the end, when both secrets have been in use.
TEST_F(Chap, ATargetThatDemandsChapAndADigestNeedsBothAndNoSecretIsLogged)
{
    constexpr int every_line = 6;
    // The level is set before the restart, so that the library starts with it and its start is
    // logged in full as well.
    host.set_library_log_level(every_line);
    plugin.restart();
    sim::MemoryTarget& served = serve_target(host);
    served.demands = {.chap = presented, .header_digest = sim::Digest::required};
    plugin.add_discovery_address(disk_address);
    const IMA_OID target = plugin.targets().at(0);
    const IMA_DIGEST_TYPE crc = IMA_DIGEST_CRC32C;

    EXPECT_IMA_REFUSED(add_session(target));
    ASSERT_IMA_OK(IMA_VMW_SetHeaderDigest(target, 1, &crc));
    EXPECT_IMA_REFUSED(add_session(target));
    // The digest is taken back before CHAP is set. Otherwise the next login would meet both
    // demands, and CHAP alone would never be tried.
    const IMA_DIGEST_TYPE no_digest = IMA_DIGEST_NONE;
    ASSERT_IMA_OK(IMA_VMW_SetHeaderDigest(target, 1, &no_digest));
    ASSERT_IMA_OK(IMA_SetInitiatorLocalAuthParms(target, chap, parms_of(presented).get(), IMA_TRUE));
    EXPECT_IMA_REFUSED(add_session(target));
    ASSERT_IMA_OK(IMA_VMW_SetHeaderDigest(target, 1, &crc));
    ASSERT_IMA_OK(add_session(target));

    const IMA_OID session = plugin.sessions().at(0);
    EXPECT_EQ(filled(IMA_GetSessionProperties, session).authMethod, chap);
    EXPECT_EQ(filled(IMA_GetConnectionProperties, listed(IMA_GetConnectionOidList, session).at(0)).headerDigest, crc);

    // No mutual secret was given, so the plug-in picks one itself. The second call is refused
    // because the mutual direction is already on, and so it cannot replace the secret that is read
    // next.
    ASSERT_IMA_OK(IMA_SetMutualLocalAuth(target, chap, IMA_TRUE));
    EXPECT_IMA_REFUSED(IMA_SetMutualLocalAuth(target, chap, IMA_TRUE));
    // The target learns the secret that the plug-in picked and demands it from now on. Credentials
    // are checked at login, so the session has to be removed and added again for the demand to be
    // tested.
    served.demands.mutual = credentials_in(record_from(IMA_GetMutualLocalAuthParms, target));
    ASSERT_IMA_OK(IMA_VMW_RemoveSession(session));
    ASSERT_IMA_OK(add_session(target));
    EXPECT_THAT(in_use(target), ElementsAre(chap));

    IMA_INITIATOR_AUTHPARMS parms;
    IMA_BOOL enabled = IMA_FALSE;
    ASSERT_IMA_OK(IMA_GetInitiatorLocalAuthParms(target, chap, &parms, &enabled));
    EXPECT_TRUE(enabled);
    // Switching the mutual direction on must not have replaced the one-way credentials that were
    // set by hand.
    EXPECT_EQ(credentials_in(parms.chapParms), presented);
    // This getter reports 256 and not the 16 characters of the secret. The list of mutual
    // credentials, read in a later test, reports the length of the text itself.
    EXPECT_EQ(parms.chapParms.challengeSecretLength, 256U);

    const std::string logs = host.files.read(trace_path) + host.library_log();
    // This shows that the detailed lines were written at all. Without it an empty log would pass
    // the two searches that follow.
    ASSERT_THAT(logs, HasSubstr("isid_qualifier"));
    EXPECT_EQ(logs.find(presented.secret), std::string::npos);
    EXPECT_EQ(logs.find(served.demands.mutual->secret), std::string::npos);
}

// The code and message that the library keeps as its last status.
std::pair<KOVA_status_t, std::string> last_status()
{
    // Code and message start as success and an empty text, so a call that wrote nothing would not
    // match an expected refusal.
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char message[KOVA_MESSAGE_SIZE] = {};
    KOVA_get_last_status(&code, message);
    return {code, message};
}

// A refusal leaves its reason as the last status, and the log says it at error level.
TEST_F(Chap, ARefusalLeavesItsReasonInTheLastStatusAndInTheLog)
{
    host.set_library_log_level(3);
    plugin.restart();
    // A static target holds a closed session from its adding on, which the call reads after the refusal.
    serve_target(host).demands = {.chap = presented};
    plugin.add_static_target(disk_name, disk_address);
    const IMA_OID target = plugin.targets().at(0);
    const std::pair<KOVA_status_t, std::string> refused_login{KOVA_STATUS_AUTHENTICATION_FAILURE,
                                                              "Authentication failure. Please make sure your initiator "
                                                              "is properly enabled for authentication at the target."};
    const std::pair<KOVA_status_t, std::string> refused_secret{
        KOVA_STATUS_INVALID_SIZE, "TargetSecret: Number of characters should be from 12 to 16."};
    // Reads the whole log anew and counts the lines that hold both the error mark and the message.
    // A message that was logged at another level adds nothing, and two mentions in one line count
    // once.
    const auto logged_as_error = [&](const std::string& message) {
        std::istringstream log(host.library_log());
        int count = 0;
        for (std::string line; std::getline(log, line);)
            count += line.find("ERROR:") != std::string::npos && line.find(message) != std::string::npos;
        return count;
    };

    // The status must still be that of the login, although the call goes on to read the target's
    // closed session after the refusal.
    EXPECT_IMA_REFUSED(add_session(target));
    EXPECT_EQ(last_status(), refused_login);
    EXPECT_EQ(logged_as_error(refused_login.second), 1);

    // The first two have 11 and 17 characters, one short of the range and one beyond it. The third
    // spells 12 bytes in hexadecimal, but this call counts its 26 characters as they stand and
    // refuses it too.
    for (const char* secret : {"elevenchars", "seventeen-chars!!", "0x000102030405060708090a0b"}) {
        SCOPED_TRACE(secret);
        EXPECT_IMA_REFUSED(IMA_SetInitiatorLocalAuthParms(target, chap, parms_of({"host", secret}).get(), IMA_TRUE));
        EXPECT_EQ(last_status(), refused_secret);
    }
    // The log is kept from one attempt to the next, so the three refusals add up to three lines,
    // one for each secret.
    EXPECT_EQ(logged_as_error(refused_secret.second), 3);
    // The refused calls all asked for CHAP to be switched on, so a method left on here would mean
    // that one of them stopped halfway.
    EXPECT_THAT(in_use(target), ElementsAre(none));
}

TEST_F(Chap, MethodsSetOnOneTargetOrDiscoveryAddressStayItsOwn)
{
    const IMA_OID target = plugin.add_static_target(disk_name, disk_address);
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    // Goes through the IMA_VMW_ call, where set_methods above uses the standard one.
    const auto set = [](IMA_OID oid, const Methods& methods) {
        return IMA_VMW_SetInitiatorAuthMethods(oid, methods.size(), methods.data());
    };

    ASSERT_IMA_OK(set(target, {chap, none}));
    ASSERT_IMA_OK(set(address, {chap}));
    // The list names none twice and is refused as a whole, so the address keeps the chap of the
    // line before.
    EXPECT_IMA_REFUSED(set(address, {none, none}));
    EXPECT_THAT(in_use(address), ElementsAre(chap));
    // The adapter was never given a list, so neither the target's nor the address's may show up
    // here.
    EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));

    ASSERT_IMA_OK(set(address, {none}));
    EXPECT_THAT(in_use(address), ElementsAre(none));
    // Removing sessions through the adapter takes in its targets, yet the methods stored on the
    // target must outlast it.
    ASSERT_IMA_OK(IMA_VMW_RemoveSession(plugin.lhba));
    EXPECT_THAT(in_use(target), ElementsAre(chap, none));
}

// A level is the list together with its order, so in_use is compared with the whole list. Both
// calls that store a secret are tried on each level, since either could reset it.
TEST_F(Chap, EachListOfMethodsIsALevelThatANewSecretLeavesAlone)
{
    for (const Methods& methods : {Methods{chap}, Methods{chap, none}, Methods{none, chap}}) {
        ASSERT_IMA_OK(set_methods(plugin.lhba, methods));
        ASSERT_IMA_OK(IMA_SetInitiatorAuthParms(plugin.lhba, chap, parms_of(presented).get()));
        EXPECT_EQ(in_use(plugin.lhba), methods);
        ASSERT_IMA_OK(IMA_VMW_SetInitiatorAuthParms(plugin.lhba, chap, parms_of(answered).get()));
        EXPECT_EQ(in_use(plugin.lhba), methods);
    }
    // Refused are an empty list, a method named twice, an unknown method and a list of three.
    // Methods{2} is one entry with the value 2, not two entries, because braces choose the
    // initializer list.
    for (const Methods& methods :
         {Methods{}, Methods{chap, chap}, Methods{none, none}, Methods{2}, Methods{none, chap, none}})
        EXPECT_IMA_REFUSED(set_methods(plugin.lhba, methods));

    ASSERT_IMA_OK(set_methods(plugin.lhba, {chap}));
    // Level and secret must both come back after a restart. The secret is the answered one, as
    // that was the last to be stored in the loop above.
    plugin.restart();
    EXPECT_THAT(in_use(plugin.lhba), ElementsAre(chap));
    EXPECT_EQ(credentials_in(record_from(IMA_GetInitiatorAuthParms, plugin.lhba)), answered);
    ASSERT_IMA_OK(set_methods(plugin.lhba, {none}));
    EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));

    // The buffer has two places but the call is told of one. The second must keep its marker,
    // which shows that the call stays within the room it was given.
    Methods supported(2, unwritten);
    IMA_UINT room = 1;
    EXPECT_IMA_OK(IMA_GetSupportedAuthMethods(plugin.lhba, IMA_TRUE, &room, supported.data()));
    EXPECT_THAT(supported, ElementsAre(none, unwritten));
}

TEST_F(Chap, TheMutualDirectionIsAddedToOneWayChapAndGoesWithIt)
{
    const auto add_mutual = [&](const sim::Credentials& credentials, IMA_VMW_CHAP_TYPE chap_type) {
        return IMA_AddLhbaMutualAuthParms(plugin.lhba, chap,
                                          parms_of<IMA_TARGET_AUTHPARMS>(credentials, chap_type).get());
    };
    // Reads the type back out of the reserved bytes, the reverse of what parms_of does with it.
    const auto mutual_type = [&] {
        return extension_of<IMA_VMW_CHAP_PARM_RESERVED>(record_from(IMA_VMW_GetMutualAuthParms, plugin.lhba)).chapType;
    };
    // There is no one-way CHAP yet, so there is nothing that the mutual direction could be added
    // to.
    EXPECT_IMA_REFUSED(add_mutual(answered, IMA_VMW_CHAP_REQUIRED));
    ASSERT_IMA_OK(IMA_VMW_SetInitiatorAuthParms(plugin.lhba, chap, parms_of(presented, IMA_VMW_CHAP_PREFERRED).get()));
    // Adding credentials while prohibiting their use is refused, and so is the pair that one-way
    // CHAP already uses. The set call below does take the prohibited type, with empty texts, and
    // that means no mutual direction.
    EXPECT_IMA_REFUSED(add_mutual(answered, IMA_VMW_CHAP_PROHIBITED));
    EXPECT_IMA_REFUSED(add_mutual(presented, IMA_VMW_CHAP_REQUIRED));
    EXPECT_IMA_OK(IMA_VMW_SetMutualAuthParms(plugin.lhba, chap, parms_of({}, IMA_VMW_CHAP_PROHIBITED).get()));
    EXPECT_EQ(mutual_type(), IMA_VMW_CHAP_PROHIBITED);

    // A type of 0 leaves the level to the plug-in. It comes out as preferred, which is also the
    // level that one-way CHAP has at this point.
    ASSERT_IMA_OK(add_mutual(answered, 0));
    EXPECT_EQ(mutual_type(), IMA_VMW_CHAP_PREFERRED);
    ASSERT_IMA_OK(IMA_VMW_SetMutualAuthParms(plugin.lhba, chap, parms_of(answered, IMA_VMW_CHAP_REQUIRED).get()));
    EXPECT_EQ(mutual_type(), IMA_VMW_CHAP_REQUIRED);
    // Once the mutual direction is required, the standard getter reports a name length of 0, and
    // the plain list {chap} is refused.
    EXPECT_EQ(record_from(IMA_GetInitiatorAuthParms, plugin.lhba).nameLength, 0U);
    EXPECT_IMA_REFUSED(set_methods(plugin.lhba, {chap}));

    IMA_TARGET_AUTHPARMS_LIST* list = nullptr;
    ASSERT_IMA_OK(IMA_GetLhbaMutualAuthParmsList(plugin.lhba, chap, &list));
    EXPECT_EQ(credentials_in(list->authparms[0].chapParms), answered);
    EXPECT_EQ(list->authparms[0].chapParms.challengeSecretLength, answered.secret.size());
    // The entry that is passed in lies inside the list, so the list may be freed only after this
    // call.
    EXPECT_IMA_OK(IMA_RemoveLhbaMutualAuthParms(plugin.lhba, chap, list->authparms));
    IMA_FreeMemory(list);
    // Removing the mutual credentials also switches off the one-way CHAP beneath them, and the
    // adapter is back at none.
    EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));
}

TEST_F(Chap, ATextThatDoesNotFitASlotChangesNothing)
{
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    // 256 characters fill a field to its end and leave no NUL, so the setters must find the end by
    // the size of the field.
    const std::string endless(256, 'x');
    // Each pair has one thing wrong: a name too long, a secret too long, a secret of 11
    // characters, and a comma in the name.
    for (const sim::Credentials& bad :
         {sim::Credentials{endless, presented.secret}, sim::Credentials{"host", endless},
          sim::Credentials{"host", "elevenchars"}, sim::Credentials{"a,b", presented.secret}}) {
        EXPECT_IMA_REFUSED(IMA_SetInitiatorAuthParms(plugin.lhba, chap, parms_of(bad).get()));
        EXPECT_IMA_REFUSED(IMA_SetInitiatorLocalAuthParms(address, chap, parms_of(bad).get(), IMA_TRUE));
        EXPECT_IMA_REFUSED(
            IMA_SetMutualLocalAuthParms(address, chap, parms_of<IMA_TARGET_AUTHPARMS>(bad).get(), IMA_TRUE));
    }
    EXPECT_EQ(record_from(IMA_GetInitiatorAuthParms, plugin.lhba).nameLength, 0U);
    EXPECT_THAT(in_use(address), ElementsAre(none));

    // Only the call that leaves the secret to the command admits the hexadecimal form.
    const auto hexadecimal = parms_of({"host", "0x000102030405060708090a0b"});
    EXPECT_IMA_REFUSED(IMA_VMW_SetInitiatorAuthParms(plugin.lhba, chap, hexadecimal.get()));
    EXPECT_IMA_OK(IMA_SetInitiatorAuthParms(plugin.lhba, chap, hexadecimal.get()));
}

TEST_F(Chap, DefaultsComeFromAPrivateFileOrAreDrawnAtRandom)
{
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    // Switching off first makes the plug-in choose its credentials anew each time. The result
    // pairs the one-way credentials with the mutual ones.
    const auto switched_on = [&] {
        EXPECT_IMA_OK(IMA_SetMutualLocalAuth(address, chap, IMA_FALSE));
        EXPECT_IMA_OK(IMA_SetMutualLocalAuth(address, chap, IMA_TRUE));
        IMA_INITIATOR_AUTHPARMS parms;
        IMA_BOOL enabled;
        EXPECT_IMA_OK(IMA_GetInitiatorLocalAuthParms(address, chap, &parms, &enabled));
        return std::pair{credentials_in(parms.chapParms),
                         credentials_in(record_from(IMA_GetMutualLocalAuthParms, address))};
    };
    // Without a usable file the name is fixed and the secret is 15 lower-case letters, which lies
    // within the range of 12 to 16.
    const auto drawn = testing::FieldsAre("initiator", MatchesRegex("[a-z]{15}"));
    const auto first = switched_on();
    EXPECT_THAT(first, testing::Pair(drawn, drawn));
    // With 26 to the power of 15 possible secrets, two equal draws would mean that nothing was
    // drawn.
    EXPECT_THAT(switched_on().first, Not(first.first));
    EXPECT_THAT(in_use(address), ElementsAre(chap));

    // Each switch reads the file again; a file that does not count says why once, and again once it is changed.
    const auto explained = [&](std::string_view why) {
        return std::ranges::count(host.files.lines(trace_path), std::string(defaults_path) + " " + std::string(why));
    };
    const char open_to_others[] = "is open to others and is ignored";
    // The first line must be skipped although it holds a known key, and the two spaces after the
    // last key must not end up in the secret. The missing line end lets later steps append their
    // own.
    const std::string settings = "# TargetSecret commented-out\nCHAPName host\nTargetSecret  presented-secret";
    // Mode 0640 lets the group read the file, and 0604 below lets all others read it. Either is
    // enough for it to be ignored. Two switches on an unchanged file give one trace line, and
    // writing it again gives the second.
    host.files.write(defaults_path, settings, 0640);
    EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
    EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
    EXPECT_EQ(explained(open_to_others), 1);
    host.files.write(defaults_path, settings, 0604);
    EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
    EXPECT_EQ(explained(open_to_others), 2);

    // Nor does one of another user's, however private: that user chose its secrets.
    if (geteuid() == 0) {
        // The old file goes first, so that the new one is created under the other user. Its mode
        // is 0600, so the owner is the sole reason to ignore it.
        host.files.remove(defaults_path);
        ASSERT_TRUE(host.files.write_as_another_user(defaults_path, settings, 0600));
        EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
        EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
        EXPECT_EQ(explained("belongs to uid 65534 and is ignored"), 1);
        host.files.remove(defaults_path);
    }
    // The carriage return before the line end must not become part of the secret. TargetSecret
    // gives the one-way secret, InitiatorSecret the mutual one, and CHAPName serves both.
    host.files.write(defaults_path, settings + "\r\nInitiatorSecret answered-secret\n", 0600);
    EXPECT_EQ(switched_on(), std::pair(presented, sim::Credentials{"host", answered.secret}));

    // A link to a private file elsewhere, or a further name of one, is none of the plug-in's: it is not followed.
    host.files.write("/elsewhere/defaults", settings + "\nInitiatorSecret answered-secret\n", 0600);
    for (const auto make : {symlink, link}) {
        // Neither symlink nor link replaces an existing name, so the one from the round before has
        // to go first.
        host.files.remove(defaults_path);
        ASSERT_EQ(
            make((host.files.root() + "/elsewhere/defaults").c_str(), (host.files.root() + defaults_path).c_str()), 0);
        EXPECT_THAT(switched_on(), testing::Pair(drawn, drawn));
    }
    host.files.remove(defaults_path);

    // A file of 4096 bytes fails the call, where an ignored one lets it go on with drawn secrets.
    // Both attempts fail, but the trace explains it once.
    host.files.write(defaults_path, std::string(4096, '#'), 0600);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(set_methods(plugin.lhba, {chap}), IMA_ERROR_UNEXPECTED_OS_ERROR);
        EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));
    }
    EXPECT_EQ(explained("holds 4096 bytes or more and is not read, so CHAP is not switched on"), 1);

    // The file gives a name but no secrets, so switching CHAP on has to read the file and also
    // draw random bytes. That gives each of the two faults a step to strike, and after either one
    // CHAP must stay off.
    host.files.write(defaults_path, "CHAPName host\n", 0600);
    for (const user::Fault& fault :
         {user::Fault{.calls = user::random_bytes}, user::Fault{.calls = user::file_read, .subject = "chap_"}}) {
        Host::user().inject(fault);
        EXPECT_EQ(set_methods(plugin.lhba, {chap}), IMA_ERROR_UNEXPECTED_OS_ERROR);
        EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));
    }
}

std::string chap_name(IMA_OID oid)
{
    IMA_INITIATOR_AUTHPARMS parms;
    IMA_BOOL enabled;
    EXPECT_IMA_OK(IMA_GetInitiatorLocalAuthParms(oid, chap, &parms, &enabled));
    return credentials_in(parms.chapParms).name;
}

// One that this user may not open, as another user's private file is to any user but root, is ignored as another
// user's is, and the trace says so once; any other failure to open it fails the call, and the trace says why.
TEST_F(Chap, ADefaultsFileThatMayNotBeOpenedIsIgnored)
{
    const IMA_OID address = plugin.add_discovery_address(disk_address);
    // The name alone tells the source: host stands in the file, and initiator is used when the
    // file is ignored.
    const auto name_switched_on = [&] {
        EXPECT_IMA_OK(IMA_SetMutualLocalAuth(address, chap, IMA_FALSE));
        EXPECT_IMA_OK(IMA_SetMutualLocalAuth(address, chap, IMA_TRUE));
        return chap_name(address);
    };
    host.files.write(defaults_path, "CHAPName host\nTargetSecret presented-secret\n", 0600);
    // The file is private and well formed, so the injected error is all that keeps it from being
    // used. It lasts until it is cleared, so that both switches meet it.
    Host::user().inject(
        {.calls = user::file_open, .subject = "chap_defaults", .times = user::Fault::always, .error = EACCES});
    EXPECT_EQ(name_switched_on(), "initiator");
    EXPECT_EQ(name_switched_on(), "initiator");
    Host::user().clear_faults();
    EXPECT_EQ(std::ranges::count(host.files.lines(trace_path), std::string(defaults_path) +
                                                                   " cannot be opened by uid " +
                                                                   std::to_string(geteuid()) + " and is ignored"),
              1);

    // This error strikes a single open. The call fails and leaves CHAP off, and the last switch
    // below opens the same file and takes its name.
    Host::user().inject({.calls = user::file_open, .subject = "chap_defaults", .error = EIO});
    EXPECT_EQ(set_methods(plugin.lhba, {chap}), IMA_ERROR_UNEXPECTED_OS_ERROR);
    EXPECT_THAT(in_use(plugin.lhba), ElementsAre(none));
    EXPECT_THAT(host.files.lines(trace_path),
                testing::Contains(std::string(defaults_path) +
                                  " cannot be opened, so CHAP is not switched on: " + strerror(EIO)));
    EXPECT_EQ(name_switched_on(), "host");
}

} // namespace
