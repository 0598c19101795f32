// The release plug-in, loaded with dlopen by a 32-bit C program, against nrvsim in another process.
#include "tests/support/host.h"
#include "tests/support/process.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

const std::string disk = "iqn.2020-01.com.example:disk";
const std::string logical_hba = "Tidewell0/iSCSIPhysicalHBA0/LogicalHBA0";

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

// Also on a host laid out as the hypervisor's, where /scratch is a link to a datastore and /var/log a link into it,
// both naming paths of the host.
TEST(ReleasePlugin, DiscoversLogsInAndFindsItsTargetAgain)
{
    using LayOut = void (*)(const FileTree&);
    for (const LayOut lay_out : {LayOut{}, LayOut{lay_out_as_hypervisor}}) {
        SCOPED_TRACE(lay_out ? "on the hypervisor's layout" : "on a plain host");
        ASSERT_FALSE(std::filesystem::exists("/vmfs"));
        const RemoteHost host({"--target", disk + "@192.0.2.10,192.0.2.11"}, lay_out);
        EXPECT_THAT(host.run_client("use_targets", {plugin_path(), "192.0.2.10"}),
                    ElementsAre("rediscovered:", disk, "  session to 192.0.2.10, group 1, no CHAP, logged in",
                                "  session to 192.0.2.11, group 2, no CHAP, logged in", "  LU 0000000000000000",
                                "  LU 0000000000000100", "  LU 0000000000000000", "  LU 0000000000000100",
                                "started again without the second session:", disk,
                                "  session to 192.0.2.10, group 1, no CHAP, logged in", "  LU 0000000000000000",
                                "  LU 0000000000000100"));
        if (!lay_out)
            continue;

        const std::string datastore = datastore_scratch;
        EXPECT_THAT(host.files.read(datastore + "/config/NVQ/kova/savetgt.txt"), HasSubstr(disk));
        EXPECT_TRUE(std::filesystem::is_regular_file(host.files.root() + datastore + "/log/NVQ/kova/kova2d.log"));
        EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + "/scratch"));
        EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + "/var/log"));
        EXPECT_FALSE(std::filesystem::exists("/vmfs"));
    }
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

// One process adds targets while another changes CHAP on a target with a persistent login, as two users' scripts might.
// Each change registers the login again and reads the firmware's list of sessions. nrvsim has another initiator log in
// between each probe of that list's length and the read of the list, so that every read finds the list longer than
// its buffer; the two processes also rewrite the same records. A change that failed would leave the later ones no
// session to register, so the end is read too.
TEST(ReleasePlugin, ChangesChapWithoutFailureWhileAnotherProcessAddsTargets)
{
    constexpr size_t added = 20;
    constexpr int changes = 20;
    const RemoteHost host({"--racing-login", "--target", disk + "@192.0.2.10"});
    // The second target is there from the start, since a list of one session fits in the room of its probe.
    for (const auto& [name, address] : {std::pair{disk, "192.0.2.10"}, {disk + "-first", "192.0.2.20"}})
        ASSERT_THAT(host.run_client("repeat_command", {"1", logical_hba, "AddTarget", "TargetName=" + name,
                                                       std::string("IPAddress=") + address}),
                    ElementsAre("0 of 1 failed"));
    constexpr size_t targets = 2 + added;

    Process adding(host.files, as_32_bit("test-clients/repeat_command",
                                         {std::to_string(added), logical_hba, "AddTarget",
                                          "TargetName=" + disk + "-added-{n}", "IPAddress=192.0.2.20"}));
    Process changing(
        host.files,
        as_32_bit("test-clients/repeat_command",
                  {std::to_string(changes), logical_hba + "/Target0/TargetLoginOptions/Authentication", "ConfigureCHAP",
                   "AuthenticationMethod=One-Way CHAP", "TargetCHAPName=host", "TargetSecret=chapsecret{n}"}));
    EXPECT_THAT(changing.read_lines(), ElementsAre("0 of " + std::to_string(changes) + " failed"));
    EXPECT_THAT(adding.read_lines(), ElementsAre("0 of " + std::to_string(added) + " failed"));
    EXPECT_EQ(changing.wait(), 0);
    EXPECT_EQ(adding.wait(), 0);

    // Every target keeps its persistent login, and the records hold the last secret. A new model lists the targets
    // in the order of their records, which the changes rewrite.
    std::vector<std::string> paths;
    for (size_t target = 0; target < targets; ++target)
        for (const char* property : {"TargetISCSIName", "Session0/SessionStatus"})
            paths.push_back(logical_hba + "/Target" + std::to_string(target) + "/" + property);
    const std::vector<std::string> values = host.run_client("read_model", paths);
    std::map<std::string, std::string> session_of_target;
    for (size_t i = 0; i + 1 < values.size(); i += 2)
        session_of_target[values[i]] = values[i + 1];
    EXPECT_EQ(session_of_target.size(), targets);
    EXPECT_THAT(session_of_target, testing::Each(testing::Pair(HasSubstr(disk), "Closed")));
    EXPECT_THAT(session_of_target, testing::Contains(testing::Key(disk)));
    std::set<std::string> recorded;
    for (const std::string& line : host.files.lines("/scratch/config/NVQ/kova/savetgt.txt")) {
        const std::string before_address = line.substr(0, line.find(",192.0.2."));
        recorded.insert(before_address.substr(before_address.rfind(',') + 1));
        if (line.find("," + disk + ",") != std::string::npos) {
            EXPECT_THAT(line, HasSubstr(",host,chapsecret000019,"));
        }
    }
    EXPECT_EQ(recorded.size(), targets);
}

} // namespace
