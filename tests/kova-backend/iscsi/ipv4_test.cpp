// An iSCSI function's IPv4 address, DHCP, gateway, VLAN, ping and NIC parameters.
#include "sim/firmware/ports.h"
#include "tests/support/ip_network.h"
#include "tests/support/kills.h"

namespace {

using sim::Ip;
namespace command = op::iscsi_common;

constexpr char address[] = "192.0.2.20";
constexpr char mask[] = "255.255.255.0";
constexpr char gateway[] = "192.0.2.2";

// Runs the library's TCP/IP commands against a simulated host and LAN. A test changes settings
// through the library, then checks the returned Result, the bytes the firmware received and the
// simulated stack itself, so an error in the library's own cached view cannot hide.
struct Ipv4 : testing::Test, NetworkedHost {
    // The defaults are the address and mask most tests start from. A bare configure() repeated on
    // an unchanged stack is therefore the "already configured" case, and a test that needs a real
    // change passes another address.
    Result configure(const char* new_address = address, const char* new_mask = mask)
    {
        return library.run(tcpip + "ConfigureIPAddress", {{"IPAddress", new_address}, {"SubnetMask", new_mask}});
    }
    Result set_gateway(const char* text = gateway) { return library.set(tcpip + "DefaultGateway", text); }
    Result run(const char* name) { return library.run(tcpip + name); }
    Result ping(const char* peer) { return library.run(tcpip + "Ping", {{"IPAddress", peer}}); }
    std::string get(const char* name) { return library.get(tcpip + name); }
};

TEST_F(Ipv4, AStaticAddressAndGatewayReplaceTheOldOnesAndOutliveTheProcess)
{
    EXPECT_EQ(get("InitiatorIPAddress"), "0.0.0.0");
    EXPECT_EQ(get("DefaultGateway"), "0.0.0.0");
    // The first address, mask and gateway all differ from those set next, so a part of the old
    // setting that survived the replacement would show below.
    ASSERT_EQ(configure("192.0.2.19", "255.255.255.128"), ok());
    ASSERT_EQ(set_gateway("192.0.2.1"), ok());

    EXPECT_EQ(configure(), ok());
    const uint8_t interface = uint8_t(stack.interface_id);
    // The address stands in network order in a field of 16 bytes: 192, 0, 2, 20 and then twelve
    // zeros. The mask follows it. The expected bytes end at 255, 255, 255, without the mask's last
    // octet, which is 0.
    EXPECT_EQ(last_sent(command::modify_ip_address),
              (sim::Bytes{1, 0,  0, 0, 1, 0, 0, 0, interface, 0, 0, 0, 40, 0, 1,   0,   192, 0,
                          2, 20, 0, 0, 0, 0, 0, 0, 0,         0, 0, 0, 0,  0, 255, 255, 255}));
    EXPECT_EQ(set_gateway(), ok());
    EXPECT_EQ(last_sent(command::set_default_gateway), (sim::Bytes{1, 0, 0, 0, 24, 0, 0, 1, 192, 0, 2, 2}));

    // The restarted library has to show the settings again without being told them, so the three
    // reads that follow prove that they outlive it.
    library.restart();
    EXPECT_EQ(get("InitiatorIPAddress"), address);
    EXPECT_EQ(get("InitiatorSubnetMask"), mask);
    EXPECT_EQ(get("DefaultGateway"), gateway);
    // The other physical HBA still has no address, so the change went to one function and did not
    // spill over to its neighbour.
    EXPECT_EQ(library.get("Tidewell0/iSCSIPhysicalHBA1/Network/TCPIPConfiguration/InitiatorIPAddress"), "0.0.0.0");

    // A delete uses the same firmware command as a set. The first byte is 2 instead of 1, and the
    // address sent is that of the gateway to remove.
    EXPECT_EQ(run("DeleteDefaultGateway"), ok());
    EXPECT_EQ(last_sent(command::set_default_gateway), (sim::Bytes{2, 0, 0, 0, 0, 0, 0, 1, 192, 0, 2, 2}));
    EXPECT_EQ(run("DeleteDefaultGateway"), ok());
    EXPECT_EQ(configure("0.0.0.0", "0.0.0.0"), ok());
    EXPECT_EQ(stack.v4.address, Ip{});
    EXPECT_EQ(stack.v4.gateway, Ip{});
}

TEST_F(Ipv4, AnInvalidOrUnchangedSettingSendsNoChange)
{
    ASSERT_TRUE(configure() && set_gateway());
    // Drops the commands that the setup sent. Without this the checks at the end, that no modify
    // or gateway command arrived, would fail on the setup's own.
    firmware.forget_received();

    // Repeating the current address and mask is a success, but the last status tells the caller
    // that nothing was done.
    EXPECT_EQ(configure(), ok(KOVA_STATUS_ALREADY_CONFIGURED_IP));
    // A loopback address, the broadcast address, an address of three octets and an IPv6 address
    // are each refused before a change reaches the firmware.
    for (const char* bad : {"127.0.0.1", "255.255.255.255", "192.0.2", "2001:db8::1"})
        EXPECT_EQ(configure(bad), failure(KOVA_STATUS_API_INVALID_VALUE)) << bad;
    EXPECT_EQ(configure(address, "255.0.255.0"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(set_gateway("2001:db8::1"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_TRUE(firmware.received(command::modify_ip_address).empty());
    EXPECT_TRUE(firmware.received(command::set_default_gateway).empty());
}

// The result is a success that carries the duplicate status. The IPv6 counterpart differs: there a
// duplicate address is a failure.
TEST_F(Ipv4, AnAddressThatAnotherHostHasIsOnlyAWarning)
{
    lan.add_host(address);
    EXPECT_EQ(configure(), ok(KOVA_STATUS_IPADDR_DUP_DETECTED));
}

TEST_F(Ipv4, DhcpTakesThePlaceOfTheStaticAddressAndGateway)
{
    lan.dhcp_server = sim::DhcpServer{};
    ASSERT_TRUE(configure() && set_gateway("192.0.2.3"));
    ASSERT_EQ(get("DefaultGateway"), "192.0.2.3");
    ASSERT_TRUE(set_gateway()); // the cache now shows a gateway that is gone

    EXPECT_EQ(run("DHCPEnable"), ok());
    EXPECT_EQ(last_sent(command::configure_stateless_address),
              (sim::Bytes{uint8_t(stack.interface_id), 0, 0, 0, 5, 0, 0, 0, 1, 0, 0, 0, 1}));
    EXPECT_NE(stack.v4.address, Ip{address});
    // The static gateway is gone from the stack, yet the property below reads 192.0.2.1. While
    // DHCP is on, the gateway shown is not the static one.
    EXPECT_EQ(stack.v4.gateway, Ip{});
    EXPECT_EQ(get("InitiatorIPAddress"), stack.v4.address.text());
    EXPECT_EQ(get("DefaultGateway"), "192.0.2.1");

    // While DHCP is on, enabling it again succeeds with a status that says so, and the static
    // settings are locked. Setting the gateway and deleting it are refused with different last
    // statuses, which callers can tell apart.
    EXPECT_EQ(run("DHCPEnable"), ok(KOVA_STATUS_ALREADY_CONFIGURED_DHCP));
    EXPECT_EQ(configure(), failure(KOVA_STATUS_ENABLED_DHCP));
    EXPECT_EQ(run("DeleteDefaultGateway"), failure(KOVA_STATUS_ENABLED_DHCP));
    EXPECT_EQ(set_gateway(), failure(KOVA_STATUS_CANNOT_SET_DEFAULT_GATEWAY));

    EXPECT_EQ(run("DHCPDisable"), ok());
    EXPECT_EQ(get("DHCPEnabled"), "False");
    EXPECT_EQ(get("InitiatorIPAddress"), "0.0.0.0");
    EXPECT_EQ(get("DefaultGateway"), "0.0.0.0");
}

// Enabling DHCP removes the static gateway and address, so the gateway has to be read before the
// first change. If that read came later, a failure would leave the function with half of its
// settings.
TEST_F(Ipv4, DhcpEnableChangesNothingWhenTheGatewayCannotBeRead)
{
    ASSERT_TRUE(configure() && set_gateway());
    firmware.fail(command::get_default_gateway, firmware_error);
    EXPECT_EQ(run("DHCPEnable"), failure(KOVA_STATUS_CANNOT_GET_GATEWAY));
    EXPECT_EQ(stack.v4.address, Ip{address});
    EXPECT_EQ(stack.v4.gateway, Ip{gateway});
    EXPECT_FALSE(stack.v4.dhcp);
}

TEST_F(Ipv4, DhcpWithoutAServerSucceedsOnlyIfItStaysOn)
{
    // The injected refusal meets the first call alone, which leaves DHCP off and so fails. No DHCP
    // server is set up on the LAN, so the second call gets no address either, but DHCP stays on
    // and the call succeeds with a warning status.
    firmware.fail(command::configure_stateless_address, sim::failed(FW_DETAIL_DHCP_FAILED));
    EXPECT_EQ(run("DHCPEnable"), failure(KOVA_STATUS_CANNOT_ENABLE_DHCP));
    EXPECT_EQ(run("DHCPEnable"), ok(KOVA_STATUS_DHCP_ERROR));
    EXPECT_EQ(get("DHCPEnabled"), "True");
}

// A host that boots over iSCSI would lose its disk if the address under the session changed. The
// address and both DHCP switches are therefore locked while a session carries the boot mark, but
// the gateway may still be set.
TEST_F(Ipv4, ABootSessionKeepsItsAddress)
{
    ASSERT_TRUE(configure());
    serve_target(host);
    ASSERT_TRUE(add_target(library));
    ASSERT_TRUE(library.set(target0 + "/Session0/iSCSIBoot", "True"));

    EXPECT_EQ(configure("192.0.2.21"), failure(KOVA_STATUS_BOOT_SESSION_PRESENT));
    EXPECT_EQ(run("DHCPEnable"), failure(KOVA_STATUS_BOOT_SESSION_PRESENT));
    EXPECT_EQ(run("DHCPDisable"), failure(KOVA_STATUS_BOOT_SESSION_PRESENT));
    EXPECT_EQ(stack.v4.address, Ip{address});
    EXPECT_EQ(set_gateway(), ok());

    ASSERT_TRUE(library.set(target0 + "/Session0/iSCSIBoot", "False"));
    EXPECT_EQ(configure("192.0.2.21"), ok());
}

// A boot session that another process marked after this one opened counts as this one's own, and a mark that cannot
// be read is no answer: the address stays until the firmware holds no boot session.
TEST_F(Ipv4, ABootSessionOfAnotherProcessOrAMarkThatDoesNotReadKeepsTheAddress)
{
    ASSERT_TRUE(configure());
    serve_target(host);
    // Marks the session from a child process, so this process's library is not told of the change.
    // The target is added only if one is not listed yet, which lets the same call set the mark and
    // later take it off. An exit code of 0 means that both steps succeeded.
    const auto other_process = [&](const char* mark) {
        Child other(
            host,
            [&] {
                return (library.instances(logical_hba, "Target").size() == 1 || add_target(library)) &&
                       library.set(target0 + "/Session0/iSCSIBoot", mark);
            },
            Reach::socket);
        return other.wait() == 0;
    };
    // Checks only that the calls fail, not with which status, because it serves two situations
    // whose statuses differ: a mark that was read, and a mark that could not be read.
    const auto expect_kept = [&] {
        EXPECT_FALSE(configure("192.0.2.21"));
        EXPECT_FALSE(run("DHCPEnable"));
        EXPECT_FALSE(run("DHCPDisable"));
        EXPECT_EQ(stack.v4.address, Ip{address});
    };

    ASSERT_TRUE(other_process("True"));
    EXPECT_EQ(configure("192.0.2.21"), failure(KOVA_STATUS_BOOT_SESSION_PRESENT));
    expect_kept();

    library.restart();
    // The fault has to last, since expect_kept makes three more calls after the first. A session
    // that cannot be read might be a boot session, so the change is refused, with a status that
    // names the failed read.
    firmware.inject(
        {.opcode = op::iscsi_initiator::get_session, .times = sim::Fault::always, .status = firmware_error});
    EXPECT_EQ(configure("192.0.2.21"), failure(KOVA_STATUS_GET_SESSION_FAILED));
    expect_kept();
    firmware.clear_faults();

    // Once the other process has taken the mark off, the session no longer holds the address.
    ASSERT_TRUE(other_process("False"));
    EXPECT_EQ(configure("192.0.2.21"), ok());
    EXPECT_EQ(stack.v4.address, Ip{"192.0.2.21"});
}

TEST_F(Ipv4, VlanTagsCarryTheIdAndThePriority)
{
    const auto shown = [&] { return get("VLANEnabled") + "," + get("VLANId") + "," + get("Priority"); };
    EXPECT_EQ(library.run(tcpip + "ConfigureVLAN", {{"VLANId", "4094"}, {"Priority", "7"}}), ok());
    // The tag holds the priority in its top three bits and the VLAN id in the low twelve: 7 << 13
    // is 0xE000, 4094 is 0xFFE, and together they make 0xEFFE.
    EXPECT_EQ(stack.vlan_tag, 0xEFFEU);
    EXPECT_EQ(shown(), "True,4094,7");

    // A priority that is left out becomes 0. The 7 of the earlier call is not kept.
    EXPECT_EQ(library.run(tcpip + "ConfigureVLAN", {{"VLANId", "100"}}), ok());
    EXPECT_EQ(shown(), "True,100,0");

    EXPECT_EQ(run("VLANDisable"), ok());
    // A tag of 0xFFFF stands for no VLAN. The id and the priority then read as empty strings, not
    // as the 4095 and 7 that those bits would give.
    EXPECT_EQ(stack.vlan_tag, 0xFFFFU);
    EXPECT_EQ(shown(), "False,,");
}

TEST_F(Ipv4, PingReachesTheHostsThatTheSettingsLeadTo)
{
    for (const char* peer : {"192.0.2.30", "198.51.100.7", "fe80::1"})
        lan.add_host(peer);
    // The peer exists, but the function has no IPv4 address yet, so the ping fails.
    EXPECT_EQ(ping("192.0.2.30"), failure(KOVA_STATUS_PING_FAILED));
    ASSERT_TRUE(configure());
    EXPECT_EQ(ping("192.0.2.30"), ok());
    EXPECT_EQ(last_sent(command::ping), (sim::Bytes{0, 0, 0, 1, 192, 0, 2, 30}));
    EXPECT_EQ(ping("192.0.2.31"), failure(KOVA_STATUS_PING_FAILED));

    EXPECT_EQ(ping("198.51.100.7"), failure(KOVA_STATUS_PING_FAILED));
    ASSERT_TRUE(set_gateway());
    EXPECT_EQ(ping("198.51.100.7"), ok());

    // No IPv6 address was configured for this ping. The fourth byte sent tells the family, 1 for
    // IPv4 and 0x10 for IPv6, and all sixteen octets of the address follow it.
    EXPECT_EQ(ping("fe80::1"), ok());
    EXPECT_EQ(last_sent(command::ping),
              (sim::Bytes{0, 0, 0, 0x10, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
    firmware.topic<sim::Ports>().set_carrier(0, false);
    EXPECT_EQ(ping("fe80::1"), failure(KOVA_STATUS_PING_FAILED));
}

TEST_F(Ipv4, EachRefusedCommandHasItsOwnStatus)
{
    const std::string refresh_nic = iscsi_function + "/Network/NICConfiguration/RefreshNICConfig";
    const struct {
        Opcode refused;
        // How many commands of this kind pass before one is refused. Replacing an address or a
        // gateway sends the same command more than once, so a skip of 1 lets the first through and
        // refuses the next, in the middle of the change.
        int skip;
        std::function<Result()> call;
        KOVA_status_t last_status;
    } cases[] = {
        {command::get_all_interface_ids, 0, [&] { return configure("192.0.2.21"); }, KOVA_STATUS_GET_INTERFACE_ID},
        {command::get_interface_info, 0, [&] { return set_gateway(); }, KOVA_STATUS_GET_INTERFACE_INFO},
        {command::modify_ip_address, 0, [&] { return configure("192.0.2.21"); }, KOVA_STATUS_CANNOT_MODIFY_IP_RECORD},
        {command::modify_ip_address, 1, [&] { return configure("192.0.2.21"); }, KOVA_STATUS_CANNOT_MODIFY_IP_RECORD},
        {command::modify_ip_address, 0, [&] { return run("DHCPEnable"); }, KOVA_STATUS_CANNOT_MODIFY_IP_RECORD},
        {command::set_default_gateway, 0, [&] { return run("DHCPEnable"); }, KOVA_STATUS_CANNOT_SET_GATEWAY},
        {command::set_default_gateway, 0, [&] { return set_gateway(); }, KOVA_STATUS_CANNOT_SET_GATEWAY},
        {command::set_default_gateway, 1, [&] { return set_gateway(); }, KOVA_STATUS_CANNOT_SET_GATEWAY},
        {command::release_stateless_address, 0, [&] { return run("DHCPDisable"); }, KOVA_STATUS_CANNOT_DISABLE_DHCP},
        {command::set_vlan, 0, [&] { return run("VLANDisable"); }, KOVA_STATUS_CANNOT_SET_VLAN},
        {command::get_nic_config, 0, [&] { return library.run(refresh_nic); }, KOVA_STATUS_NIC_CONFIG_FAILED},
    };
    for (const auto& test : cases) {
        // Every case starts from the same static settings, since the one before may have failed
        // halfway. The old address and gateway must be there, or the steps that remove them would
        // not be sent and could not be refused.
        stack.v4 = {address, mask, gateway};
        firmware.inject({.opcode = test.refused, .skip = test.skip, .status = firmware_error});
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the index of the case. With a copy the subtraction would be meaningless.
        EXPECT_EQ(test.call(), failure(test.last_status)) << "case " << &test - cases;
    }
}

TEST_F(Ipv4, CommandsWaitForTheFirstListOfInterfaces)
{
    // The library starts while the interface list cannot be read. Clearing the fault is not enough
    // for the two commands that follow. They succeed only after a property has been read, here
    // DHCPEnabled.
    firmware.fail(command::get_all_interface_ids, firmware_error, sim::Fault::always);
    library.restart();
    firmware.clear_faults();
    EXPECT_EQ(configure(), failure());
    EXPECT_EQ(run("VLANDisable"), failure());
    EXPECT_EQ(get("DHCPEnabled"), "False");
    EXPECT_EQ(configure(), ok());
}

TEST_F(Ipv4, NicParametersFollowTheFirmware)
{
    const std::string nic = iscsi_function + "/Network/NICConfiguration/";
    const sim::Mac mac = firmware.board().factory_mac(firmware.board().functions.front());
    // The sample text gives the buffer's size: 17 characters and the terminating zero, which is
    // just what the format below writes.
    char text[sizeof "00-00-00-00-00-00"];
    snprintf(text, sizeof text, "%02x-%02x-%02x-%02x-%02x-%02x", mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    EXPECT_EQ(library.get(nic + "MACAddress"), text);

    stack.mtu = 1500;
    firmware.topic<sim::Ports>().at(0).phy = {.fixed_speeds = phy_speed_40g};
    EXPECT_EQ(library.get(nic + "MaxMTUSize"), "1500");
    EXPECT_EQ(library.get(nic + "PortMaxSpeed"), "40Gb");

    // Answers with a speed one past the highest that the test uses. The property must still read
    // 40Gb and not fail or show a wrong speed.
    const auto unknown_speed = [](sim::Command& answer) {
        answer.reply(NIC_CONFIG_PARAMS{1, {{.max_speed = nic_speed_40g + 1}}});
    };
    firmware.inject({.opcode = command::get_nic_config, .tamper = unknown_speed});
    EXPECT_EQ(library.get(nic + "PortMaxSpeed"), "40Gb");
}

} // namespace
