// The plug-in's life, the id check, lists, the trace and the text conversions.
#include "ima/codeset.h"
#include "ima/model.h"
#include "tests/support/plugin.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Objects = PluginTest;
using Trace = PluginTest;

TEST(PluginLife, OpensAreCountedAndAFailedOneIsTriedAgain)
{
    Host host{board(ChipKind::orvale)};
    IMA_OID_LIST* list = nullptr;
    // The fault makes the scratch folder unusable, so the first open fails. That open is counted
    // all the same, which the clean-ups below rely on.
    Host::user().inject({.calls = user::file_query | user::file_open, .subject = "/scratch"});
    EXPECT_EQ(IMA_VMW_PluginInit(1), IMA_STATUS_ERROR);
    EXPECT_THAT(host.files.lines(trace_path),
                ElementsAre("KOVA_init status is 1", HasSubstr("/scratch cannot be opened")));
    EXPECT_EQ(IMA_GetPhbaOidList(&list), IMA_STATUS_ERROR);

    // The second open starts the library again. The ids handed out from here on carry its owner,
    // 2, and not the 1 of the failed open.
    ASSERT_IMA_OK(IMA_VMW_PluginInit(2));
    // Two opens were counted, so one clean-up leaves the plug-in running and the list can still be
    // read.
    IMA_VMW_PluginCleanup();
    EXPECT_EQ(listed(IMA_GetPhbaOidList).at(0).ownerId, 2U);

    // The first of these two closes the plug-in, and the second is one too many. It must not push
    // the count below zero, or the next open would not start the library.
    IMA_VMW_PluginCleanup();
    IMA_VMW_PluginCleanup();
    EXPECT_EQ(IMA_GetPhbaOidList(&list), IMA_STATUS_ERROR);
    EXPECT_EQ(list, nullptr);

    // The clean-up too many was not counted, or the host would now find the model left behind.
    const Plugin plugin{host};
}

// On the hypervisor /scratch and /var/log are links. Where they lie in a folder that anyone may write, they are not
// the host's, and the trace says that the library did not start, and which folder stopped it.
TEST(PluginLife, StartsOnTheHypervisorsLayoutUnlessItsLinksLieOpenToOthers)
{
    Host host{board(ChipKind::orvale)};
    lay_out_as_hypervisor(host.files);
    const std::string root = host.files.root();
    // Mode 0777 has no sticky bit, so any user could rename what lies in this folder and so
    // redirect the link that leads through it.
    ASSERT_EQ(chmod((root + "/vmfs/volumes").c_str(), 0777), 0);
    EXPECT_EQ(IMA_VMW_PluginInit(owner_id), IMA_STATUS_ERROR);
    EXPECT_THAT(host.files.lines(trace_path),
                ElementsAre("KOVA_init status is 1", "The scratch folder is not ready: /vmfs/volumes may be written by "
                                                     "its group or others (mode 0777)."));
    // A refused start must not have created its log folder behind the link.
    EXPECT_FALSE(std::filesystem::exists(root + datastore_scratch + "/log/NVQ"));

    // So does a start that finds no /scratch at all.
    host.files.remove(trace_path);
    // The right mode is restored first, so that the missing folder is the one remaining obstacle.
    // The trace was removed because it is appended to, and the check below expects just the new
    // lines.
    ASSERT_EQ(chmod((root + "/vmfs/volumes").c_str(), 0755), 0);
    std::filesystem::rename(root + "/vmfs/volumes/ds1", root + "/vmfs/volumes/gone");
    EXPECT_EQ(IMA_VMW_PluginInit(owner_id), IMA_STATUS_ERROR);
    EXPECT_THAT(host.files.lines(trace_path),
                ElementsAre("KOVA_init status is 1", "The scratch folder is not ready: /vmfs/volumes/ds1 is missing."));

    std::filesystem::rename(root + "/vmfs/volumes/gone", root + "/vmfs/volumes/ds1");
    const Plugin plugin{host};
    EXPECT_THAT(listed(IMA_GetPhbaOidList), testing::SizeIs(2));
    IMA_VMW_PluginCleanup(); // for the failed opens, which stay counted
    IMA_VMW_PluginCleanup();
    // The log must lie at the place the links lead to, so the path is spelled out through the
    // datastore.
    EXPECT_TRUE(std::filesystem::is_regular_file(root + datastore_scratch + "/log/NVQ/kova/kova2d.log"));
}

// A start whose records lie where another user could change them stops, and the trace says which folder and why.
TEST(PluginLife, AStartWhoseRecordsFolderOthersMayWriteStopsAndTheTraceSaysWhy)
{
    Host host{board(ChipKind::orvale)};
    const std::string config = host.files.root() + "/scratch/config";
    std::filesystem::create_directories(config);
    // chmod sets the exact mode, whereas the mode of a newly created folder depends on the
    // process's umask. In 0775 the group's write permission is what stops the start.
    ASSERT_EQ(chmod(config.c_str(), 0775), 0);
    EXPECT_EQ(IMA_VMW_PluginInit(owner_id), IMA_STATUS_ERROR);
    EXPECT_THAT(host.files.lines(trace_path),
                ElementsAre("KOVA_init status is 1", "The configuration folder is not ready: /scratch/config may be "
                                                     "written by its group or others (mode 0775)."));
    // Nothing may be created below a folder that was just refused.
    EXPECT_FALSE(host.files.exists("/scratch/config/NVQ"));

    // Taking away the group's write permission is the one change, and it is enough for the next
    // start to succeed.
    ASSERT_EQ(chmod(config.c_str(), 0755), 0);
    const Plugin plugin{host};
    EXPECT_THAT(listed(IMA_GetPhbaOidList), testing::SizeIs(2));
    IMA_VMW_PluginCleanup(); // for the failed open, which stays counted
}

// An adapter without iSCSI is no error: the plug-in starts and its lists are empty. The shared
// node is refused, because there is no initiator to take it from, while the plug-in's own
// properties need no object.
TEST(PluginLife, AHostWithoutIscsiHasEmptyLists)
{
    Host host{board(ChipKind::orvale).nic_only()};
    const Plugin plugin{host};
    EXPECT_THAT(listed(IMA_GetPhbaOidList), IsEmpty());
    EXPECT_THAT(listed(IMA_GetLnpOidList), IsEmpty());
    EXPECT_THAT(listed(IMA_GetLhbaOidList), IsEmpty());
    IMA_OID node;
    EXPECT_IMA_REFUSED(IMA_GetSharedNodeOid(&node));

    const auto properties = filled(IMA_GetPluginProperties, {});
    EXPECT_EQ(properties.supportedImaVersion, 3U);
    EXPECT_STREQ(properties.vendor, L"vmware");
    EXPECT_STREQ(properties.implementationVersion, L"11.4.0.0");
    EXPECT_STREQ(properties.fileName, L"libnrvima.so");
    EXPECT_TRUE(properties.autoPersistenceSupported);
}

// The message is copied out only if the caller passes a string for it. The code starts as success,
// so a call that wrote nothing would read as success.
KOVA_status_t last_status(std::string* message = nullptr)
{
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char text[KOVA_MESSAGE_SIZE] = {};
    KOVA_get_last_status(&code, text);
    if (message)
        *message = text;
    return code;
}

TEST_F(Objects, AnIdMustHaveAnAcceptedTypeAFittingNodeAndTheOwner)
{
    plugin.add_static_target(disk_name, disk_address);
    const Library library{host};
    // An id is made of a type, the owner and the tag of a node in the model. This builds one for
    // any path, so that each part can be made wrong on its own.
    const auto oid = [&](IMA_OBJECT_TYPE type, const std::string& path) {
        return IMA_OID{type, owner_id, static_cast<IMA_UINT64>(library.tag(path))};
    };
    const IMA_UINT64 lhba_tag = plugin.lhba.objectSequenceNumber;

    // The checks run from type to owner to node. Type 0 and the one past the last are invalid, and
    // a known type that this call does not take is incorrect. After that a wrong owner, an unknown
    // tag or a node that does not fit the type all read as not found. The second case adds 1 << 32
    // to a good tag and still passes, so the upper half of the number is not compared.
    const std::pair<IMA_OID, IMA_STATUS> cases[] = {
        {oid(IMA_OBJECT_TYPE_LHBA, logical_hba), IMA_STATUS_SUCCESS},
        {{IMA_OBJECT_TYPE_LHBA, owner_id, lhba_tag | IMA_UINT64{1} << 32}, IMA_STATUS_SUCCESS},
        {oid(IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET, target0 + "/TargetPortal0"), IMA_STATUS_SUCCESS},
        {oid(0, logical_hba), IMA_ERROR_INVALID_OBJECT_TYPE},
        {oid(IMA_VMW_OBJECT_TYPE_ROUTE + 1, logical_hba), IMA_ERROR_INVALID_OBJECT_TYPE},
        {oid(IMA_VMW_OBJECT_TYPE_ROUTE, logical_hba), IMA_ERROR_INCORRECT_OBJECT_TYPE},
        {plugin.phba, IMA_ERROR_INCORRECT_OBJECT_TYPE},
        {{IMA_OBJECT_TYPE_LHBA, owner_id + 1, lhba_tag}, IMA_ERROR_OBJECT_NOT_FOUND},
        {{IMA_OBJECT_TYPE_LHBA, owner_id, ~IMA_UINT64{0}}, IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_LHBA, target0), IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_LHBA, logical_hba + "/IfName"), IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_TARGET, ""), IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_STATIC_DISCOVERY_TARGET, target0 + "/Session0"), IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_TARGET, target0 + "/TargetLoginOptions"), IMA_ERROR_OBJECT_NOT_FOUND},
        {oid(IMA_OBJECT_TYPE_LHBA, logical_hba + "/InitiatorLoginOptions"), IMA_ERROR_OBJECT_NOT_FOUND},
    };
    for (const auto& [id, status] : cases) {
        IMA_DIGEST_PROPERTIES digests;
        EXPECT_EQ(IMA_GetDigestProperties(id, &digests), status) << id;
        // Only an id that is not found leaves a reason in the library's last status. One turned
        // down for its type leaves success there.
        EXPECT_EQ(last_status(), status == IMA_ERROR_OBJECT_NOT_FOUND ? KOVA_STATUS_INVALID_VALUE : KOVA_STATUS_SUCCESS)
            << id;
        // The record is declared without a value, so this check also requires a refused call to
        // clear it. A null record is refused whatever the id is.
        EXPECT_EQ(digests.headerDigestsSettable, status == IMA_STATUS_SUCCESS) << id;
        EXPECT_IMA_REFUSED(IMA_GetDigestProperties(id, nullptr));
    }

    IMA_OID node;
    EXPECT_IMA_OK(IMA_GetSharedNodeOid(&node));
    EXPECT_EQ(node, oid(IMA_OBJECT_TYPE_NODE, logical_hba + "/InitiatoriSCSIName"));
    // This id has a type and nothing else. It passes because the call looks at the type alone,
    // without an owner or a tag.
    EXPECT_IMA_OK(IMA_VMW_CheckSupportedParameterLevel({IMA_OBJECT_TYPE_PNP}));
    EXPECT_EQ(IMA_VMW_CheckSupportedParameterLevel(plugin.phba), IMA_ERROR_INCORRECT_OBJECT_TYPE);
}

// A kept id whose tag the model has since given to a node of another kind, of another target, names nothing: neither
// its reads nor its changes reach that target.
TEST_F(Objects, AnIdWhoseTagNowNamesAnotherKindOfNodeNamesNothing)
{
    serve_target(host);
    plugin.add_static_target(disk_name, disk_address);
    ASSERT_IMA_OK(add_session(plugin.lhba));
    ASSERT_THAT(logged_in_at(), ElementsAre(disk_address));
    const Library library{host};
    // The tag must be above 0, which shows that the node exists. A misspelt path would otherwise
    // be refused for the wrong reason and the test would still pass.
    const auto oid = [&](IMA_OBJECT_TYPE type, const std::string& path) {
        const node_tag_t tag = library.tag(path);
        EXPECT_GT(tag, 0) << path;
        return IMA_OID{type, owner_id, static_cast<IMA_UINT64>(tag)};
    };
    const IMA_OID session = plugin.sessions().at(0);

    // Each id has the right owner, a type that the calls accept and the tag of a node that exists.
    // Only the kind of the node is wrong, for example a LUN's tag in a target's id. All of the
    // nodes lie below the target that is logged in, so an id that got through would be noticed
    // there.
    const IMA_OID stale[] = {
        oid(IMA_OBJECT_TYPE_TARGET, target0 + "/LUN0"),
        oid(IMA_OBJECT_TYPE_TARGET, target0 + "/Session0/Connection0"),
        oid(IMA_OBJECT_TYPE_SESSION, target0 + "/Session0/SessionLoginOptions"),
        oid(IMA_OBJECT_TYPE_CONNECTION, target0 + "/Session0/Connection0/ConnectionNegotiatedLoginOptions"),
    };
    for (const IMA_OID& id : stale) {
        if (id.objectType == IMA_OBJECT_TYPE_CONNECTION) {
            IMA_CONNECTION_PROPERTIES connection;
            EXPECT_EQ(IMA_GetConnectionProperties(id, &connection), IMA_ERROR_OBJECT_NOT_FOUND) << id;
        } else {
            // Removing a session is the change that would do harm, so it is tried with the ids of
            // targets and sessions. Connections have their properties read instead.
            EXPECT_EQ(IMA_VMW_RemoveSession(id), IMA_ERROR_OBJECT_NOT_FOUND) << id;
        }
        // The status is read before the next call, which would leave a status of its own.
        EXPECT_EQ(last_status(), KOVA_STATUS_INVALID_VALUE) << id;
        IMA_TARGET_PROPERTIES target;
        if (id.objectType == IMA_OBJECT_TYPE_TARGET) {
            EXPECT_EQ(IMA_GetTargetProperties(id, &target), IMA_ERROR_OBJECT_NOT_FOUND) << id;
        }
    }
    // The login must have stayed up, and the session must still have the id it had before, so it
    // was not closed and opened again.
    EXPECT_THAT(logged_in_at(), ElementsAre(disk_address));
    EXPECT_THAT(plugin.sessions(), ElementsAre(session));

    // The ids that the lists give still pass.
    const auto target = filled(IMA_GetTargetProperties, plugin.targets().at(0));
    EXPECT_STREQ(target.name, L"iqn.2020-01.com.example:disk");
    filled(IMA_GetConnectionProperties, listed(IMA_GetConnectionOidList, session).at(0));
    EXPECT_IMA_OK(IMA_VMW_RemoveSession(session));
    EXPECT_THAT(logged_in_at(), IsEmpty());
}

// After the last clean-up the ids that the plug-in gave out name nothing, and a call given one says so in the last
// status. The next start gives them out anew, so that one of an unchanged model names its object again.
TEST_F(Objects, AnIdFromBeforeTheLastCleanUpNamesNothingAndSaysWhy)
{
    // Copied because the restart fetches the fixture's ids again, and the old one is compared with
    // the new one at the end.
    const IMA_OID lhba = plugin.lhba;
    IMA_VMW_PluginCleanup();
    IMA_DIGEST_PROPERTIES digests;
    // With the plug-in closed, a call that takes an id answers that the object is not found, where
    // a list call such as IMA_GetPhbaOidList answers IMA_STATUS_ERROR.
    EXPECT_EQ(IMA_GetDigestProperties(lhba, &digests), IMA_ERROR_OBJECT_NOT_FOUND);
    std::string message;
    EXPECT_EQ(last_status(&message), KOVA_STATUS_INVALID_VALUE);
    EXPECT_THAT(message, HasSubstr("are not kept by the next start, so take them again from its lists"));

    plugin.restart();
    EXPECT_IMA_OK(IMA_GetDigestProperties(plugin.lhba, &digests));
    EXPECT_EQ(plugin.lhba, lhba);
}

// A caller is told first of a bad argument, then of an id of the wrong type, and last that the
// adapter lacks the feature. Each setter is therefore called with an id that fits and with one
// that does not.
TEST_F(Objects, WhatTheAdapterCannotDoIsRefusedAfterItsArgumentsAndItsId)
{
    constexpr IMA_UINT not_a_flag = 2;
    for (const auto set : {IMA_SetInitialR2T, IMA_SetDataPduInOrder, IMA_SetDataSequenceInOrder,
                           IMA_SetIFMarkerProperties, IMA_SetOFMarkerProperties, IMA_SetStaticDiscovery}) {
        EXPECT_EQ(set(plugin.lhba, IMA_TRUE), IMA_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(set(plugin.pnp, IMA_TRUE), IMA_ERROR_INCORRECT_OBJECT_TYPE);
        EXPECT_IMA_REFUSED(set(plugin.pnp, not_a_flag));
    }
    // These setters take a number, for which 2 is an ordinary value. It gets as far as the answer
    // that the feature is not supported.
    for (const auto set :
         {IMA_SetDefaultTime2Retain, IMA_SetDefaultTime2Wait, IMA_SetErrorRecoveryLevel, IMA_SetFirstBurstLength,
          IMA_SetMaxBurstLength, IMA_SetMaxOutstandingR2T, IMA_SetMaxRecvDataSegmentLength, IMA_SetMaxConnections}) {
        EXPECT_EQ(set(plugin.lhba, not_a_flag), IMA_ERROR_NOT_SUPPORTED);
        EXPECT_EQ(set(plugin.phba, not_a_flag), IMA_ERROR_INCORRECT_OBJECT_TYPE);
    }

    IMA_BYTE output[1], sense[1];
    IMA_UINT length = 0;
    // An output length of 0 is refused as an argument. With room for one byte the adapter's id is
    // turned down for its type, and a target's id then reaches the last answer, not supported.
    EXPECT_IMA_REFUSED(IMA_LuReportLuns(plugin.lhba, IMA_FALSE, 0, output, &length, sense, nullptr));
    length = sizeof output;
    EXPECT_EQ(IMA_LuReportLuns(plugin.lhba, IMA_FALSE, 0, output, &length, sense, nullptr),
              IMA_ERROR_INCORRECT_OBJECT_TYPE);
    plugin.add_static_target(disk_name, disk_address);
    EXPECT_EQ(IMA_LuReportLuns(plugin.targets().at(0), IMA_FALSE, 0, output, &length, sense, nullptr),
              IMA_ERROR_NOT_SUPPORTED);
}

TEST_F(Objects, AListIsHandedOverWholeOrNotAtAll)
{
    // Forty units make the list long enough to need several allocations, which the check on
    // allocation below confirms.
    constexpr unsigned luns = 40;
    serve_target(host, disk_name, disk_address, luns);
    plugin.add_discovery_address(disk_address);
    ASSERT_IMA_OK(add_session(plugin.lhba));

    // Each round lets one more allocation succeed and fails the next one: round 0 fails the first,
    // round 1 the second, and so on. The loop ends with the first round in which no fault strikes,
    // so every allocation of the call has failed once by then.
    for (int allocation = 0;; ++allocation) {
        Host::user().clear_faults();
        Host::user().inject({.calls = user::allocation, .skip = allocation});
        IMA_OID_LIST* list = nullptr;
        const IMA_STATUS status = IMA_GetLuOidList(plugin.lhba, &list);
        if (Host::user().faults_struck() == 0) {
            ASSERT_IMA_OK(status);
            EXPECT_GT(allocation, 1);
            EXPECT_EQ(list->oidCount, luns);
            IMA_FreeMemory(list);
            break;
        }
        // A list that could not be finished must be reported as a failure with a null pointer,
        // never as a shorter list.
        EXPECT_IMA_REFUSED(status);
        EXPECT_EQ(list, nullptr);
    }
    // The fault of the last round never struck. It is cleared so that it does not hit a later
    // allocation.
    Host::user().clear_faults();
}

TEST_F(Trace, IsAppendedToARegularFileAndToNothingElse)
{
    const std::string path = host.files.root() + trace_path;
    EXPECT_IMA_OK(add_session(plugin.lhba));
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.lhba));
    EXPECT_THAT(host.files.lines(trace_path), ElementsAre("IMA_VMW_AddSession Called", "IMA_VMW_Rediscover Called"));

    // The trace's name now leads to another file. The call must succeed without following the
    // link, so the file keeps its one line.
    host.files.write("/etc/precious", "kept\n");
    host.files.remove(trace_path);
    std::filesystem::create_symlink(host.files.root() + "/etc/precious", path);
    EXPECT_IMA_OK(add_session(plugin.lhba));
    EXPECT_EQ(host.files.read("/etc/precious"), "kept\n");

    // Nobody reads this FIFO, so a call that waited for it would never return.
    std::filesystem::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), S_IRWXU), 0);
    EXPECT_IMA_OK(add_session(plugin.lhba));
}

// /tmp is where anyone may put a file first. A trace there is written only to a file of the plug-in's own user.
TEST_F(Trace, InASharedFolderIsWrittenOnlyToAFileOfItsOwnUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make a folder of root's and give a file to another user";
    const std::string folder = host.files.root() + "/tmp";
    host.files.remove(trace_path);
    // The sticky bit keeps users from removing or renaming each other's files. In such a folder
    // the plug-in creates its trace and writes to it.
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.lhba));
    EXPECT_THAT(host.files.lines(trace_path), ElementsAre("IMA_VMW_Rediscover Called"));

    // The file now belongs to another user. The next call succeeds but adds nothing, so the one
    // line from before is all that is found.
    ASSERT_EQ(chown((host.files.root() + trace_path).c_str(), 65534, 65534), 0);
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.lhba));
    EXPECT_THAT(host.files.lines(trace_path), ElementsAre("IMA_VMW_Rediscover Called"));

    // A folder that anyone may write without the sticky bit lets anyone take the file's name away.
    host.files.remove(trace_path);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    EXPECT_IMA_OK(IMA_VMW_Rediscover(plugin.lhba));
    EXPECT_FALSE(host.files.exists(trace_path));
}

TEST(Codeset, ConvertsBothWaysAtEveryLengthOfSequence)
{
    // Each pair holds the smallest and largest value of a sequence length: 0x80 and 0x7FF for two
    // bytes, 0x800 and 0xFFFF for three, 0x10000 and 0x10FFFF for four. As an example, C3 A9 gives
    // 3 << 6 plus 0x29, which is 0xE9. The surrogate value 0xD800 is converted like any other.
    const std::pair<std::string, std::wstring> pairs[] = {
        {"", L""},
        {"\x7F\xC2\x80\xC3\xA9\xDF\xBF", {0x7F, 0x80, 0xE9, 0x7FF}},
        {"\xE0\xA0\x80\xED\xA0\x80\xEF\xBF\xBF", {0x800, 0xD800, 0xFFFF}},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", {0x10000, 0x10FFFF}},
    };
    for (const auto& [text, wide] : pairs) {
        // The room is exactly the text and its NUL. It is filled with question marks, so a NUL
        // that was not written would show.
        std::wstring wide_room(wide.size() + 1, L'?');
        std::string room(text.size() + 1, '?');
        EXPECT_IMA_OK(ima::Sample_Iscsi_ToWide(wide_room, text.c_str()));
        EXPECT_IMA_OK(ima::Sample_Iscsi_ToUtf8(room, wide.c_str()));
        EXPECT_EQ(wide_room, wide + L'\0');
        EXPECT_EQ(room, text + '\0');
    }
}

TEST(Codeset, LeavesTheDestinationAloneWhenTheSourceIsInvalidOrTooLong)
{
    // The conversions report a failure on standard output, so it is captured here and searched at
    // the end.
    testing::internal::CaptureStdout();
    // The first three spell a value in more bytes than it needs: E0 9F BF, for one, is 0x7FF,
    // which fits in two. F5 lies beyond 0x10FFFF. Then come a continuation byte on its own, a
    // sequence cut short and one with a wrong second byte. The last is valid but needs five places
    // with its NUL, and the room has four.
    for (const char* text :
         {"\xC0\x80", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF5\x80\x80\x80", "\x80", "a\xC3", "\xC3z", "four"}) {
        std::wstring room = L"kept";
        EXPECT_EQ(ima::Sample_Iscsi_ToWide(room, text), IMA_ERROR_UNEXPECTED_OS_ERROR);
        EXPECT_EQ(room, L"kept");
    }
    // The first two values lie outside the range up to 0x10FFFF. The third is valid, but two
    // characters of two bytes each and a NUL need five bytes of the four there are.
    for (const std::wstring& wide : {std::wstring{0x110000}, std::wstring{-1}, std::wstring{0xE9, 0xE9}}) {
        std::string room = "kept";
        EXPECT_EQ(ima::Sample_Iscsi_ToUtf8(room, wide.c_str()), IMA_ERROR_UNEXPECTED_OS_ERROR);
        EXPECT_EQ(room, "kept");
    }
    EXPECT_THAT(testing::internal::GetCapturedStdout(), HasSubstr("Sample_Iscsi_ToUtf8:"));
}

TEST(Texts, WhatIsMissingOrMalformedReadsAsZero)
{
    IMA_BYTE bytes[] = {9, 9, 9, 9, 9};
    // The nine digits are read in pairs: 0a, 1B, 1z and zz give 0x0a, 0x1b, 1 and 0, as reading a
    // pair stops at the first character that is no digit. The single 2 left over makes no pair, so
    // the fifth byte keeps its 9.
    ima::Covert_Hex_To_Bin(bytes, "0a1B1zzz2");
    EXPECT_THAT(bytes, ElementsAre(0x0a, 0x1b, 1, 0, 9));
    EXPECT_EQ(text_of(ima::ip_address("")), "0.0.0.0");
    EXPECT_EQ(text_of(ima::ip_address("192.0.2")), "192.0.2.0");
    EXPECT_EQ(text_of(ima::ip_address("2001:0DB8:")), "2001:db8::");
    // A negative tag stands for a node that was not found and gets the matching IMA error. The
    // library's other status shown here passes through with its number unchanged.
    EXPECT_EQ(ima::ErrorCheck(-1), IMA_ERROR_OBJECT_NOT_FOUND);
    EXPECT_EQ(ima::ErrorCheck(KOVA_STATUS_NOT_IMPLIMENTED), IMA_STATUS{KOVA_STATUS_NOT_IMPLIMENTED});
}

} // namespace
