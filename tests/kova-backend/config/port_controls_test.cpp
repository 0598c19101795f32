// A port's state, beacon, throttle and flow control, and the values of its 10GBASE-T PHY.
#include "kova/model.h"
#include "sim/firmware/base_t.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"
#include "tests/support/bring_up.h"
#include "tests/support/library.h"
#include "tests/support/ports.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

sim::Port& port(Host& host, size_t number, size_t adapter = 0)
{
    return host.firmware(adapter).topic<sim::Ports>().at(number);
}

const Parameters beacon_on{{"BeaconState", "Enabled"}, {"BeaconDuration", "5"}, {"StatusDuration", "2"}};
const Parameters beacon_off{{"BeaconState", "Disabled"}};

SUITE_ON_EVERY_CHIP(PortControls);

TEST_P(PortControls, ADisabledPortCarriesNothingUntilItIsEnabledAgain)
{
    Host host{board(GetParam())};
    Library library{host};
    const std::string state = port_path(1) + "PortState";

    EXPECT_EQ(library.set(state, "Disabled"), ok());
    host.clock().advance(2s);
    EXPECT_FALSE(carries_traffic(host, 1));
    EXPECT_TRUE(carries_traffic(host, 0));

    // Nothing has been read in between, so the cached value is still "Enabled".
    EXPECT_EQ(library.set(state, "enabled"), ok());
    host.clock().advance(2s);
    EXPECT_TRUE(carries_traffic(host, 1));

    EXPECT_EQ(library.set(state, "Enabled"), ok());
    EXPECT_EQ(host.firmware().received(op::common::set_port_state).size(), 2);

    host.firmware().fail(op::common::get_port_state, sim::not_supported);
    EXPECT_EQ(library.set(state, "Disabled"), ok()) << "a state that cannot be read is set all the same";
    library.restart();
    EXPECT_EQ(library.get(state), "Disabled");
    EXPECT_EQ(library.get(port_path(1) + "PhysicalLinkStatus"), "Down");

    host.firmware().fail(op::common::set_port_state, sim::illegal_field);
    EXPECT_EQ(library.set(state, "Enabled"), failure(KOVA_STATUS_SET_PORT_STATE));
    host.firmware().fail(op::common::get_port_state, sim::illegal_field);
    EXPECT_EQ(library.read(state), failure(KOVA_STATUS_GET_PORT_STATE));
}

TEST_P(PortControls, TheBeaconIsSwitchedOnAndOff)
{
    Host host{board(GetParam()).with_ports(4).iscsi_only()};
    const Library library{host};
    const std::string beacon = port_path(1) + "Beacon";

    EXPECT_EQ(library.run(beacon, beacon_off), ok(KOVA_STATUS_BEACON_ALREADY_DISABLED));
    EXPECT_EQ(library.run(beacon, {{"BeaconState", "Enabled"}, {"BeaconDuration", "5"}}),
              failure(KOVA_STATUS_MISSING_PARAMETER));
    port(host, 3).has_leds = false;
    EXPECT_EQ(library.get(port_path(3) + "BeaconState"), "Not Supported");
    EXPECT_EQ(library.run(port_path(3) + "Beacon", beacon_on), failure(KOVA_STATUS_BEACON_NOT_SUPPORTED));
    EXPECT_THAT(host.firmware().received(op::common::set_beacon), IsEmpty());

    EXPECT_EQ(library.run(beacon, beacon_on), ok());
    EXPECT_THAT(host.firmware().received(op::common::set_beacon).back().payload, ElementsAre(1, 1, 5, 2));
    EXPECT_EQ(library.get(port_path(1) + "BeaconState"), "Enabled");
    EXPECT_EQ(library.get(port_path(2) + "BeaconState"), "Disabled");
    EXPECT_EQ(library.run(port_path(2) + "Beacon", beacon_on),
              GetParam() == ChipKind::tidewell3 ? failure(KOVA_STATUS_BEACON_OPERATION_ALREADY_ACTIVE) : ok());

    host.firmware().fail(op::common::set_beacon, sim::illegal_field);
    EXPECT_EQ(library.run(beacon, beacon_off), failure(KOVA_STATUS_SET_BEACON_FAILED));
    EXPECT_EQ(library.run(beacon, beacon_off), ok());
    EXPECT_FALSE(port(host, 1).beacon);
}

TEST_P(PortControls, EachChipHasItsOwnThrottleAndFlowControl)
{
    struct Expected {
        Result set_throttle;
        const char* receive_pause;
        Result set_pause;
    };
    const Result no_throttle = failure(KOVA_STATUS_CANNOT_SET_TX_THROTTEL);
    const Result unsupported = failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED);
    const Expected expected = std::map<ChipKind, Expected>{
        {ChipKind::tidewell2, {no_throttle, "N/A", unsupported}},
        {ChipKind::tidewell3, {no_throttle, "Enabled", unsupported}},
        {ChipKind::korrin, {ok(), "N/A", unsupported}},
        {ChipKind::orvale, {unsupported, "Enabled", ok()}},
    }[GetParam()];

    Host host{board(GetParam())};
    const Library library{host};
    EXPECT_EQ(library.get(port_path(1) + "TXThrottle"), "N/A");
    EXPECT_EQ(library.set(port_path(1) + "TXThrottle", "1"), expected.set_throttle);
    EXPECT_EQ(port(host, 1).tx_throttle == tx_throttle_slow, GetParam() == ChipKind::korrin);

    port(host, 1).rx_pause = true;
    EXPECT_EQ(library.get(port_path(1) + "RxFlowControl"), expected.receive_pause);
    EXPECT_EQ(library.set(port_path(1) + "RxFlowControl", "Disabled"), expected.set_pause);
    EXPECT_EQ(!port(host, 1).rx_pause, GetParam() == ChipKind::orvale);
}

TEST(TransmitThrottle, IsSetAndSetBackWithTheFcoePersonality)
{
    Host host{board(ChipKind::tidewell2).iscsi_only()};
    const Library library{host};
    // The simulated host has no FCoE driver, with which it could boot into that personality.
    set_prop_val(&ROOT, "Tidewell0/Personality/CurrentPersonality", "FCoE");
    const std::string throttle = port_path(0) + "TXThrottle";

    EXPECT_EQ(library.set(throttle, "3"), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(library.set(throttle, "1"), ok());
    EXPECT_EQ(port(host, 0).tx_throttle, tx_throttle_slow);
    EXPECT_EQ(library.set(throttle, "2"), ok());
    EXPECT_EQ(library.get(throttle), "2");
    EXPECT_EQ(host.firmware().received(op::common::set_tx_throttle).size(), 2);
}

// The iSCSI adapter becomes Tidewell0, and its rows of the iSCSI table are the other adapter's in the NIC table.
TEST(TwoAdapters, PortSettingsReachOnlyTheAddressedPort)
{
    constexpr size_t nic_only = 0, converged = 1;
    Host host{{board(ChipKind::orvale).nic_only(), board(ChipKind::orvale)}};
    const Library library{host};
    const auto ports_where = [&](auto holds) {
        std::vector<std::pair<size_t, size_t>> found;
        for (const size_t adapter : {nic_only, converged})
            for (const size_t number : {0, 1})
                if (holds(port(host, number, adapter)))
                    found.emplace_back(adapter, number);
        return found;
    };
    for (const size_t adapter : {nic_only, converged})
        for (sim::Port& any : host.firmware(adapter).topic<sim::Ports>().all())
            any.tx_pause = any.rx_pause = false;

    EXPECT_EQ(library.set(port_path(1, 0) + "TxFlowControl", "Enabled"), ok());
    EXPECT_EQ(library.set(port_path(0, 1) + "RxFlowControl", "Enabled"), ok());
    EXPECT_EQ(library.set(port_path(0, 0) + "PortState", "Disabled"), ok());
    EXPECT_EQ(library.run(port_path(1, 1) + "Beacon", beacon_on), ok());
    EXPECT_THAT(ports_where([](sim::Port& any) { return any.tx_pause; }), ElementsAre(std::pair(converged, 1)));
    EXPECT_THAT(ports_where([](sim::Port& any) { return any.rx_pause; }), ElementsAre(std::pair(nic_only, 0)));
    EXPECT_THAT(ports_where([](sim::Port& any) { return !any.enabled; }), ElementsAre(std::pair(converged, 0)));
    EXPECT_THAT(ports_where([](sim::Port& any) { return any.beacon; }), ElementsAre(std::pair(nic_only, 1)));

    constexpr uint8_t phy_thermal = 5;
    host.firmware(converged).topic<sim::Ports>().set_carrier(1, false, phy_thermal);
    host.clock().run_until_idle();
    EXPECT_EQ(library.get(port_path(1, 0) + "BaseT10G/PHYLinkDownReason"), "5");
    EXPECT_EQ(library.get(port_path(1, 1) + "BaseT10G/PHYLinkDownReason"), "0");
}

TEST(TwoAdapters, OneWithoutANicFunctionSendsNoFlowControlToTheOther)
{
    Host host{{board(ChipKind::orvale).iscsi_only(), board(ChipKind::orvale).nic_only()}};
    const Library library{host};
    EXPECT_EQ(library.read(port_path(0) + "TxFlowControl"), failure());
    EXPECT_EQ(library.set(port_path(0) + "TxFlowControl", "Enabled"), failure());
    EXPECT_THAT(host.firmware(1).received(op::common::manage_flow_control), IsEmpty());
}

TEST(FlowControl, KeepsTheOtherDirectionAndIsLockedInDivrMode)
{
    for (const auto& [mc_type, flags] : {std::pair{mc_type_none, 0x08}, {mc_type_divr, 0x0B}}) {
        Host host{board(ChipKind::orvale).nic_only()};
        host.firmware().topic<sim::Profiles>().saved.set_mc_type(mc_type);
        const Library library{host};
        port(host, 1).rx_pause = true;

        EXPECT_EQ(library.set(port_path(1) + "TxFlowControl", "Enabled"), ok());
        EXPECT_THAT(host.firmware().received(op::common::manage_flow_control).back().payload,
                    ElementsAre(0x11, flags, 0, 1));
    }
}

TEST(PortInAGuest, RefusesWhatOnlyTheHostMayDo)
{
    sim::Board guest = board(ChipKind::orvale).nic_only();
    guest.seen_from_guest = true;
    Host host{guest};
    const Library library{host};

    const Result refused = failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM);
    for (const char* name : {"PortState", "BeaconState", "TXThrottle", "Mode", "BaseT10G/NVPValue"})
        EXPECT_EQ(library.read(port_path(0) + name), refused) << name;
    EXPECT_EQ(library.set(port_path(0) + "PortState", "Disabled"), refused);
    EXPECT_EQ(library.run("Tidewell0/Diagnostics/ExitLoopBackMode",
                          {{"SourcePortNumber", "0"}, {"DestinationPortNumber", "0"}}),
              refused);
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA0/PortSpeed"), "10Gb");
}

SUITE_ON_CHIPS(BaseTCounters, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(BaseTCounters, EachOfFourPortsIsAskedAtMostOnceInTenSeconds)
{
    Host host{board(GetParam()).with_ports(4).iscsi_only()};
    auto& phys = host.firmware().topic<sim::BaseT>();
    for (const uint8_t number : {0, 1, 2, 3})
        phys.fit(number).counters.temperature = 40 + number;
    const Library library{host};
    host.firmware().forget_received();
    const auto temperatures = [&] {
        std::string all;
        for (const int number : {0, 1, 2, 3})
            all += library.get(port_path(number) + "BaseT10G/Temperature") + " ";
        return all;
    };

    EXPECT_EQ(temperatures(), "40 41 42 43 ");
    phys.of(3).counters.temperature = 90;
    host.clock().advance(9999ms);
    EXPECT_EQ(temperatures(), "40 41 42 43 ");
    EXPECT_EQ(host.firmware().received(op::phy_diagnostics::get_statistics).size(), 4);

    host.clock().advance(1ms);
    host.firmware().fail(op::phy_diagnostics::get_statistics, sim::illegal_field);
    EXPECT_EQ(library.read(port_path(3) + "BaseT10G/Temperature"), failure(KOVA_STATUS_GET_BASET_STATS));
    EXPECT_EQ(temperatures(), "40 41 42 90 ") << "a failure does not start the ten seconds";
}

TEST_P(BaseTCounters, AreShownInTheirForms)
{
    Host host{board(GetParam()).iscsi_only()};
    host.firmware().topic<sim::BaseT>().fit(0).counters = {.temperature = UINT32_MAX,
                                                           .PairDSNR = 0x8000,
                                                           .PHYCRC8ErrsLo = UINT32_MAX,
                                                           .PHYFrameCtrLo = 7,
                                                           .PHYFrameCtrHi = 1};
    const Library library{host};
    const std::string phy = port_path(0) + "BaseT10G/";
    const bool orvale = GetParam() == ChipKind::orvale;

    EXPECT_EQ(library.get(phy + "Temperature"), "-1");
    EXPECT_EQ(library.get(phy + "PairDSNR"), "0x8000");
    EXPECT_EQ(library.get(phy + "PHYCRC8Low"), "4294967295");
    EXPECT_EQ(library.get(phy + "PHYFrameCounter"), orvale ? "4294967303" : "7");

    host.clock().advance(10s);
    host.firmware().inject({.opcode = op::phy_diagnostics::get_statistics, .version = 1, .status = sim::not_supported});
    EXPECT_EQ(library.get(phy + "PHYFrameCounter"), "7") << "from the first version";

    host.firmware().clear_faults();
    EXPECT_EQ(library.run(phy + "ClearCounters"), orvale ? ok() : failure(KOVA_STATUS_CLR_COUNTERS_NOT_SUPPORTED));
    host.clock().advance(10s);
    EXPECT_EQ(library.get(phy + "PHYFrameCounter"), orvale ? "0" : "7");

    const std::string optical = port_path(1) + "BaseT10G/";
    EXPECT_EQ(library.read(optical + "Temperature").status, KOVA_STATUS_NOT_SUPPORTED);
    EXPECT_EQ(library.get(optical + "PHYFrameCounter"), "N/A");
    EXPECT_EQ(library.get(optical + "NVPValue"), "N/A");
}

TEST(NvpValue, IsSetAndSetBack)
{
    Host host{board(ChipKind::orvale).iscsi_only()};
    const sim::BaseTPhy& phy = host.firmware().topic<sim::BaseT>().fit(1);
    const Library library{host};
    const std::string nvp = port_path(1) + "BaseT10G/NVPValue";

    EXPECT_EQ(library.set(nvp, "65"), ok());
    EXPECT_EQ(phy.nvp, 65);
    EXPECT_EQ(library.set(nvp, "72"), ok());
    EXPECT_EQ(library.set(nvp, "4294967346"), failure(KOVA_STATUS_SET_BASET_NVPVALUE));
    EXPECT_EQ(library.get(nvp), "72");
}

} // namespace
