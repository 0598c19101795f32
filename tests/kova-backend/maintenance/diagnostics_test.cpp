// The loopback, DMA and PHY tests, the register dumps, and what the last client's leaving ends.
#include "sim/firmware/base_t.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/loopback.h"
#include "sim/firmware/ports.h"
#include "tests/kova-backend/maintenance/saved_files.h"
#include "tests/support/host.h"
#include "tests/support/library.h"
#include "tests/support/ports.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::IsEmpty;
using testing::StartsWith;

// A host with one adapter, and the commands of that adapter's Diagnostics group.
struct Bench {
    explicit Bench(const sim::Board& board) : host(board) {}

    static Parameters between(int source, int destination, Parameters others = {})
    {
        others.emplace_back("SourcePortNumber", std::to_string(source));
        others.emplace_back("DestinationPortNumber", std::to_string(destination));
        return others;
    }

    Result enter(int source, int destination, const char* type) const
    {
        return library.run(group + "EnterLoopBackMode", between(source, destination, {{"LoopbackType", type}}));
    }

    Result exit(int source, int destination) const
    {
        return library.run(group + "ExitLoopBackMode", between(source, destination));
    }

    Result test(int source, int destination, const char* type, const char* bytes = "1500",
                const char* pattern = "a5a5") const
    {
        const Parameters test{{"Pattern", pattern}, {"ByteCount", bytes}, {"LoopCount", "100"}, {"LoopbackType", type}};
        return library.run(group + "NetworkLoopBackTest", between(source, destination, test));
    }

    Result dma_test() const
    {
        return library.run(group + "HostToDDRDMATest",
                           {{"Pattern", "0102"}, {"ByteCount", "100"}, {"LoopCount", "10"}});
    }

    std::string values(const std::string& path, std::initializer_list<const char*> names) const
    {
        std::string all;
        for (const char* name : names)
            all += (all.empty() ? "" : " ") + library.get(path + name);
        return all;
    }

    std::string counters() const
    {
        return values(group, {"TotalTestCycles", "TotalCompleteCycles", "TotalErrorCycles", "SendErrorCount",
                              "ReceiveErrorCount", "DataMiscompareCount", "TotalCompleteCount"});
    }

    const std::string group = "Tidewell0/Diagnostics/";
    Host host;
    sim::Firmware& firmware = host.firmware();
    sim::Loopback& loops = firmware.topic<sim::Loopback>();
    sim::Ports& ports = firmware.topic<sim::Ports>();
    Library library{host};
};

SUITE_ON_EVERY_CHIP(Diagnostics);

TEST_P(Diagnostics, ALoopbackIsEnteredTestedAndLeft)
{
    Bench bench{board(GetParam()).nic_only()};
    bench.loops.of(1) = {.packets_unsent = 2, .packets_lost = 3};

    EXPECT_EQ(bench.enter(1, 1, "macloopback"), ok());
    EXPECT_EQ(bench.loops.of(0).mode, loopback_none);
    EXPECT_EQ(bench.loops.of(1).mode, loopback_mac);
    EXPECT_EQ(bench.test(1, 1, "MacLoopBack"), ok());
    EXPECT_EQ(bench.counters(), "40 37 2 2 5 5 93");

    EXPECT_EQ(bench.exit(1, 1), ok());
    EXPECT_EQ(bench.loops.of(1).mode, loopback_none);
    EXPECT_EQ(bench.test(1, 1, "MacLoopBack"), failure(KOVA_STATUS_LOOPBACK_MODE_NOT_SET));
    EXPECT_EQ(bench.counters(), "0 0 0 0 0 0 0");

    bench.firmware.topic<sim::Identity>().functionalities = 0;
    EXPECT_EQ(bench.enter(0, 0, "PhyLoopBack"),
              GetParam() == ChipKind::korrin ? ok() : failure(KOVA_STATUS_PHYLOOPBACK_NOT_SUPPORTED));
}

TEST(Loopback, RefusesWhatDoesNotFitThePorts)
{
    Bench bench{board(ChipKind::orvale).iscsi_only()};
    EXPECT_EQ(bench.enter(0, 0, "TwoPortLoopBack"), failure(KOVA_STATUS_PORT_SAME));
    EXPECT_EQ(bench.enter(0, 1, "MacLoopBack"), failure(KOVA_STATUS_PORT_NOT_SAME));
    EXPECT_EQ(bench.enter(0, 2, "TwoPortLoopBack"), failure(KOVA_STATUS_NO_PORT_FOUND));
    EXPECT_EQ(bench.exit(3, 0), failure(KOVA_STATUS_NO_PORT_FOUND));
    EXPECT_EQ(bench.exit(0, 0), failure(KOVA_STATUS_NO_LOOPBACK_SET));
    EXPECT_EQ(bench.test(0, 0, "MacLoopBack", "4057"), failure(KOVA_STATUS_MAC_MAX_BYTECOUNT));
    EXPECT_EQ(bench.test(0, 0, "MacLoopBack", "4056", "12g"), failure(KOVA_STATUS_INVALID_PATTERN));
    EXPECT_THAT(bench.firmware.received(op::low_level::set_loopback_mode), IsEmpty());
    EXPECT_THAT(bench.firmware.received(op::low_level::loopback_test), IsEmpty());

    ASSERT_EQ(bench.enter(0, 1, "TwoPortLoopBack"), ok());
    EXPECT_EQ(bench.enter(0, 1, "TwoPortLoopBack"), failure(KOVA_STATUS_MODE_ALREADY_SET));
    EXPECT_EQ(bench.enter(1, 1, "PhyLoopBack"), failure(KOVA_STATUS_LOOPBACK_MODE_ALREADY_IN_LOOPBACK));
    EXPECT_EQ(bench.exit(0, 0), failure(KOVA_STATUS_PORT_SAME));

    bench.loops.supported = false;
    bench.library.restart();
    EXPECT_EQ(bench.exit(0, 1), failure(KOVA_STATUS_LOOPBACK_NOT_SUPPORTED));
}

TEST(Loopback, ReportsWhyTheFirmwareFailed)
{
    Bench bench{board(ChipKind::orvale).iscsi_only()};
    bench.firmware.fail(op::low_level::get_loopback_mode, sim::illegal_field);
    bench.firmware.fail(op::low_level::set_loopback_mode, sim::failed(FW_DETAIL_LOOPBACK_NOT_SUPPORTED));
    bench.firmware.fail(op::low_level::set_loopback_mode, sim::illegal_field);
    for (const KOVA_status_t status :
         {KOVA_STATUS_GET_LOOPBACK_FAILED, KOVA_STATUS_LOOPBACK_MODE_NOT_SUPPORTED, KOVA_STATUS_ENTER_LOOPBACK_FAILED})
        EXPECT_EQ(bench.enter(0, 0, "OnePortLoopBack"), failure(status));

    ASSERT_EQ(bench.enter(0, 0, "OnePortLoopBack"), ok());
    ASSERT_EQ(bench.test(0, 0, "OnePortLoopBack"), ok());
    for (const auto& [answer, status] : {std::pair{1u, KOVA_STATUS_LOOPBACK_TRANSMIT_FAILURE},
                                         {2u, KOVA_STATUS_LOOPBACK_RECEIVE_FAILURE},
                                         {3u, KOVA_STATUS_LOOPBACK_DATA_MISMATCH},
                                         {4u, KOVA_STATUS_LOOPBACK_TIMEOUT},
                                         {6u, KOVA_STATUS_LOOP_BACK_TEST}}) {
        falsify_answer(bench.host, op::low_level::loopback_test, 0, answer);
        EXPECT_EQ(bench.test(0, 0, "OnePortLoopBack"), failure(status));
    }
    bench.ports.set_carrier(0, false);
    EXPECT_EQ(bench.test(0, 0, "OnePortLoopBack"), failure(KOVA_STATUS_LINK_DOWN));
    EXPECT_EQ(bench.counters(), "40 40 0 0 0 0 100") << "a test that ran and failed leaves the counters";
    bench.ports.at(0).transceiver_pages.clear();
    EXPECT_EQ(bench.test(0, 0, "OnePortLoopBack"), failure(KOVA_STATUS_LOOPBACK_MODE_NO_MODULE));
}

TEST(ClientDetach, TheLastClientEndsBeaconsAndLoopbacks)
{
    Bench bench{board(ChipKind::orvale).with_ports(4)};
    ASSERT_EQ(bench.enter(0, 0, "PhyLoopBack"), ok());
    ASSERT_EQ(bench.enter(3, 2, "TwoPortLoopBack"), ok());
    ASSERT_EQ(bench.library.run(port_path(1) + "Beacon",
                                {{"BeaconState", "Enabled"}, {"BeaconDuration", "1"}, {"StatusDuration", "1"}}),
              ok());

    bench.library.restart();
    backend_client_exit(1);
    EXPECT_TRUE(bench.ports.at(1).beacon);
    EXPECT_EQ(bench.loops.of(0).mode, loopback_phy);

    backend_client_exit(0);
    EXPECT_FALSE(bench.ports.at(1).beacon);
    for (const uint8_t port : {0, 2, 3})
        EXPECT_EQ(bench.loops.of(port).mode, loopback_none) << +port;
}

TEST_P(Diagnostics, TheDmaTestCountsWhatComesBackChanged)
{
    Bench bench{board(GetParam()).nic_only()};
    if (GetParam() == ChipKind::korrin) {
        EXPECT_EQ(bench.dma_test(), failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN));
        return;
    }

    constexpr size_t last_byte_received = 4112 + 95;
    const Opcode dma = op::low_level::host_ddr_dma;
    bench.firmware.inject(
        {.opcode = dma, .times = 2, .tamper = [](sim::Command& answer) { answer.payload[last_byte_received] ^= 1; }});
    bench.firmware.inject({.opcode = dma, .delay = 500ms});
    EXPECT_EQ(bench.dma_test(), ok());
    EXPECT_EQ(bench.counters(), "500 400 100 0 2 2 8");

    const sim::Bytes sent = bench.firmware.received(dma).front().payload;
    EXPECT_EQ(sim::Bytes(sent.begin(), sent.begin() + 26),
              (sim::Bytes{2, 1, 0, 0, 0, 0, 0, 0, 96, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 2, 1}));

    bench.firmware.inject({.opcode = dma, .skip = 4, .status = sim::illegal_field});
    EXPECT_EQ(bench.dma_test(), failure(KOVA_STATUS_DDR_DMA_TEST));
    EXPECT_EQ(bench.counters(), "0 0 0 0 0 0 0");
}

TEST(PhyTests, FindTheFaultyPair)
{
    constexpr uint32_t pair_ok = 0, pair_open = 2;
    Bench bench{board(ChipKind::orvale).iscsi_only()};
    bench.firmware.topic<sim::BaseT>().fit(1).pairs = {
        {{pair_ok, 4}, {pair_ok_without_length, 5}, {pair_open, 2}, {pair_ok_without_length, 5}}};
    const std::string phy = port_path(1) + "BaseT10G/";

    ASSERT_EQ(bench.library.set(phy + "NVPValue", "36"), ok());
    EXPECT_EQ(bench.library.run(phy + "RunTDR"), ok());
    EXPECT_EQ(bench.values(phy, {"PairAResult", "PairBResult", "PairCResult", "PairDResult", "NVPUsed"}), "0 1 2 1 36");
    EXPECT_EQ(bench.values(phy, {"PairALengthEstimation", "PairBLengthEstimation", "PairCLengthEstimation"}),
              "20 0 10");

    const auto self_test = [&](const char* type) {
        EXPECT_EQ(bench.library.run(phy + "SelfTest",
                                    {{"TestType", type}, {"SourceCable", "PairB"}, {"TargetCable", "PairC"}}),
                  ok());
        return bench.library.get(phy + "SelfTestResult");
    };
    EXPECT_EQ(self_test("CrossTalk"), "4");
    EXPECT_EQ(self_test("Noise"), "0");
    EXPECT_EQ(bench.firmware.received(op::phy_diagnostics::run_self_test).back().payload,
              (sim::Bytes{1, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_EQ(bench.library.run(phy + "SelfTest", {{"TestType", "CrossTalk"}, {"SourceCable", "PairA"}}),
              failure(KOVA_STATUS_TGTCABLE_NEED));
    EXPECT_EQ(bench.library.run(port_path(0) + "BaseT10G/RunTDR"), failure(KOVA_STATUS_RUN_TDR_TEST_FAILED));
}

TEST(TransceiverDump, ShowsThePageInFourLines)
{
    Bench bench{board(ChipKind::korrin).nic_only()};
    const auto dump = [&](int port, const char* page) {
        return bench.library.run(port_path(port) + "DumpTransceiverData", {{"WireAddress", page}});
    };

    const Result identity = dump(1, "a0");
    EXPECT_EQ(identity, ok(KOVA_STATUS_DUMP_TRANS_RECV_DATA));
    EXPECT_THAT(identity.message, StartsWith("10000003 00000000 "));
    EXPECT_EQ(identity.message.size(), 579);
    EXPECT_EQ(identity.message.find('\n'), 16 * 9);
    EXPECT_THAT(dump(1, "A2").message, StartsWith("0000004e "));

    bench.ports.at(1).transceiver_pages.clear();
    EXPECT_EQ(dump(1, "A0"), failure(KOVA_STATUS_DUMP_DATA));
    bench.firmware.fail(op::common::read_transceiver, sim::not_supported);
    EXPECT_EQ(dump(0, "A0"), failure(KOVA_STATUS_DUMPDATA_NOT_SUPPORTED));
}

TEST_P(Diagnostics, ConfigurationSpaceIsDumpedInBytes)
{
    Bench bench{board(GetParam())};
    const std::string nic = "Tidewell0/NICPhysicalHBA1/PCI/DumpNICPCIConfigRegion";
    const std::string iscsi = "Tidewell0/iSCSIPhysicalHBA1/PCI/DumpiSCSIPCIConfigRegion";
    const auto dump = [&](const std::string& command, const char* offset, const char* count) {
        return bench.library.run(command, {{"RegisterOffset", offset}, {"Count", count}});
    };
    const auto id_text = [](uint16_t id) {
        char text[sizeof "00 00 "];
        snprintf(text, sizeof text, "%02x %02x ", id & 0xFF, id >> 8);
        return std::string(text);
    };

    EXPECT_EQ(dump(nic, "2", "2").message, id_text(bench.firmware.board().nic_device_id));
    EXPECT_EQ(dump(iscsi, "0x2", "2").message, id_text(bench.firmware.board().iscsi_device_id));
    const Result longest = dump(nic, "0", "64");
    EXPECT_EQ(longest, ok(KOVA_STATUS_DUMP_PCI_DATA));
    EXPECT_EQ(longest.message.size(), 64 * 3 + 3);
    EXPECT_EQ(dump(iscsi, "250", "64").message.size(), 6 * 3) << "the space ends there";

    bench.firmware.fail(op::common::read_pci_config, sim::illegal_field);
    EXPECT_EQ(dump(iscsi, "0", "4"), failure(KOVA_STATUS_CANNOT_READ_PCI_DATA));
}

} // namespace
