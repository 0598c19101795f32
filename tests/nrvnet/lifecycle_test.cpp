// The module's load and unload, and a function's way from attach to detach.
#include "sim/chip/chip.h"
#include "sim/firmware/driver_sessions.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/mac_addresses.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/queues.h"
#include "tests/support/bring_up.h"
#include "tests/support/nic_management.h"

namespace {

using namespace std::chrono_literals;

SUITE_ON_EVERY_CHIP(Lifecycle);

// Builds "RSS=0,0,0" from ("RSS", 3, "0"). The first value is written before the loop, so entries
// must be at least 1; 0 would wrap around in the decrement.
std::string array_parameter(const std::string& name, unsigned entries, const std::string& value)
{
    std::string text = name + "=" + value;
    while (--entries > 0)
        text += "," + value;
    return text;
}

// The address has to be planted before the start, because the driver asks for it during bring-up.
// Finding it in the uplink's shared data shows that the answer came back intact, and the command
// must have used the mailbox channel, exactly once.
TEST_P(Lifecycle, MailboxCommandCrossesRegistersAndDmaAndIsAnswered)
{
    ColdHost host{single_function(GetParam())};
    const sim::Mac mac{0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
    host.topic<sim::MacAddresses>().permanent(0) = mac;
    ASSERT_EQ(host.start(), VMK_OK);

    // Tidewell chips are asked for the address with a different command than the others.
    const auto queries = host.firmware().received(host.firmware().board().is_tidewell() ? op::common::query_mac
                                                                                        : op::common::get_mac_list);
    ASSERT_EQ(queries.size(), 1U);
    EXPECT_EQ(queries[0].channel, sim::Channel::mailbox);
    EXPECT_EQ(sim::mac_of(host.uplink().shared().data.hwMacAddr), mac);
}

TEST_P(Lifecycle, FunctionsComeUpAndLeaveNothingOnHostOrAdapter)
{
    ColdHost host{board(GetParam())};
    // The second round starts the driver on hardware that it has already used and left, so state
    // that the unload failed to reset would show up here.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(host.start(), VMK_OK) << host.log().text();
        for (const uint8_t nic : {0, 1}) {
            EXPECT_TRUE(carries_traffic(host, nic));
            const vmk_UplinkDriverInfo info = host.uplink(nic).shared().data.driverInfo;
            EXPECT_STREQ(info.version.string, "11.4.1179.0");
            EXPECT_EQ(info.firmwareVersion.string, host.firmware().board().firmware_version);
        }

        // After the unload, both sides are checked: the kernel's resources for leaks, and the
        // firmware's queues, interfaces and session for each function.
        ASSERT_EQ(host.stop_driver(), VMK_OK);
        EXPECT_EQ(host.kernel().leaks(), "");
        for (const uint8_t nic : {0, 1}) {
            EXPECT_TRUE(host.topic<sim::Queues>().of(nic).empty());
            EXPECT_TRUE(host.topic<sim::Interfaces>().of(nic).interfaces.empty());
            EXPECT_FALSE(host.topic<sim::DriverSessions>().of(nic).open);
        }
    }
    EXPECT_TRUE(host.firmware().unknown_commands().empty());
    EXPECT_FALSE(host.log().contains("failed:status")) << host.log().text();
}

// Orvale goes without VFs, which would keep it from setting VXLAN offload up.
TEST_P(Lifecycle, NothingIsLeftWhicheverStepOfTheBringUpFails)
{
    ColdHost host{single_function(GetParam()).with_vfs(GetParam() == ChipKind::orvale ? 0 : 4)};
    host.kernel().settings().max_queues = 2;

    // The array has one entry per possible function, so the value applies wherever the device
    // sits.
    const std::string two_vfs = array_parameter("max_vfs", ColdHost::max_functions, "2");
    // The lower bound on the count keeps the sweep from passing after having tried only a few
    // steps.
    EXPECT_GT(host.sweep(
                  {two_vfs}, [] {}, [&] { host.device().bring_up(); }),
              100U);
    // After all the failed attempts, the same host must still come up normally.
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(carries_traffic(host));
}

TEST_P(Lifecycle, WorksWith32BitDma)
{
    ColdHost host{single_function(GetParam())};
    host.device().limits.dma_bits = 32;
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(carries_traffic(host));
}

// Without offered capabilities the driver logs the missing mode and carries on, so this is not an
// attach failure.
TEST(Attach, CarriesTrafficOnFirmwareWithoutTheAdvancedMode)
{
    ColdHost host{single_function(ChipKind::tidewell3)};
    host.topic<sim::DriverSessions>().offered_capabilities = 0;
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(host.log().contains("adapter not in advanced mode"));
    EXPECT_TRUE(carries_traffic(host));
}

// Each row spoils one step before the start and names the status, the log line and the simulated
// time that result. A row without a time gets zero seconds, so such a failure has to be reported
// within the first second. A stuck POST stage takes the full 40 s, for example, while a stage with
// the error flag ends the wait at once and is logged without the flag, as 0x12.
TEST(Attach, FailsWithTheStatusOfItsStep)
{
    const struct {
        ChipKind chip;
        std::function<void(ColdHost&)> spoil;
        vmk_Status status;
        const char* line;
        std::chrono::seconds takes;
    } cases[] = {
        {ChipKind::orvale, [](ColdHost& host) { host.chip().function(0).faults.post_stage = 0x8000; }, VMK_FAILURE,
         "POST timeout; stage=0x8000", 40s},
        {ChipKind::tidewell3,
         [](ColdHost& host) { host.chip().function(0).faults.post_stage = csr::post_error | 0x12; }, VMK_FAILURE,
         "POST error; stage=0x12"},
        {ChipKind::korrin,
         [](ColdHost& host) { host.chip().function(0).raise_port_error(1, 2, /*reset_needed=*/false); }, VMK_FAILURE,
         "Korrin Adapter in non recoverable error"},
        {ChipKind::korrin,
         [](ColdHost& host) {
             // The same port error is recovered from by a reset in the next test; here it outlasts
             // the reset, so the attach has to fail.
             host.chip().function(0).faults.port_error_survives_reset = true;
             host.chip().function(0).raise_port_error();
         },
         VMK_FAILURE, "Korrin Adapter in non recoverable error"},
        {ChipKind::korrin, [](ColdHost& host) { host.chip().function(0).faults.port_never_ready = true; }, VMK_TIMEOUT,
         "Korrin Adapter in non recoverable error", 30s},
        {ChipKind::tidewell2, [](ColdHost& host) { host.topic<sim::MacAddresses>().permanent(0)[0] |= 1; },
         -VMK_INVALID_ADDRESS, "Perm mac is invalid"},
        {ChipKind::orvale, [](ColdHost& host) { host.topic<sim::MacAddresses>().permanent(0) = {}; },
         -VMK_INVALID_ADDRESS, "Perm mac is invalid"},
        {ChipKind::orvale, [](ColdHost& host) { host.faults().fail("vmk_DMAEngineCreate", 1, 2, VMK_NOT_SUPPORTED); },
         VMK_NOT_SUPPORTED, "[0000:3b:00.0] DMA Engine create failed"},
        {ChipKind::orvale, [](ColdHost& host) { host.faults().fail("vmk_PCIAllocIntrCookie", 1, 3, VMK_NO_RESOURCES); },
         VMK_NO_RESOURCES, "Error in allocing Interrupt vectors 0xbad0015"},
        {ChipKind::tidewell3, [](ColdHost& host) { host.faults().fail("vmk_PCIReadConfig", 3, 1, VMK_IO_ERROR); },
         VMK_IO_ERROR, "at offset 172"},
        {ChipKind::tidewell3,
         [](ColdHost& host) { host.faults().fail("vmk_DeviceSetAttachedDriverData", 1, 1, VMK_BUSY); }, VMK_BUSY,
         "Unable to set attached driver data for device"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.line);
        sim::Board plugged = single_function(row.chip);
        // The bus number shows up in the device address that one of the expected lines contains,
        // 0000:3b:00.0.
        plugged.bus = 0x3b;
        ColdHost host{plugged};
        row.spoil(host);

        const kernel::Duration before = host.clock().now();
        EXPECT_EQ(host.start(), row.status);
        // Rounding down to whole seconds ignores the short delays that a start takes anyway.
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(host.clock().now() - before), row.takes);
        EXPECT_TRUE(host.log().contains(row.line)) << host.log().text();
        // A failed start must not leave queues behind in the firmware.
        EXPECT_TRUE(host.topic<sim::Queues>().of(0).empty());
    }
}

// Unlike the port errors in the table above, this one asks for a reset and clears with it, so the
// attach succeeds.
TEST(Attach, ResetsAKorrinPortThatAsksForIt)
{
    ColdHost host{single_function(ChipKind::korrin)};
    host.chip().function(0).raise_port_error();
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_TRUE(carries_traffic(host));
}

// The port's PHY must be set to base-T before the first start. The restart without the parameter
// expects the canceller off again, which on the chips that had it on shows that the setting does
// not outlive the driver's run.
TEST_P(Lifecycle, EmiCancellerOfABaseTPhyFollowsItsParameterExceptOnKorrin)
{
    ColdHost host{single_function(GetParam())};
    sim::Port& port = host.topic<sim::Ports>().at(0);
    port.phy = {.type = sim::Phy::type_base_t, .interface = phy_interface_base_t_10g};

    ASSERT_EQ(host.start({"emi_canceller=1"}), VMK_OK);
    EXPECT_EQ(port.emi_canceller, GetParam() != ChipKind::korrin);
    ASSERT_EQ(host.stop_driver(), VMK_OK);
    ASSERT_EQ(host.start(), VMK_OK);
    EXPECT_FALSE(port.emi_canceller);
}

// Whatever happens to the offload, the attach succeeds and traffic flows. The log line and the
// reported state are separate checks: with msix=0 the setup is logged as successful while the
// offload is reported as false, and a refused interface filter leaves it reported as true.
TEST(Attach, GoesOnWithWhateverIsLeftOfVxlanOffload)
{
    const struct {
        std::string parameter;
        std::optional<Opcode> refused;
        const char* line;
        std::string offload;
    } cases[] = {
        {"max_vfs=1", {}, "vxlan offload cannot be enabled on SR-IOVenabled adapter", "false"},
        {"msix=0", {}, "vxlan setup successful", "false"},
        {"msix=1", op::common::set_profile_config, "vxlanSetup Failed, vxlan offload may not work", "false"},
        {"msix=1", op::common::manage_interface_filters, "Unable to create tunnelRx_If status: 0x1,", "true"},
    };
    for (const auto& [parameter, refused, line, offload] : cases) {
        SCOPED_TRACE(line);
        // The max_vfs row needs a board that has a VF to enable; the others get none, since VFs
        // would rule out the offload.
        ColdHost host{single_function(ChipKind::orvale).with_vfs(parameter.starts_with("max_vfs") ? 1 : 0)};
        if (refused)
            host.firmware().fail(*refused, sim::failed(FW_DETAIL_NONE));
        ASSERT_EQ(host.start({parameter}), VMK_OK);
        EXPECT_TRUE(host.log().contains(line)) << host.log().text();
        EXPECT_TRUE(carries_traffic(host));

        NicManagement management{host};
        // The request has to state the size of the whole structure before the call, because the
        // default length is not meant for this reply.
        management.request.length = sizeof(nrvnet_mgmtStatsText);
        const std::string text = management.get<nrvnet_mgmtStatsText>(NRVNET_CB_GET_PRIV_STATS).text;
        EXPECT_NE(text.find("vxlan_offload: " + offload), std::string::npos);
    }
}

// The uplink is quiesced before the device, and resumed in the reverse order. Wake-on-LAN uses the
// permanent MAC address, and arming it goes together with enabling PME on the device; starting has
// to undo both.
TEST_P(Lifecycle, QuiesceArmsWakeOnLanAndStartDisarmsIt)
{
    ColdHost host{single_function(GetParam())};
    ASSERT_EQ(host.start(), VMK_OK);
    // Held by reference, so the later checks see the session's current state and not a copy from
    // before the quiesce.
    const std::optional<sim::Mac>& armed = host.topic<sim::DriverSessions>().of(0).wake_on_lan;

    ASSERT_EQ(host.uplink().quiesce_io(), VMK_OK);
    host.device().quiesce();
    EXPECT_EQ(armed, host.topic<sim::MacAddresses>().permanent(0));
    EXPECT_TRUE(host.device().pme_enabled());

    host.device().start();
    EXPECT_EQ(armed, std::nullopt);
    EXPECT_FALSE(host.device().pme_enabled());
    ASSERT_EQ(host.uplink().start_io(), VMK_OK);
    EXPECT_TRUE(carries_traffic(host));
}

// Round n makes the n-th acquisition of the load fail. The loop ends with the first load that does
// not fail, when n has passed the last acquisition. The leak check at the top of a round covers
// the load of the round before.
TEST(Module, NothingIsLeftWhicheverStepOfTheLoadFails)
{
    ColdHost host{single_function(ChipKind::orvale)};
    unsigned n = 0;
    do {
        ASSERT_EQ(host.kernel().leaks(), "") << "fault " << n << "\n" << host.log().text();
        host.faults().clear();
        host.faults().fail_acquisition(++n);
    } while (host.kernel().load(module_path()) == VMK_FAILURE);

    // If a fault had fired in the final round, the load would have succeeded despite a failed
    // step.
    EXPECT_EQ(host.faults().fired(), "") << "a failed step did not fail the load";
    // The final n is one more than the number of failing loads, so at least 7 steps must have been
    // tried.
    EXPECT_GT(n, 7U);
}

// One entry above the limit has to fail the load for each of the three arrays, with nothing left
// allocated. The expected log text is matched exactly as the module writes it.
TEST(Module, RefusesParameterArraysOfMoreThan128Entries)
{
    ColdHost host{single_function(ChipKind::orvale)};
    for (const auto& [name, creates] : {std::pair{"max_vfs", "VFs"}, std::pair{"RSS", "RSS queues"},
                                        std::pair{"DRSS", "RSS queuesfor default queue"}}) {
        EXPECT_EQ(host.kernel().load(module_path(), {array_parameter(name, 129, "0")}), VMK_FAILURE);
        EXPECT_TRUE(host.log().contains(std::string("Exceeding max PF limit while creating ") + creates +
                                        ". Allowed is 128\n"));
        EXPECT_EQ(host.kernel().leaks(), "");
    }
}

// The array has the permitted 128 entries, but with seven-digit values its trace outgrows the
// buffer. This shortens only the log: the load succeeds, and the text ends after the complete
// entry 112 instead of in the middle of the next one.
TEST(Module, CutsTheTraceOfALongParameterArrayAtAWholeEntry)
{
    ColdHost host{single_function(ChipKind::orvale)};
    ASSERT_EQ(host.kernel().load(module_path(), {array_parameter("RSS", 128, "1000000")}), VMK_OK);
    EXPECT_TRUE(host.log().contains("Buffer limit exceeded while displaying RSS queue info"));
    EXPECT_TRUE(host.log().contains("num_max_rss=128 rssqs[0]=1000000 rssqs[1]=1000000 "));
    EXPECT_TRUE(host.log().contains(" rssqs[112]=1000000 \n"));
}

} // namespace
