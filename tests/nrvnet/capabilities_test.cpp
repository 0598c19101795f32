// What an uplink offers the platform, and the settings that reach the firmware through it.
#include "sim/firmware/objects.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"
#include "sim/firmware/queues.h"
#include "sim/firmware/seeprom.h"
#include "sim/firmware/statistics.h"
#include "tests/support/nic.h"

using namespace frames;
using namespace std::chrono_literals;

namespace {

sim::Port& port_of(Nic& nic)
{
    return nic.topic<sim::Ports>().at(0);
}

// The status is that of the call alone. Running the clock until idle lets the work it set off
// finish, so that callers can look at the link and the firmware straight away.
vmk_Status set_link(Nic& nic, vmk_LinkSpeed speed, vmk_LinkDuplex duplex = VMK_LINK_DUPLEX_FULL,
                    vmk_LinkState state = VMK_LINK_STATE_UP)
{
    const vmk_LinkStatus link{state, speed, duplex};
    const vmk_Status status = nic.uplink().call(&vmk_UplinkLinkStatusOps::linkStatusSet, &link);
    nic.clock().run_until_idle();
    return status;
}

TEST(Registration, OffersTheCapabilitiesInOrderAndAnswersForEachCode)
{
    Nic nic{ChipKind::orvale};
    const std::vector<vmk_UplinkCap> offered = nic.uplink().capabilities();
    EXPECT_EQ(std::vector<int>(offered.begin(), offered.end()),
              (std::vector{1, 3, 4, 9, 5, 10, 8, 7, 17, 21, 14, 15, 19, 20, 25, 12, 30, 33, 36, 35, 37, 34, 27}));

    std::vector<int> cannot_enable, cannot_disable;
    // The codes run past both ends of what is offered, to cover unknown ones too.
    for (int code = 0; code <= 40; ++code) {
        if (nic.uplink().call(&vmk_UplinkOps::uplinkCapEnable, vmk_UplinkCap(code)) != VMK_OK)
            cannot_enable.push_back(code);
        if (nic.uplink().call(&vmk_UplinkOps::uplinkCapDisable, vmk_UplinkCap(code)) != VMK_OK)
            cannot_disable.push_back(code);
    }
    // These are exactly the codes that are missing from the offered list above.
    EXPECT_EQ(cannot_enable, (std::vector{0, 2, 6, 11, 13, 16, 18, 22, 23, 24, 26, 28, 29, 31, 32, 38, 39, 40}));
    // Disabling follows another rule: codes that are not offered, such as 2, are accepted apart
    // from 0 and 40, while offered ones such as 7 and 14 cannot be switched off.
    EXPECT_EQ(cannot_disable, (std::vector{0, 7, 14, 15, 17, 19, 20, 21, 25, 30, 33, 34, 35, 36, 37, 40}));
}

TEST(Registration, GoesOnAfterAFailureAndKeepsQuietAboutWhatTheHostForbids)
{
    // The callback changes the host's settings on the cold Nic, because capabilities are
    // registered while the driver starts.
    Nic nic{ChipKind::orvale, {"msix=0"}, [](Nic& cold) {
                cold.kernel().settings().disabled_capabilities = {VMK_UPLINK_CAP_IPV6_TSO, VMK_UPLINK_CAP_PHY_ADDRESS};
            }};
    // Two capabilities are forbidden but only one message appears, the one for the Phy Address.
    // EEPROM is still registered, so a refusal does not end the registration.
    EXPECT_EQ(nic.log().count("cap register failed"), 1u);
    EXPECT_TRUE(nic.log().contains("Phy Address cap register failed  with error 0xbad0030"));
    EXPECT_FALSE(nic.uplink().has(VMK_UPLINK_CAP_MULTI_QUEUE));
    EXPECT_TRUE(nic.uplink().has(VMK_UPLINK_CAP_EEPROM));
}

TEST(Phy, DecidesModesCableAndTransceiver)
{
    constexpr uint16_t all = 0x3F;
    // The first two rows differ only in the module byte, which alone changes media and cable.
    // Automatic speeds add 100 and the mode 0. The unknown interface 77 falls back to 1000 and
    // 10000, although its PHY names 10G only.
    const struct {
        sim::Phy phy;
        std::vector<uint32_t> speeds;
        uint32_t media, cable, transceiver;
        uint8_t module = 0; // the transceiver's type byte
    } cases[] = {
        {{}, {1000, 10000}, 9, 8, 2, 0x10},
        {{}, {1000, 10000}, 0, 32, 2, 0x04},
        {{.interface = phy_interface_base_t_10g, .auto_speeds = all}, {1000, 10000, 100, 0}, 2, 1, 2},
        {{.interface = phy_interface_kr4, .fixed_speeds = phy_speed_10g | phy_speed_40g}, {10000, 40000}, 17, 0, 1},
        {{.interface = 77, .fixed_speeds = phy_speed_10g}, {1000, 10000}, 0, 0, 2},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.phy.interface);
        // The port must have its PHY and module before the driver starts, since the modes are read
        // below without any further event.
        Nic nic{ChipKind::orvale, Nic::without_rss, [&](Nic& cold) {
                    port_of(cold).phy = row.phy;
                    port_of(cold).transceiver_pages.at(transceiver_page_identity)[8] = row.module;
                    // A PHY with automatic speeds also has to report the automatic speed code, or
                    // the simulated port would contradict itself.
                    port_of(cold).speed_code = row.phy.auto_speeds ? port_speed_auto : port_speed_10g;
                }};
        std::vector<uint32_t> speeds;
        for (const vmk_UplinkSupportedMode& mode : nic.uplink().shared().modes) {
            speeds.push_back(mode.speed);
            EXPECT_EQ(mode.media, row.media);
        }
        EXPECT_EQ(speeds, row.speeds);
        vmk_UplinkCableType cable;
        vmk_UplinkTransceiverType transceiver;
        nic.uplink().call(&vmk_UplinkCableTypeOps::getCableType, &cable);
        nic.uplink().call(&vmk_UplinkTransceiverTypeOps::getTransceiverType, &transceiver);
        EXPECT_EQ(cable, row.cable);
        EXPECT_EQ(transceiver, row.transceiver);
    }
}

SUITE_ON_EVERY_CHIP(Capabilities);

TEST_P(Capabilities, PauseReachesTheFirmwareAndOutlastsAQuiesce)
{
    Nic nic{GetParam()};
    EXPECT_TRUE(port_of(nic).tx_pause && port_of(nic).rx_pause);
    // Members that are not named are zero, so this asks for transmit pause to be off, where both
    // directions were on at the start.
    vmk_UplinkPauseParams wanted{.autoNegotiate = 1, .rxPauseEnabled = 1}, seen;
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsSet, &wanted), VMK_NOT_SUPPORTED); // on SFP+
    wanted.autoNegotiate = 0;
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsSet, &wanted), VMK_OK);
    EXPECT_TRUE(!port_of(nic).tx_pause && port_of(nic).rx_pause);

    // Stopping and starting I/O must not bring back the initial setting, in which both directions
    // are on.
    nic.uplink().quiesce_io();
    nic.uplink().start_io();
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsGet, &seen), VMK_OK);
    EXPECT_TRUE(!seen.autoNegotiate && !seen.txPauseEnabled && seen.rxPauseEnabled);

    // The values are the ones already accepted, so this failure can come only from the firmware's
    // answer.
    nic.firmware().fail(op::common::set_flow_control, sim::failed(FW_DETAIL_NONE));
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkPauseParamsOps::pauseParamsSet, &wanted), VMK_FAILURE);
}

TEST_P(Capabilities, SpeedReachesTheFirmwareWhereItCanBeSet)
{
    Nic nic{GetParam()};
    nic.topic<sim::Ports>().report_link(0); // from which a Tidewell 2 learns its one mode
    nic.clock().run_until_idle();
    // 10000 is the speed the link already has. The call succeeds without a command, just as the
    // three refusals after it are decided without asking the firmware.
    EXPECT_EQ(set_link(nic, 10000), VMK_OK);
    EXPECT_EQ(set_link(nic, 40000), VMK_NOT_SUPPORTED);
    EXPECT_EQ(set_link(nic, 1000, VMK_LINK_DUPLEX_HALF), VMK_NOT_SUPPORTED);
    EXPECT_EQ(set_link(nic, 0, VMK_LINK_DUPLEX_AUTO), VMK_NOT_SUPPORTED);
    EXPECT_TRUE(nic.firmware().received(op::common::set_link_speed).empty());
    if (GetParam() == ChipKind::tidewell2) {
        EXPECT_EQ(set_link(nic, 1000), VMK_NOT_SUPPORTED);
        return;
    }

    // The injected failure applies to one command: the first attempt is reported as not supported,
    // and the same request then goes through.
    nic.firmware().fail(op::common::set_link_speed, sim::failed(FW_DETAIL_INSUFFICIENT_PRIVILEGE));
    EXPECT_EQ(set_link(nic, 1000), VMK_NOT_SUPPORTED);
    EXPECT_EQ(set_link(nic, 1000), VMK_OK);
    EXPECT_EQ(port_of(nic).speed_code, 2);
    EXPECT_EQ(nic.uplink().link().speed, 1000u);

    // Automatic speed was refused above with the default PHY. With one that offers automatic
    // speeds, the same request is accepted and sets speed code 0.
    port_of(nic).phy = {.interface = phy_interface_base_t_10g, .auto_speeds = phy_speed_10g};
    EXPECT_EQ(set_link(nic, 0, VMK_LINK_DUPLEX_AUTO), VMK_OK);
    EXPECT_EQ(port_of(nic).speed_code, 0);
}

TEST(LinkSetting, DownQuiescesAndUpStartsAgain)
{
    Nic nic{ChipKind::orvale};
    EXPECT_EQ(set_link(nic, 0, VMK_LINK_DUPLEX_FULL, VMK_LINK_STATE_DOWN), VMK_OK);
    EXPECT_EQ(nic.uplink().link().state, VMK_LINK_STATE_DOWN);
    // Taking the link down a second time is told apart from the first, since I/O is already
    // stopped.
    EXPECT_EQ(set_link(nic, 0, VMK_LINK_DUPLEX_FULL, VMK_LINK_STATE_DOWN), VMK_IS_DISABLED);
    EXPECT_EQ(set_link(nic, 1000), VMK_OK);
    EXPECT_TRUE(carries_traffic(nic));
    EXPECT_EQ(nic.uplink().link().speed, 10000u); // the call that starts I/O sets no speed
}

TEST_P(Capabilities, VxlanPortReachesOrvalesFirmware)
{
    Nic nic{GetParam()};
    constexpr uint16_t port = 4789;
    const bool offered = GetParam() == ChipKind::orvale;
    // The port is passed in network byte order, so 4789, which is 0x12B5, goes in as 0xB512; the
    // simulated firmware reports it in host order.
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkEncapOffloadOps::vxlanPortUpdate, __builtin_bswap16(port)),
              offered ? VMK_OK : VMK_NOT_SUPPORTED);
    EXPECT_EQ(nic.topic<sim::Profiles>().vxlan_udp_port(0), offered ? port : 0);
    // The frame arrives on each chip; only the mark for a verified inner checksum depends on the
    // firmware knowing the port.
    EXPECT_EQ(nic.receive(vxlan_frame(station(1), 5, ip_frame(), port)).at(0).encap_checksum_verified, offered);
}

TEST_P(Capabilities, EepromIsTheSeepromOrKorrinsProductData)
{
    Nic nic{GetParam()};
    // Korrin's bytes come from an object in the firmware's store, those of the other chips from
    // the SEEPROM image.
    const bool korrin = GetParam() == ChipKind::korrin;
    const sim::Bytes image =
        korrin ? nic.topic<sim::Objects>().contents.at(sim::Objects::vpd_name) : nic.topic<sim::Seeprom>().image;
    uint32_t length = 0;
    nic.uplink().call(&vmk_UplinkEEPROMOps::eepromLenGet, &length);
    ASSERT_EQ(length, image.size());

    sim::Bytes tail(16);
    // The last 16 bytes show that the offset is honoured and that a read may end exactly at the
    // length.
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkEEPROMOps::eepromDump, tail.data(), 16, length - 16), VMK_OK);
    EXPECT_EQ(tail, sim::Bytes(image.end() - 16, image.end()));
    if (!korrin) {
        // Sixteen bytes from four before the end would run twelve bytes past it, and the whole
        // read is refused.
        EXPECT_EQ(nic.uplink().call(&vmk_UplinkEEPROMOps::eepromDump, tail.data(), 16, length - 4), VMK_FAILURE);
    }
}

TEST(Coalescing, FixedDelayIsClampedAndReachesEveryEventQueue)
{
    Nic nic{ChipKind::orvale};
    // The transmit delay lies far above the limit of 128 microseconds and the receive delay below
    // it. Both read back as 128, so the smaller wish does not survive.
    vmk_UplinkCoalesceParams params{.rxUsecs = 5, .txUsecs = 1000};
    EXPECT_EQ(nic.uplink().call(&vmk_UplinkCoalesceParamsOps::setParams, &params), VMK_OK);
    // The test lets a second pass before it looks at the event queues, as the setting need not be
    // there when the call returns.
    nic.clock().advance(1s);
    // The delay is scaled in integers: 128 * 65 / 100 is 83.2 and becomes 83.
    for (const auto& [id, queue] : nic.topic<sim::Queues>().of(0).event)
        EXPECT_EQ(queue.delay_multiplier, 128u * 65 / 100);
    // The shared queue data keeps the 1000 that was asked for, while getParams reports the clamped
    // value.
    EXPECT_EQ(nic.uplink().shared().queues.back().coalesceParams.txUsecs, 1000u);
    nic.uplink().call(&vmk_UplinkCoalesceParamsOps::getParams, &params);
    EXPECT_TRUE(params.rxUsecs == 128 && params.txUsecs == 128 && !params.useAdaptiveRx);
}

TEST_P(Capabilities, StandardStatisticsJoinTheRingsAndTheFirmwaresCounters)
{
    Nic nic{GetParam()};
    nic.send({.bytes = raw_frame(200)});
    nic.receive(raw_frame(100));
    nic.receive(raw_frame(70, multicast));
    // counter() returns a reference, so the simulated firmware's value is set directly.
    nic.topic<sim::Statistics>().counter(0, NicCounter::rx_crc_errors) = 3;
    nic.topic<sim::Statistics>().counter(0, NicCounter::rx_frame_too_long) = 40;
    nic.clock().advance(1s);

    const vmk_UplinkStats stats = nic.uplink().stats();
    // The multicast frame counts among all received packets as well: 100 + 70 bytes in two
    // packets.
    EXPECT_EQ(std::tuple(stats.txPkts, stats.txBytes, stats.rxPkts, stats.rxBytes, stats.rxMulticastPkts),
              std::tuple(1, 200, 2, 170, 1));
    // The total of errors is the sum of the two kinds, 3 + 40.
    EXPECT_EQ(std::tuple(stats.rxErrors, stats.rxCRCErrors, stats.rxLengthErrors), std::tuple(43, 3, 40));
}

TEST(Settings, AreKeptOrRefused)
{
    Nic nic{ChipKind::orvale};
    kernel::Uplink& uplink = nic.uplink();

    uint32_t mask = 0;
    EXPECT_EQ(uplink.call(&vmk_UplinkMessageLevelOps::setMessageLevel, 0x40), VMK_OK);
    EXPECT_EQ(uplink.call(&vmk_UplinkMessageLevelOps::getMessageLevel, &mask), VMK_OK);
    EXPECT_EQ(mask, 0x40u);

    // The refused request must leave nothing behind. The same structure is then filled by the
    // getter, which reports 0x20 and not the 0x22 that was asked for.
    vmk_UplinkWolState wol{.enabled = 0x22};
    EXPECT_EQ(uplink.call(&vmk_UplinkWOLOps::setWOLState, &wol), VMK_NOT_SUPPORTED);
    EXPECT_EQ(uplink.call(&vmk_UplinkWOLOps::getWOLState, &wol), VMK_OK);
    EXPECT_EQ(std::tuple(wol.supported, wol.enabled), std::tuple(0x20, 0x20));

    vmk_UplinkRingParams rings{};
    EXPECT_EQ(uplink.call(&vmk_UplinkRingParamsOps::ringParamsGet, &rings), VMK_OK);
    EXPECT_EQ(std::tuple(rings.rxPending, rings.txPending), std::tuple(1024, 2048));

    // The count at the end is to cover only the five refusals that follow.
    nic.log().clear();
    // The braced list makes all five calls, in order, before the loop body first runs. The ring
    // parameters are refused even though they are the current ones.
    for (const vmk_Status status : {uplink.call(&vmk_UplinkRingParamsOps::ringParamsSet, &rings),
                                    uplink.call(&vmk_UplinkCableTypeOps::setCableType, {}),
                                    uplink.call(&vmk_UplinkTransceiverTypeOps::setTransceiverType, {}),
                                    uplink.call(&vmk_UplinkPhyAddressOps::setPhyAddress, 1),
                                    uplink.call(&vmk_UplinkEEPROMOps::eepromSet, &mask, sizeof mask, 0)})
        EXPECT_EQ(status, VMK_NOT_SUPPORTED);
    EXPECT_EQ(nic.log().count(" is not supported"), 5u);
}

} // namespace
