// The sizes past which a kept file is none of the library's: no change may write a record file that the next start
// would refuse, and a configuration file far larger than the library writes is set aside unread.
#include "kova-backend/backend/common/record_store.h"
#include "tests/support/iscsi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

constexpr char config_path[] = "/scratch/config/NVQ/kova/libkova.conf";

struct FileLimits : testing::Test {
    Host host{board(ChipKind::orvale), {.nic = Access::none}};

    std::string real(const std::string& path) const { return host.files.root() + path; }
};

// Sound lines of another adapter's function, which no model shows, fill the file to just below the limit.
std::string filling(uint64_t size)
{
    std::string content;
    content.reserve(size);
    for (int n = 0; content.size() < size; ++n) {
        const std::string line =
            "Tidewell9,iSCSIPhysicalHBA0,LogicalHBA0,iqn.2020-01.com.example:" + std::to_string(n) +
            ",192.0.2.10,3260,,iqn.2020-01.com.example:host,Yes,Yes,None,"
            "None,None,,,,,Static,,,,True\n";
        if (content.size() + line.size() > size)
            break;
        content += line;
    }
    return content;
}

// The library reads the whole 64 MiB file a few times for each add, which takes some seconds.
TEST_F(FileLimits, AnAddThatWouldPassTheRecordFileLimitIsRefusedAndLeavesTheFile)
{
    host.set_library_log_level(3);
    Library library{host};
    const std::string content = filling(max_record_file_size - 40);
    host.files.write(target_file_path, content, 0600);

    EXPECT_EQ(add_target(library), failure(KOVA_STATUS_ADD_PERSIST_FAILED));
    EXPECT_EQ(host.files.read(target_file_path).size(), content.size());
    EXPECT_FALSE(library.has(target0));
    EXPECT_THAT(host.library_log(), HasSubstr("Failed to write /scratch/config/NVQ/kova/savetgt.txt: it would pass"));

    // What is below the limit is still taken.
    host.files.write(target_file_path, filling(max_record_file_size - 4096), 0600);
    EXPECT_EQ(add_target(library), ok());
    EXPECT_LE(host.files.read(target_file_path).size(), max_record_file_size);
}

TEST_F(FileLimits, AConfigurationFileFarTooLargeIsSetAsideUnread)
{
    host.files.write(config_path, "KOVALogLevel 5\n", 0644);
    ASSERT_EQ(truncate(real(config_path).c_str(), off_t{3} << 30), 0);

    // Each read of the file is counted, and none fails.
    Host::user().inject(
        {.calls = user::file_read, .subject = "libkova.conf", .times = user::Fault::always, .error = 0});
    Library library{host};
    EXPECT_NE(library.get("KOVADebugLevel"), "5");
    EXPECT_LT(Host::user().faults_struck(), 10);
    Host::user().clear_faults();

    struct stat facts;
    ASSERT_EQ(stat(real(std::string(config_path) + ".damaged").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_size, off_t{3} << 30);
    EXPECT_THAT(host.files.read(config_path),
                testing::AllOf(HasSubstr("KOVALogLevel "), testing::Not(HasSubstr("KOVALogLevel 5"))));

    // One as the library writes it is taken.
    EXPECT_TRUE(library.set("KOVADebugLevel", "4"));
    library.restart();
    EXPECT_EQ(library.get("KOVADebugLevel"), "4");
}

} // namespace
