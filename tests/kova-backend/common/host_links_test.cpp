// The host's own folders may be links: on the hypervisor /scratch lies on a datastore and /var/log inside it. The
// library starts there as on any host, resolving the links within the host's root, and follows none that another user
// could have made.
#include "tests/support/host.h"
#include "tests/support/iscsi.h"
#include "tests/support/library.h"

#include <cstring>
#include <filesystem>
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

TEST_F(HostLinks, TheLibraryStartsOnTheHypervisorsLayoutAndKeepsItsFilesOnTheDatastore)
{
    ASSERT_FALSE(fs::exists("/vmfs"));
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
    EXPECT_FALSE(fs::exists("/vmfs"));
    EXPECT_FALSE(fs::exists("/scratch"));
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

// The library's own folder must be its user's alone, or another user could have put records of its choosing there. One
// that is not is set aside, with the records in it, and made anew.
TEST_F(HostLinks, AConfigurationFolderThatOthersMayChangeIsSetAsideAndMadeAnew)
{
    const std::string kova = host.files.root() + "/scratch/config/NVQ/kova";
    for (const bool gives_away : {false, true}) {
        SCOPED_TRACE(gives_away ? "another user's" : "anyone may write it");
        if (gives_away && geteuid() != 0)
            GTEST_SKIP() << "only root can give the folder to another user";
        {
            const Library library{host};
            if (!library.has(target0)) {
                ASSERT_TRUE(add_target(library));
            }
        }
        std::string planted = host.files.read(target_file_path);
        ASSERT_NE(planted.find(disk_name), std::string::npos);
        planted.replace(planted.find(disk_name), strlen(disk_name), "iqn.2024-01.org.example:planted");
        host.files.write(target_file_path, planted, 0600);
        ASSERT_EQ(gives_away ? chown(kova.c_str(), 65534, 65534) : chmod(kova.c_str(), 0777), 0);

        const Library library{host};
        EXPECT_THAT(host.files.read(target_file_path), testing::Not(testing::HasSubstr("planted")));
        EXPECT_THAT(host.files.list("/scratch/config/NVQ"), testing::ElementsAre("kova", "kova.damaged"));
        EXPECT_THAT(host.files.read("/scratch/config/NVQ/kova.damaged/savetgt.txt"), testing::HasSubstr("planted"));
        struct stat facts {};
        ASSERT_EQ(stat(kova.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_uid, geteuid());
        EXPECT_EQ(facts.st_mode & 07777, 0744U);
        fs::remove_all(kova + ".damaged");
    }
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
