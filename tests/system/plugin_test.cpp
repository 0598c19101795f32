// The release plug-in, loaded with dlopen by a 32-bit C program, against nrvsim in another process.
#include "tests/support/host.h"
#include "tests/support/process.h"

#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;

const std::string disk = "iqn.2020-01.com.example:disk";

std::string plugin_path()
{
    return release_path("lib/libnrvima.so");
}

std::vector<std::string> declared_entry_points()
{
    std::vector<std::string> names;
    for (const auto& header : std::filesystem::directory_iterator(source_path("platform/include/ima_api"))) {
        std::ifstream file(header.path());
        for (std::string line; std::getline(file, line);)
            if (line.starts_with("IMA_API ")) {
                line.resize(line.find('('));
                names.push_back(line.substr(line.rfind(' ') + 1));
            }
    }
    return names;
}

TEST(ReleasePlugin, ExportsEveryEntryPointByItsCName)
{
    std::vector<std::string> arguments = declared_entry_points();
    ASSERT_THAT(arguments, testing::IsSupersetOf({"IMA_VMW_PluginCleanup", "IMA_SetMaxConnections"}));
    arguments.insert(arguments.begin(), {plugin_path(), "IMA_check_session_status"});

    const FileTree files;
    Process client(files, as_32_bit("test-clients/find_entry_points", arguments));
    EXPECT_THAT(client.read_lines(), ElementsAre("IMA_check_session_status"));
    EXPECT_EQ(client.wait(), 0);
}

TEST(ReleasePlugin, DiscoversLogsInAndFindsItsTargetAgain)
{
    const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11"});
    EXPECT_THAT(host.run_client("use_targets", {plugin_path(), "192.0.2.10"}),
                ElementsAre("rediscovered:", disk, "  session to 192.0.2.10, group 1, no CHAP, logged in",
                            "  session to 192.0.2.11, group 2, no CHAP, logged in", "  LU 0000000000000000",
                            "  LU 0000000000000100", "  LU 0000000000000000", "  LU 0000000000000100",
                            "started again without the second session:", disk,
                            "  session to 192.0.2.10, group 1, no CHAP, logged in", "  LU 0000000000000000",
                            "  LU 0000000000000100"));
}

TEST(ReleasePlugin, GetsSessionsOnlyWithTheSecretThatNrvsimWasGiven)
{
    const FileTree secrets;
    secrets.write("/right", "rightsecret12\n");
    secrets.write("/other", "othersecret12\n");
    const std::string name_and_folder = "iqn.2020-01.org.example:host:" + secrets.root();
    const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11", "--chap", name_and_folder + "/right",
                           "--target", disk + "2@192.0.2.10", "--chap", name_and_folder + "/other"});
    EXPECT_THAT(
        host.run_client("use_targets", {plugin_path(), "192.0.2.10", "iqn.2020-01.org.example:host", "rightsecret12"}),
        testing::AllOf(testing::Contains("  session to 192.0.2.10, group 1, CHAP, logged in").Times(2),
                       testing::Contains(disk + "2").Times(2),
                       testing::Contains(testing::HasSubstr("session to")).Times(3)));
}

} // namespace
