// An iSCSI function's IPv6 addresses and gateway.
#include "tests/support/ip_network.h"

namespace {

using sim::Ip;
using Addresses = sim::IpStack::RoutableAddresses;
namespace command = op::iscsi_common;

// The full text of the unset address. It is what an empty property reads as, and also an input: as
// a routable address it deletes the entry, while as a gateway it is refused.
constexpr char none[] = "0000:0000:0000:0000:0000:0000:0000:0000";

// Kept apart from the test fixture so that a test with a chip parameter can build a host of its
// own for that chip, as the tests without IPv6 do.
struct Ipv6Host : NetworkedHost {
    using NetworkedHost::NetworkedHost;

    // Type "0" is the link-local address. "1" and "2" are the two routable addresses, which are
    // replaced and deleted independently.
    Result configure(const char* type, const char* address)
    {
        return library.run(ipv6 + "ConfigureIPv6Address", {{"AddressType", type}, {"IPAddress", address}});
    }
    Result auto_assign() { return library.run(ipv6 + "AutoAssignEnable", {{"Type", "Auto"}}); }
    Result set_gateway(const char* text) { return library.set(ipv6 + "DefaultIPv6Gateway", text); }
    Result run(const char* name) { return library.run(ipv6 + name); }
    std::string get(const char* name) { return library.get(ipv6 + name); }

    // Built from the path in the base class, which is initialised before this member.
    const std::string ipv6 = tcpip + "IPv6Configuration/";
};

struct Ipv6 : testing::Test, Ipv6Host {};

TEST_F(Ipv6, AStaticAddressReplacesTheAutomaticOnes)
{
    // Two advertised prefixes give two automatic addresses. The checks below compare only the
    // prefix, because the rest of each address is made by the stack.
    lan.advertisement = {.prefixes = {"2001:db8:a::", "2001:db8:b::"}};
    ASSERT_EQ(auto_assign(), ok());
    EXPECT_EQ(get("IPv6State"), "AutoAssign");
    EXPECT_TRUE(get("InitiatorRoutableAddress1").starts_with("2001:0DB8:000A:0000:"));
    EXPECT_TRUE(get("InitiatorRoutableAddress2").starts_with("2001:0DB8:000B:0000:"));
    EXPECT_EQ(get("DefaultIPv6Gateway"), "FE80:0000:0000:0000:0000:0000:0000:0001");

    // The link-local address has no bearing on the mode.
    EXPECT_EQ(configure("0", "fe80::20"), ok());
    EXPECT_EQ(get("InitiatorLinkLocalAddress"), "FE80:0000:0000:0000:0000:0000:0000:0020");
    EXPECT_EQ(get("IPv6State"), "AutoAssign");

    // One routable address set by hand ends automatic mode and removes both automatic addresses.
    // The second place is not refilled, so it reads as unset after the restart.
    EXPECT_EQ(configure("1", "2001:db8::20"), ok());
    EXPECT_EQ(stack.v6.configured, (Addresses{"2001:db8::20"}));
    EXPECT_EQ(stack.v6.automatic, Addresses{});
    library.restart();
    EXPECT_EQ(get("IPv6State"), "Static");
    EXPECT_EQ(get("InitiatorRoutableAddress1"), "2001:0DB8:0000:0000:0000:0000:0000:0020");
    EXPECT_EQ(get("InitiatorRoutableAddress2"), none);
}

TEST_F(Ipv6, EachStaticAddressIsReplacedOrDeletedInItsOwnPlace)
{
    ASSERT_TRUE(configure("1", "2001:db8::1") && configure("2", "2001:db8::2"));
    EXPECT_EQ(configure("1", "2001:db8::11"), ok());
    EXPECT_EQ(configure("2", "2001:db8::12"), ok());
    // An IPv4 address is refused, and the address already in that place stays.
    EXPECT_EQ(configure("2", "192.0.2.1"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(stack.v6.configured, (Addresses{"2001:db8::11", "2001:db8::12"}));

    firmware.forget_received();
    // Setting the unset address deletes the second entry and leaves the first. No command to
    // release automatic addresses may go out, since these were set by hand.
    EXPECT_EQ(configure("2", none), ok());
    EXPECT_EQ(stack.v6.configured, (Addresses{"2001:db8::11"}));
    EXPECT_TRUE(firmware.received(command::release_stateless_address).empty());

    lan.add_host("2001:db8::13");
    // Unlike IPv4, where a duplicate is a success with a warning, an IPv6 address that another
    // host has makes the call fail.
    EXPECT_EQ(configure("2", "2001:db8::13"), failure(KOVA_STATUS_IPADDR_DUP_DETECTED));
}

TEST_F(Ipv6, AutomaticConfigurationClearsWhatWasSetByHand)
{
    ASSERT_TRUE(configure("1", "2001:db8::1") && configure("2", "2001:db8::2") && set_gateway("fe80::9"));
    EXPECT_EQ(auto_assign(), ok());
    EXPECT_EQ(stack.v6.configured, Addresses{});
    EXPECT_EQ(stack.v6.gateway, Ip{});
    EXPECT_TRUE(stack.v6.autoconfigures);

    // Turning automatic mode off reports Static, although the addresses set by hand were cleared
    // and are not restored.
    EXPECT_EQ(run("AutoAssignDisable"), ok());
    EXPECT_EQ(get("IPv6State"), "Static");
}

TEST_F(Ipv6, TheGatewayIsReplacedAndDeleted)
{
    EXPECT_EQ(get("DefaultIPv6Gateway"), none);
    // Deleting a gateway that is not there succeeds, as it does for IPv4.
    EXPECT_EQ(run("DeleteDefaultIPv6Gateway"), ok());
    ASSERT_EQ(set_gateway("fe80::9"), ok());
    EXPECT_EQ(set_gateway("fe80::1"), ok());
    // The layout is that of the IPv4 command, with 0x10 in place of 1 as the address family and
    // sixteen octets of address.
    EXPECT_EQ(last_sent(command::set_default_gateway),
              (sim::Bytes{1, 0, 0, 0, 24, 0, 0, 0x10, 0xFE, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}));

    // The unset address does not serve as a way to delete the gateway. That has a command of its
    // own.
    for (const char* bad : {none, "192.0.2.1"})
        EXPECT_EQ(set_gateway(bad), failure(KOVA_STATUS_API_INVALID_VALUE)) << bad;
    // Automatic configuration has to remove the gateway set by hand. If the firmware refuses that,
    // the call fails and the gateway remains.
    firmware.fail(command::set_default_gateway, firmware_error);
    EXPECT_EQ(auto_assign(), failure(KOVA_STATUS_CANNOT_SET_GATEWAY));
    EXPECT_EQ(stack.v6.gateway, Ip{"fe80::1"});

    EXPECT_EQ(run("DeleteDefaultIPv6Gateway"), ok());
    EXPECT_EQ(stack.v6.gateway, Ip{});
}

TEST_F(Ipv6, TheStateIsTheFirstBitThatIsSet)
{
    // The highest bit that is set decides. 0x0600 has bits 9 and 10 and reads AutoAssign, 0x0300
    // has bits 8 and 9 and reads DHCP, and 0x0100 has bit 8 alone and reads Static. With no bit
    // set the state reads DHCP.
    const std::pair<uint16_t, const char*> cases[] = {
        {0x0600, "AutoAssign"}, {0x0100, "Static"}, {0x0300, "DHCP"}, {0, "DHCP"}};
    for (const auto& [bits, state] : cases) {
        const GET_IF_INFO_PARAMS_V1 answer{.response = {.config_states = bits}};
        firmware.inject({.opcode = command::get_interface_info, .tamper = [&](auto& sent) { sent.reply(answer); }});
        EXPECT_EQ(get("IPv6State"), state) << bits;
    }

    // A firmware that rejects the request as invalid makes the property read N/A, which is an
    // answer. Another error makes the read itself fail, so a passing fault is not taken for
    // missing support.
    firmware.fail(command::get_interface_info, sim::failed(FW_DETAIL_INVALID_REQUEST));
    EXPECT_EQ(get("IPv6State"), "N/A");
    firmware.fail(command::get_interface_info, firmware_error);
    EXPECT_EQ(library.read(ipv6 + "IPv6State"), failure(KOVA_STATUS_GET_INTERFACE_INFO));
}

TEST_F(Ipv6, AnAddressCountBeyondTheAnswerIsNotFollowed)
{
    // The answer claims 4294967295 addresses but supplies none. A reader that trusted the count
    // would run past the end of the answer, so the address has to read as unset.
    const GET_IF_INFO_PARAMS answer{.response = {.ip_address_count = UINT32_MAX}};
    firmware.inject({.opcode = command::get_interface_info, .tamper = [&](auto& sent) { sent.reply(answer); }});
    EXPECT_EQ(get("InitiatorLinkLocalAddress"), none);
}

// An interface that cannot be read may well have addresses, and the state that cannot be read says which kind is
// shown: a read of a routable address that meets either fails, and the next one shows the address.
TEST_F(Ipv6, ARoutableAddressThatCannotBeReadIsNoAnswer)
{
    ASSERT_EQ(configure("1", "2001:db8::20"), ok());
    constexpr char address[] = "2001:0DB8:0000:0000:0000:0000:0000:0020";
    for (const Opcode opcode : {command::get_all_interface_ids, command::get_interface_info}) {
        // The fault is met by the first read, which must fail and not show the unset address. The
        // second read then has to ask the firmware again, so the failure may not be cached.
        firmware.inject({.opcode = opcode, .version = 0, .status = firmware_error});
        EXPECT_FALSE(library.read(ipv6 + "InitiatorRoutableAddress1")) << static_cast<int>(opcode.number);
        EXPECT_EQ(get("InitiatorRoutableAddress1"), address);
        firmware.clear_faults();
    }
}

SUITE_ON_CHIPS(WithoutIpv6, ChipKind::tidewell2, ChipKind::tidewell3);

TEST_P(WithoutIpv6, PropertiesReadNotApplicableAndCommandsAreRefused)
{
    Ipv6Host old{GetParam()};
    for (const char* name : {"IPv6State", "InitiatorLinkLocalAddress", "DefaultIPv6Gateway"})
        EXPECT_EQ(old.get(name), "N/A") << name;
    // The routable addresses are the exception among these properties: they read as the unset
    // address, not as N/A.
    EXPECT_EQ(old.get("InitiatorRoutableAddress1"), none);

    old.firmware.forget_received();
    // The five commands run while this list is built, before the loop compares their results. The
    // check after the loop therefore covers them together, and finds that the firmware received no
    // command of any kind.
    for (const Result& result : {old.set_gateway("fe80::1"), old.configure("1", "2001:db8::1"), old.auto_assign(),
                                 old.run("AutoAssignDisable"), old.run("DeleteDefaultIPv6Gateway")})
        EXPECT_EQ(result, failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED));
    EXPECT_TRUE(old.firmware.received().empty());
}

} // namespace
