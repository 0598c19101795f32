// The host's own folders may be links: on the hypervisor /scratch lies on a datastore and /var/log inside it. The
// library starts there as on any host, resolving the links within the host's root, and follows none that another user
// could have made.
#include "tests/support/host.h"
#include "tests/support/iscsi.h"
#include "tests/support/library.h"

#include <filesystem>
#include <sys/stat.h>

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
