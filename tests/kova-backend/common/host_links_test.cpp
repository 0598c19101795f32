// The host's own folders may be links: on the hypervisor /scratch lies on a datastore and /var/log inside it. The
// library starts there as on any host, resolving the links within the host's root, and follows none that another user
// could have made.
#include "tests/support/host.h"
#include "tests/support/iscsi.h"
#include "tests/support/library.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

namespace fs = std::filesystem;

class HostLinks : public testing::Test {
protected:
    HostLinks() : host(board(ChipKind::orvale)) { remote_targets(host); }

    // The path on this machine of a host's path that lies in the datastore.
    std::string on_datastore(const std::string& path) const { return host.files.root() + datastore_scratch + path; }

    Host host;
};

// What stands on this machine where the host's absolute links would lead, were they followed outside the host's root:
// each place with its kind, and a folder's names. A real hypervisor host has a /scratch of its own, which the test
// leaves as it found it.
std::map<std::string, std::string> outside_the_root()
{
    std::map<std::string, std::string> found;
    for (const char* place : {"/vmfs", "/vmfs/volumes/ds1/.locker", "/scratch", "/scratch/config", "/scratch/log"}) {
        std::error_code error;
        const fs::file_status status = fs::symlink_status(place, error);
        std::string& seen = found[place];
        seen = std::to_string(static_cast<int>(status.type()));
        if (fs::is_directory(status))
            for (const fs::directory_entry& entry : fs::directory_iterator(place, error))
                seen += " " + entry.path().filename().string();
    }
    return found;
}

TEST_F(HostLinks, TheLibraryStartsOnTheHypervisorsLayoutAndKeepsItsFilesOnTheDatastore)
{
    const std::map<std::string, std::string> outside = outside_the_root();
    lay_out_as_hypervisor(host.files);
    {
        Library library{host};
        EXPECT_TRUE(library.set("KOVADebugLevel", "6"));
        EXPECT_TRUE(library.has("Tidewell0"));
        EXPECT_TRUE(add_target(library));
        library.restart();
        EXPECT_TRUE(library.has(target0));
        EXPECT_EQ(library.get("KOVADebugLevel"), "6");
    }

    for (const char* file : {"/config/NVQ/kova/savetgt.txt", "/config/NVQ/kova/libkova.conf"})
        EXPECT_TRUE(fs::is_regular_file(on_datastore(file))) << file;
    EXPECT_THAT(fs::file_size(on_datastore("/log/NVQ/kova/kova2d.log")), testing::Gt(0U));
    EXPECT_TRUE(fs::is_symlink(host.files.root() + "/scratch"));
    EXPECT_TRUE(fs::is_symlink(host.files.root() + "/var/log"));
    EXPECT_EQ(outside_the_root(), outside);
}

// A datastore's name is a link to its folder. One that others may have put there, in a folder that anyone may write,
// is not followed: /scratch is not ready, and nothing is made where the link points.
TEST_F(HostLinks, ALinkOnTheWayThatOthersCouldHaveMadeIsNotFollowed)
{
    lay_out_as_hypervisor(host.files);
    const std::string volumes = host.files.root() + "/vmfs/volumes";
    fs::rename(volumes + "/ds1", volumes + "/5f0c-disk");
    host.files.link("/vmfs/volumes/ds1", "/vmfs/volumes/5f0c-disk");
    ASSERT_EQ(chmod(volumes.c_str(), 0777), 0);

    EXPECT_EQ(KOVA_init(), KOVA_STATUS_FAILURE);
    EXPECT_THAT(host.files.list("/vmfs/volumes/5f0c-disk/.locker"), testing::ElementsAre("config", "log"));
    EXPECT_THAT(host.files.list("/vmfs/volumes/5f0c-disk/.locker/config"), testing::IsEmpty());
    EXPECT_THAT(host.files.list("/vmfs/volumes/5f0c-disk/.locker/log"), testing::IsEmpty());

    // Where the folder may be written by its owner alone, the link is the host's.
    ASSERT_EQ(chmod(volumes.c_str(), 0755), 0);
    const Library library{host};
    EXPECT_TRUE(fs::is_directory(host.files.root() + "/vmfs/volumes/5f0c-disk/.locker/config/NVQ/kova"));
}

// Another user could have put anything into a folder that it may write, or that is its own: such a folder of the host
// counts as missing, even where a link leads to it, and nothing is made in it.
TEST_F(HostLinks, AScratchFolderThatOthersMayChangeIsNotTheHosts)
{
    struct Case {
        const char* name;
        void (*give_away)(const std::string& folder);
        const char* why;
        bool needs_root;
    };
    const Case cases[] = {
        {"anyone may write it", [](const std::string& folder) { ASSERT_EQ(chmod(folder.c_str(), 0777), 0); },
         "/store/scratch may be written by its group or others (mode 0777)", false},
        {"another user's", [](const std::string& folder) { ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0); },
         "/store/scratch belongs to uid 65534", true},
    };
    fs::create_directories(host.files.root() + "/store");
    fs::rename(host.files.root() + "/scratch", host.files.root() + "/store/scratch");
    host.files.link("/scratch", "/store/scratch");
    const std::string folder = host.files.root() + "/store/scratch";
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.needs_root && geteuid() != 0)
            continue; // the case below skips with the reason
        each.give_away(folder);
        EXPECT_EQ(KOVA_init(), KOVA_STATUS_FAILURE);
        KOVA_status_t code = KOVA_STATUS_SUCCESS;
        char message[KOVA_MESSAGE_SIZE] = {};
        ASSERT_EQ(KOVA_get_last_status(&code, message), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(code, KOVA_STATUS_FAILURE);
        EXPECT_EQ(std::string(message), std::string("The scratch folder is not ready: ") + each.why + ".");
        EXPECT_THAT(host.files.list("/store/scratch"), testing::ElementsAre("config"));
        EXPECT_THAT(host.files.list("/store/scratch/config"), testing::IsEmpty());

        ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        const Library library{host};
        EXPECT_TRUE(fs::is_directory(folder + "/config/NVQ/kova"));
        fs::remove_all(folder + "/config/NVQ");
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the folder to another user";
}

KOVA_status_t start_failing_with(std::string& message)
{
    const KOVA_status_t status = KOVA_init();
    KOVA_status_t code = KOVA_STATUS_SUCCESS;
    char text[KOVA_MESSAGE_SIZE] = {};
    KOVA_get_last_status(&code, text);
    message = text;
    if (status == KOVA_STATUS_SUCCESS)
        KOVA_exit(); // so that a start that should have failed leaves nothing open for the next case
    return status;
}

// The records, and the log's level, lie below /scratch/config/NVQ. Where a folder of the host's on the way could have
// been changed by another user, the start stops, as it does for /scratch, and says which folder and why; nothing is
// made or moved in it, and the records are there again once the folder is the host's.
TEST_F(HostLinks, AStartWhoseRecordsLieWhereOthersCouldChangeThemStopsAndSaysWhy)
{
    struct Case {
        const char* name;
        const char* folder; // of the host's, below the root
        mode_t mode;
        bool gives_away;
        bool through_link; // the folder is reached through a link from its usual place
        const char* why;
    };
    const Case cases[] = {
        {"config, anyone may write it", "/scratch/config", 0777, false, false,
         "/scratch/config may be written by its group or others (mode 0777)"},
        {"config, made under a umask of 002", "/scratch/config", 0775, false, false,
         "/scratch/config may be written by its group or others (mode 0775)"},
        {"NVQ, sticky and open to all", "/scratch/config/NVQ", 01777, false, false,
         "/scratch/config/NVQ may be written by its group or others (mode 1777)"},
        {"NVQ, another user's", "/scratch/config/NVQ", 0755, true, false, "/scratch/config/NVQ belongs to uid 65534"},
        {"a link to a config folder that anyone may write", "/scratch/config", 0777, false, true,
         "/store/config may be written by its group or others (mode 0777)"},
        {"a link to a sound config folder", "/scratch/config", 0755, false, true, nullptr},
    };
    {
        const Library library{host};
        ASSERT_TRUE(add_target(library));
    }
    const std::string records = host.files.read(target_file_path);
    fs::remove_all(host.files.root() + "/var/log/NVQ");
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        if (each.gives_away && geteuid() != 0)
            continue; // the test skips at its end
        std::string folder = host.files.root() + each.folder;
        if (each.through_link) {
            fs::create_directories(host.files.root() + "/store");
            fs::rename(folder, host.files.root() + "/store/config");
            host.files.link(each.folder, "../store/config");
            folder = host.files.root() + "/store/config";
        }
        ASSERT_EQ(chmod(folder.c_str(), each.mode), 0);
        if (each.gives_away) {
            ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }

        std::string message;
        if (each.why) {
            EXPECT_EQ(start_failing_with(message), KOVA_STATUS_FAILURE);
            EXPECT_EQ(message, std::string("The configuration folder is not ready: ") + each.why + ".");
            EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);
            EXPECT_FALSE(host.files.exists("/var/log/NVQ/kova/kova2d.log"));
        }
        EXPECT_THAT(host.files.list("/scratch/config/NVQ"), testing::ElementsAre("kova"));

        ASSERT_EQ(chown(folder.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
        {
            const Library library{host};
            EXPECT_TRUE(library.has(target0));
        }
        EXPECT_EQ(host.files.read(target_file_path), records);
        if (each.through_link) {
            fs::remove(host.files.root() + each.folder);
            fs::rename(folder, host.files.root() + each.folder);
        }
        fs::remove_all(host.files.root() + "/var/log/NVQ");
    }
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the folder to another user";
}

// A configuration folder that its own user left open to its group or others, as one made by hand under a umask of 002,
// holds nothing that can be trusted, the user's own files in it included: the start stops, names the folder and its
// mode, and reads, moves and changes nothing in it, as for the host's folders above it. Its group counts as others
// there too, even where the user is the group's only member. A folder that only its user may write is taken as it is.
TEST_F(HostLinks, AConfigurationFolderThatOthersMayWriteStopsTheStartAndStaysAsItIs)
{
    struct Case {
        mode_t mode;
        const char* refused_as; // none where the start goes on
    };
    const Case cases[] = {
        {0775, "0775"},  {0770, "0770"},  {0777, "0777"},  {01777, "1777"}, {0757, "0757"},   {0720, "0720"},
        {0755, nullptr}, {0700, nullptr}, {0750, nullptr}, {0744, nullptr}, {01755, nullptr},
    };
    const std::string kova = "/scratch/config/NVQ/kova";
    {
        const Library library{host};
        ASSERT_TRUE(add_target(library));
        EXPECT_TRUE(library.set("KOVADebugLevel", "3"));
    }
    const auto contents = [&] {
        std::vector<std::string> found{std::to_string(host.files.mode(kova))};
        for (const std::string& name : host.files.list(kova))
            found.push_back(name + ": " + std::to_string(host.files.mode(kova + "/" + name)) + " " +
                            host.files.read(kova + "/" + name));
        return found;
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.mode);
        ASSERT_EQ(chmod((host.files.root() + kova).c_str(), each.mode), 0);
        const std::vector<std::string> before = contents();
        const std::string records = host.files.read(target_file_path);
        if (each.refused_as) {
            fs::remove_all(host.files.root() + "/var/log/NVQ");
            std::string message;
            EXPECT_EQ(start_failing_with(message), KOVA_STATUS_FAILURE);
            EXPECT_EQ(message, "The configuration folder is not ready: /scratch/config/NVQ/kova may be written by its "
                               "group or others (mode " +
                                   std::string(each.refused_as) + ").");
            EXPECT_EQ(KOVA_exit(), KOVA_STATUS_SUCCESS);
            EXPECT_EQ(contents(), before);
            EXPECT_THAT(host.files.list("/scratch/config/NVQ"), testing::ElementsAre("kova"));
            EXPECT_FALSE(host.files.exists("/var/log/NVQ/kova/kova2d.log"));
            ASSERT_EQ(chmod((host.files.root() + kova).c_str(), 0755), 0);
        }
        {
            const Library library{host};
            EXPECT_TRUE(library.has(target0));
            EXPECT_EQ(library.get("KOVADebugLevel"), "3");
        }
        EXPECT_EQ(host.files.read(target_file_path), records);
        EXPECT_EQ(host.files.mode(kova), 0744);
    }
}

// A folder of another user is never taken: the start stops, names it and why, and moves nothing.
TEST_F(HostLinks, AConfigurationFolderOfAnotherUserStopsTheStartAndStaysWhereItIs)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give the folder to another user";
    const std::string kova = host.files.root() + "/scratch/config/NVQ/kova";
    {
        const Library library{host};
        ASSERT_TRUE(add_target(library));
    }
    const std::string records = host.files.read(target_file_path);
    for (const mode_t mode : {mode_t{0755}, mode_t{0775}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chown(kova.c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod(kova.c_str(), mode), 0);
        std::string message;
        EXPECT_EQ(start_failing_with(message), KOVA_STATUS_FAILURE);
        EXPECT_EQ(message, "The configuration folder is not ready: /scratch/config/NVQ/kova belongs to uid 65534.");
        EXPECT_THAT(host.files.list("/scratch/config/NVQ"), testing::ElementsAre("kova"));
        EXPECT_EQ(host.files.mode("/scratch/config/NVQ/kova"), mode);
        EXPECT_EQ(host.files.read(target_file_path), records);

        ASSERT_EQ(chown(kova.c_str(), geteuid(), getegid()), 0);
        ASSERT_EQ(chmod(kova.c_str(), 0755), 0);
        const Library library{host};
        EXPECT_TRUE(library.has(target0));
    }
}

// A configuration folder that is a link is left alone, and nothing is recorded through it. Each change that fails for
// it says so, at any level of the log.
TEST_F(HostLinks, AConfigurationFolderThatIsALinkIsNamedByEachChangeThatItStops)
{
    const std::string kova = host.files.root() + "/scratch/config/NVQ/kova";
    {
        const Library library{host};
    }
    fs::rename(kova, host.files.root() + "/scratch/config/NVQ/elsewhere");
    host.files.link("/scratch/config/NVQ/kova", "elsewhere");
    const Library library{host};
    const Result added = add_target(library);
    EXPECT_EQ(added, failure(KOVA_STATUS_ADD_PERSIST_FAILED));
    EXPECT_EQ(added.message, "Failed to add persistency of the target. Please check kova2d.log file for more "
                             "information. The records cannot be kept: /scratch/config/NVQ/kova is a link.");
    const Result portal = library.run(logical_hba + "/Discovery/AddSendTargetPortal",
                                      {{"IPAddress", "192.0.2.20"}, {"PortNumber", "3260"}});
    EXPECT_FALSE(portal);
    EXPECT_THAT(portal.message, testing::HasSubstr("The records cannot be kept: /scratch/config/NVQ/kova is a link."));
    EXPECT_TRUE(fs::is_symlink(kova));
    EXPECT_THAT(host.files.list("/scratch/config/NVQ/elsewhere"), testing::Not(testing::Contains("savetgt.txt")));

    // A change that fails for a reason of its own says nothing of the folder.
    EXPECT_THAT(library.run(logical_hba + "/Discovery/AddSendTargetPortal", {{"IPAddress", "192.0.2.256"}}).message,
                testing::Not(testing::HasSubstr("records cannot be kept")));
}

// A host's root that others may write stops the start, and nothing can be written below it, not even the plug-in's
// trace: the last status alone tells why.
TEST_F(HostLinks, AHostRootThatOthersMayWriteStopsTheStartAndTheLastStatusSaysWhy)
{
    for (const mode_t mode : {mode_t{01777}, mode_t{0775}}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(chmod(host.files.root().c_str(), mode), 0);
        std::string message;
        EXPECT_EQ(start_failing_with(message), KOVA_STATUS_FAILURE);
        EXPECT_EQ(message,
                  std::string("The scratch folder is not ready: / may be written by its group or others (mode ") +
                      (mode == 01777 ? "1777" : "0775") + ").");
        ASSERT_EQ(chmod(host.files.root().c_str(), 0755), 0);
        EXPECT_FALSE(host.files.exists("/var/log/NVQ"));
    }
    const Library library{host};
    EXPECT_TRUE(library.has("Tidewell0"));
}

// A start that cannot reach /scratch says so in a log that an earlier start of the process opened.
TEST_F(HostLinks, AStartThatCannotReachTheScratchFolderSaysSo)
{
    host.set_library_log_level(3);
    const Library library{host};
    fs::rename(host.files.root() + "/scratch", host.files.root() + "/elsewhere");
    EXPECT_EQ(KOVA_init(), KOVA_STATUS_FAILURE);
    fs::rename(host.files.root() + "/elsewhere", host.files.root() + "/scratch");
    EXPECT_THAT(host.library_log(), testing::HasSubstr("ERROR:scratch folder is not ready!"));
}

} // namespace
