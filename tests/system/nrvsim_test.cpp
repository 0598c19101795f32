// The release build across processes: 32-bit clients, and the 64-bit module in nrvsim.
#include "platform/link/call.h"
#include "tests/support/host.h"
#include "tests/support/process.h"
#include "wire/management.h"

#include <csignal>
#include <filesystem>

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(Nrvsim, RunsEveryBoardAndUnloadsCleanlyOnEitherSignal)
{
    for (const int stop : {SIGINT, SIGTERM}) {
        RemoteHost host({"tidewell2", "tidewell3", "korrin", "orvale", "RSS=2,2"});
        EXPECT_THAT(host.start_up_lines, testing::Contains(HasSubstr(": link up")).Times(8));
        EXPECT_EQ(host.files.mode(mgmt_link::socket_path), 0600U);

        host.nrvsim.signal(stop);
        EXPECT_THAT(host.nrvsim.read_lines(), ElementsAre("unloaded, with nothing left behind"));
        EXPECT_EQ(host.nrvsim.wait(), 0);
        EXPECT_FALSE(host.files.exists(mgmt_link::socket_path));
    }
}

TEST(Nrvsim, AnswersABadArgumentWithOneLineAndStatus2)
{
    const FileTree files;
    for (const char* argument : {"tidewell4", "--fast", "--root"}) {
        Process nrvsim(files, {release_path("bin/nrvsim"), argument});
        EXPECT_THAT(nrvsim.read_lines(), ElementsAre(HasSubstr(argument)));
        EXPECT_EQ(nrvsim.wait(), 2);
    }
}

// The host's files that nrvsim lays out are made only where nothing lies: a link there, even one that leads nowhere,
// is not written through.
TEST(Nrvsim, MakesNoFileThroughALink)
{
    const auto lay_out = [](const FileTree& files) {
        for (const char* name : {"/etc/banner", "/etc/issue.net"})
            files.link(name, files.root() + "-outside-" + std::string(name).substr(5));
    };
    const RemoteHost host({}, lay_out);
    for (const char* name : {"banner", "issue.net"}) {
        const std::string outside = host.files.root() + "-outside-" + name;
        EXPECT_FALSE(std::filesystem::exists(outside)) << outside;
        std::filesystem::remove(outside);
        EXPECT_TRUE(std::filesystem::is_symlink(host.files.root() + "/etc/" + name));
    }
}

TEST(Nrvsim, A32BitProgramGetsACallbacksAnswerByteForByte)
{
    const RemoteHost host;
    const std::string permanent_mac = std::to_string(NRVNET_CB_CIM_GET_PERM_MAC);
    EXPECT_THAT(host.run_client("call_driver", {permanent_mac, "0000:0a:00.1"}),
                ElementsAre("32-bit result 0 status 0", "024e560a0011"));

    // The request comes back also with a refusal.
    EXPECT_THAT(host.run_client("call_driver", {permanent_mac, "0000:0b:00.0"}),
                ElementsAre("32-bit result bad0003 status bad0003", "000000000000"));
}

TEST(Nrvsim, The32BitLibraryFindsTheDriversFunctionsWithTheirMtuAndVirtualFunctions)
{
    const struct {
        std::string path;
        std::string value;
    } properties[] = {
        {"NICPhysicalHBA0/IfName", "vmnic0"},
        {"NICPhysicalHBA1/IfName", "vmnic1"},
        {"NICPhysicalHBA2/IfName", "<failed>"},
        {"NICPhysicalHBA0/MTUSize", "1500"},
        {"NICPhysicalHBA1/MTUSize", "1500"},
        {"NICPhysicalHBA0/NICLogicalHBA0/MACAddress", "02:4e:56:0a:00:00"},
        {"NICPhysicalHBA0/NICLogicalHBA1/MACAddress", "02:4e:56:0a:00:01"},
        {"NICPhysicalHBA0/NICLogicalHBA1/LinkStatus", "Up"},
        {"NICPhysicalHBA0/NICLogicalHBA1/TxRate", "10000"},
        {"NICPhysicalHBA0/NICLogicalHBA2/MACAddress", "<failed>"},
        {"NICPhysicalHBA1/NICLogicalHBA0/MACAddress", "<failed>"}, // the parameter names the first function alone
    };
    std::vector<std::string> paths, values;
    for (const auto& [path, value] : properties) {
        paths.push_back("Tidewell0/" + path);
        values.push_back(value);
    }
    EXPECT_EQ(RemoteHost({"max_vfs=2"}).run_client("read_model", paths), values);
}

} // namespace
