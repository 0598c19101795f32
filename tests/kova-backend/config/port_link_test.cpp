// The ports that start-up builds, their links, and the speeds that they run at and are set to.
#include "kova/model.h"
#include "sim/firmware/additional_attributes.h"
#include "sim/firmware/base_t.h"
#include "sim/firmware/domains.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"
#include "tests/support/host.h"
#include "tests/support/library.h"
#include "tests/support/ports.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

sim::Ports& ports(Host& host)
{
    return host.firmware().topic<sim::Ports>();
}

std::string speed_settings(const Library& library, int port)
{
    const std::string path = port_path(port);
    return library.get(path + "Mode") + " " + library.get(path + "ConfiguredSpeed") + " " +
           library.get(path + "DACCableLength");
}

Result set_speed(const Library& library, int port, const char* mode, const char* speed = "", const char* cable = "")
{
    Parameters parameters{{"Mode", mode}, {"Speed", speed}, {"DACCableLength", cable}};
    std::erase_if(parameters, [](const auto& parameter) { return parameter.second.empty(); });
    return library.run(port_path(port) + "SetPortSpeed", parameters);
}

SUITE_ON_EVERY_CHIP(PortBuild);

TEST_P(PortBuild, EachPortWithAFunctionGetsItsGroup)
{
    sim::Board gapped = board(GetParam()).with_ports(4);
    std::erase_if(gapped.functions, [](const sim::FunctionPlan& function) {
        return function.port == 1 || (function.port == 3 && function.protocol == sim::Protocol::iscsi);
    });
    Host host{gapped};
    host.firmware().topic<sim::BaseT>().fit(3);
    const Library library{host};

    ASSERT_EQ(library.instances("Tidewell0", "PortDiscoveryAndConfiguration").size(), 3);
    const bool lists_speeds = GetParam() != ChipKind::tidewell2;
    const bool orvale = GetParam() == ChipKind::orvale;
    const std::pair<std::string, const char*> expected[] = {
        {port_path(1) + "PortNumber", "2"},
        {port_path(1) + "InterfaceType", "SFP_PLUS_10GB_TYPE"},
        {port_path(1) + "ANSpeedsSupported", lists_speeds ? "0" : "N/A"},
        {port_path(1) + "ForceSpeedsSupported", lists_speeds ? "1Gb,10Gb" : "N/A"},
        {port_path(1) + "BaseT10G/IsClearCountersSupported", orvale ? "False" : "N/A"},
        {port_path(2) + "PortNumber", "3"},
        {port_path(2) + "PHYType", "0xd"},
        {port_path(2) + "InterfaceType", "BASET_10GB_TYPE"},
        {port_path(2) + "ANSpeedsSupported", lists_speeds ? "100Mb,1Gb,10Gb" : "N/A"},
        {port_path(2) + "BaseT10G/IsClearCountersSupported", orvale ? "True" : "N/A"},
        {"Tidewell0/NICCIM/MaxSupportedController", "3"},
    };
    for (const auto& [path, value] : expected)
        EXPECT_EQ(library.get(path), value) << path;
    EXPECT_THAT(host.firmware().unknown_commands(), IsEmpty());
}

TEST(PortGroup, ChildrenAreListedInTheirOrder)
{
    Host host{board(ChipKind::orvale).iscsi_only()};
    const Library library{host};
    const std::string port = "Tidewell0/PortDiscoveryAndConfiguration0";

    std::vector<std::string> names;
    for (const node* child : children(find_group(&ROOT, port)))
        if (!has_name(child, "LLDP") && !has_name(child, "DCBX"))
            names.emplace_back(child->node_name);
    EXPECT_THAT(names, ElementsAre("PortNumber", "PortName", "PortState", "PhysicalLinkStatus", "PHYType",
                                   "InterfaceType", "BeaconState", "TXThrottle", "ChannelManagement", "BaseT10G",
                                   "FCoEWWPN", "Mode", "ConfiguredSpeed", "DACCableLength", "ANSpeedsSupported",
                                   "ForceSpeedsSupported", "TxFlowControl", "RxFlowControl", "FCoELinkSpeed", "Beacon",
                                   "SetPortSpeed", "DumpTransceiverData", "ErasePortandDiscoveryConfiguration"));
    EXPECT_EQ(library.children(port + "/BaseT10G", KOVA_SELECT_PROPERTIES).size(), 32);
    EXPECT_EQ(library.get("Tidewell0/NICCIM/PortControllerName"), "N/A");
}

TEST(PortGroup, APhyThatCannotBeNamedStillGetsItsPort)
{
    Host host{board(ChipKind::orvale).with_ports(4).iscsi_only()};
    ports(host).at(0).phy.interface = phy_interface_10g_disabled;
    ports(host).at(1).phy.interface = phy_interface_10g_disabled + 1;
    const auto on_port = [](int port) { return [=](const sim::Command& sent) { return sent.function.port == port; }; };
    host.firmware().inject({.opcode = op::common::get_phy_details,
                            .when = on_port(2),
                            .times = sim::Fault::always,
                            .status = sim::illegal_field});
    host.firmware().inject({.opcode = op::common::get_phy_details,
                            .when = on_port(3),
                            .times = sim::Fault::always,
                            .tamper = [](sim::Command& answer) { answer.payload[8] = 0; }});
    const Library library{host};

    EXPECT_EQ(library.get(port_path(0) + "InterfaceType"), "Not Supported");
    EXPECT_EQ(library.get(port_path(1) + "InterfaceType"), "N/A");
    EXPECT_EQ(library.get(port_path(2) + "InterfaceType"), "N/A");
    EXPECT_EQ(library.read(port_path(2) + "PHYType"), failure());
    EXPECT_EQ(library.get(port_path(3) + "ForceSpeedsSupported"), "N/A");
}

SUITE_ON_EVERY_CHIP(PortLink);

TEST_P(PortLink, FollowsTheCable)
{
    Host host{board(GetParam())};
    const Library library{host};
    const std::string nic = "Tidewell0/NICPhysicalHBA1/PortSpeed";
    const std::string iscsi = "Tidewell0/iSCSIPhysicalHBA1/Network/NICConfiguration/";
    EXPECT_EQ(library.get(port_path(1) + "PhysicalLinkStatus"), "Up");
    EXPECT_EQ(library.get(nic), "10Gb");
    EXPECT_EQ(library.get(iscsi + "PortSpeed"), "10Gb");
    EXPECT_EQ(library.get(iscsi + "ActivePort"), "1");

    ports(host).set_carrier(1, false);
    host.clock().run_until_idle();
    EXPECT_EQ(library.get(port_path(0) + "PhysicalLinkStatus"), "Up");
    EXPECT_EQ(library.get(port_path(1) + "PhysicalLinkStatus"), "Down");
    EXPECT_EQ(library.get(nic), "0 (Link Down)");
    EXPECT_EQ(library.get(iscsi + "PortSpeed"), "0 (Link Down)");

    host.firmware().fail(op::common::query_link_status, sim::illegal_field, sim::Fault::always);
    EXPECT_EQ(library.read(port_path(0) + "PhysicalLinkStatus"), failure(KOVA_STATUS_NIC_CONFIG_FAILED));
    EXPECT_EQ(library.read(nic), failure(KOVA_STATUS_NIC_CONFIG_FAILED));
    EXPECT_EQ(library.read(iscsi + "ActivePort"), failure(KOVA_STATUS_ACTIVE_PORT));
}

TEST(FunctionSpeed, IsTheFunctionsShareOfTheLink)
{
    Host host{{board(ChipKind::tidewell3).nic_only(), board(ChipKind::orvale).nic_only()}};
    const Library library{host};
    for (const auto& [limit, text] : {std::pair{250, "2.5Gb"}, {50, "500Mb"}, {1000, "10Gb"}}) {
        host.firmware(0).topic<sim::Domains>().of(0).nic_bandwidth_limit = limit;
        EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA0/PortSpeed"), text);
    }

    host.firmware(1).topic<sim::Profiles>().preset([](sim::Configuration& config) {
        config.set_mc_type(mc_type_qmx);
        config.functions.at(0).channel.bw_max = 35;
    });
    EXPECT_EQ(library.get("Tidewell1/NICPhysicalHBA0/PortSpeed"), "3.5Gb");
}

TEST(FcoeLinkSpeed, IsTheFcoeFunctionsShareOfTheLink)
{
    constexpr uint8_t storage_function = 3; // on port 1
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    const std::string speed = port_path(1) + "FCoELinkSpeed";
    EXPECT_EQ(library.get(speed), "N/A") << "without a WWPN";

    host.firmware().topic<sim::AdditionalAttributes>().values.fcoe_default_wwpn[0] = 0x2A;
    EXPECT_EQ(library.get(port_path(1) + "FCoEWWPN"), "2a:00:00:00:00:00:00:00");
    EXPECT_EQ(library.get(speed), "10Gb") << "without an FCoE function";

    sim::Port& port = ports(host).at(1);
    port.phy.fixed_speeds |= phy_speed_10m;
    const std::tuple<PortSpeedSetting, uint32_t, const char*> shares[] = {
        {port_speed_10g, 25, "2.5Gb"}, {port_speed_10g, 5, "500Mb"},  {port_speed_10g, 50, "5Gb"},
        {port_speed_1g, 100, "1Gb"},   {port_speed_10m, 15, "1.5Mb"},
    };
    for (const auto& [link, percent, text] : shares) {
        port.speed_code = link;
        sim::FunctionResources& function = host.firmware().topic<sim::Profiles>().saved.functions.at(storage_function);
        function.pcie.pf_type = pf_type_fcoe;
        function.channel.bw_max = percent;
        EXPECT_EQ(library.get(speed), text);
    }
    EXPECT_EQ(library.get(port_path(0) + "FCoELinkSpeed"), "10Gb");

    port.has_carrier = false;
    EXPECT_EQ(library.get(speed), "0 (Link Down)");
}

SUITE_ON_CHIPS(SetPortSpeed, ChipKind::tidewell3, ChipKind::korrin, ChipKind::orvale);

TEST_P(SetPortSpeed, ChangesTheAddressedPortsLink)
{
    Host host{board(GetParam())};
    host.firmware().topic<sim::BaseT>().fit(0);
    const Library library{host};

    EXPECT_EQ(set_speed(library, 1, "force", "1GB", "3"), ok());
    EXPECT_THAT(host.firmware().received(op::common::set_link_speed).back().payload, ElementsAre(1, 1, 2, 0, 3));
    EXPECT_EQ(speed_settings(library, 1), "Force 1Gb 3");
    EXPECT_EQ(speed_settings(library, 0), "Default All Supported Speeds 0");

    EXPECT_EQ(set_speed(library, 0, "Auto-Negotiate", "1Gb/100Mb", "5"), ok());
    EXPECT_EQ(speed_settings(library, 0), "Auto-Negotiate 1Gb/100Mb 0") << "twisted pair has no DAC cable";
    EXPECT_EQ(ports(host).at(0).speed_mbps(), 1000);

    EXPECT_EQ(set_speed(library, 0, "Default", "100Mb"), ok());
    EXPECT_EQ(ports(host).at(0).speed_mbps(), 10000);
}

TEST_P(SetPortSpeed, SendsNothingThatThePhyCannotDo)
{
    Host host{board(GetParam())};
    host.firmware().topic<sim::BaseT>().fit(0);
    const Library library{host};

    EXPECT_EQ(set_speed(library, 1, "Force", "10Gb", "0"), ok(KOVA_STATUS_SPEED_ALREADY_CONFIGURED));
    EXPECT_EQ(set_speed(library, 1, "Force", "1Gb"), failure(KOVA_STATUS_SPEED_DAC_CABLE));
    EXPECT_EQ(set_speed(library, 0, "Auto-Negotiate"), failure(KOVA_STATUS_SPEED_REQURIED));
    const Result unsupported = failure(KOVA_STATUS_SET_PORTSPEED_NOT_SUPPORTED);
    EXPECT_EQ(set_speed(library, 1, "Auto-Negotiate", "10Gb"), unsupported);
    EXPECT_EQ(set_speed(library, 1, "Force", "10Gb/1Gb", "1"), unsupported);
    EXPECT_THAT(host.firmware().received(op::common::set_link_speed), IsEmpty());

    EXPECT_EQ(set_speed(library, 0, "Auto-Negotiate", "40Gb/10Gb"), unsupported) << "which the firmware refuses";
    host.firmware().fail(op::common::set_link_speed, sim::out_of_resources);
    EXPECT_EQ(set_speed(library, 0, "Auto-Negotiate", "1Gb"), failure(KOVA_STATUS_SET_LINK_SPEED_FAILED));
}

TEST(PortSpeedSettings, AVnicPortIsNeverResetToDefaultByAnUnknownSpeed)
{
    constexpr uint16_t outer_vlan = 20;
    Host host{board(ChipKind::tidewell3)};
    host.firmware().topic<sim::Profiles>().set_channel(0, mc_type_vqm1, outer_vlan);
    const Library library{host};

    EXPECT_EQ(set_speed(library, 0, "Force", "1Gb", "1"), failure(KOVA_STATUS_1GBSPEED_NOT_SUPPORTED));
    EXPECT_EQ(set_speed(library, 0, "Force", "10Gb/1Gb", "1"), failure(KOVA_STATUS_SET_PORTSPEED_NOT_SUPPORTED));
    EXPECT_THAT(host.firmware().received(op::common::set_link_speed), IsEmpty());
}

TEST(PortSpeedSettings, AreNotApplicableWhereTheFirmwareHasNone)
{
    Host host{{board(ChipKind::tidewell2).iscsi_only(), board(ChipKind::orvale).iscsi_only()}};
    const Library library{host};
    EXPECT_EQ(speed_settings(library, 0), "N/A N/A N/A");
    EXPECT_EQ(set_speed(library, 0, "Default"), failure(KOVA_STATUS_SETSPEED_NOT_SUPPORTED_ON_TW2));

    host.firmware(1).fail(op::common::get_link_speed, sim::invalid_opcode);
    host.firmware(1).fail(op::common::get_link_speed, sim::illegal_field);
    EXPECT_EQ(library.get(port_path(0, 1) + "Mode"), "N/A");
    EXPECT_EQ(library.read(port_path(0, 1) + "Mode"), failure(KOVA_STATUS_GET_LINK_SPEED_FAILED));
}

} // namespace
