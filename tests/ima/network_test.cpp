// The initiator's IP settings, from the plug-in to the firmware and back.
#include "sim/firmware/ip_stacks.h"
#include "sim/firmware/lan.h"
#include "tests/support/plugin.h"

namespace {

using testing::ElementsAre;

struct Network : PluginTest {
    IMA_STATUS set_address(const char* text, IMA_VMW_ADDRESS_OPERATION operation = IMA_VMW_ADDRESS_ADD) const
    {
        const IMA_IP_ADDRESS address = ima_address(text);
        // The prefix length is 0 for an IPv4 address, whose mask has a call of its own, and 64 for
        // an IPv6 one.
        return IMA_VMW_SetNetworkPortalIpAddress(plugin.phba, &address, address.ipv4Address ? 0 : 64, operation,
                                                 nullptr);
    }

    // Each with its type.
    std::vector<std::pair<std::string, IMA_UINT32>> ipv6_addresses() const
    {
        // The call allocates the block and the caller owns it. The texts are copied out before it
        // is freed.
        IMA_VMW_NW_PORTAL_PROPERTIES* const block = filled(IMA_VMW_GetNetworkPortalProperties, plugin.network_portal);
        std::vector<std::pair<std::string, IMA_UINT32>> addresses;
        for (const IMA_VMW_IPV6_ADDRESS& entry : std::span(block->ipv6AddressList, block->ipv6AddressCount)) {
            // The record starts zeroed, so its IPv4 flag is off and text_of prints the bytes as
            // IPv6.
            IMA_IP_ADDRESS address{};
            std::ranges::copy(entry.ipv6Adddress, address.ipAddress);
            addresses.emplace_back(text_of(address), entry.ipv6AddressType);
        }
        IMA_FreeMemory(block);
        return addresses;
    }

    // These refer to the firmware's own state, so a test can compare what the adapter holds with
    // what the plug-in reports.
    sim::IpStack& stack = host.firmware().topic<sim::IpStacks>().of(first_iscsi_function);
    sim::Lan& lan = host.firmware().topic<sim::Lan>();
};

TEST_F(Network, AddressMaskAndGatewayReachTheFirmwareAndARefusedGatewayIsUndone)
{
    EXPECT_FALSE(filled(IMA_GetIpProperties, plugin.pnp).subnetMaskValid);
    EXPECT_FALSE(filled(IMA_VMW_GetExtendedIpProperties, plugin.pnp).defaultGateway4Valid);

    ASSERT_IMA_OK(set_address("192.0.2.5"));
    // No mask was given, so the address arrives with 255.255.255.0. The second address must keep
    // the mask that is set in between.
    EXPECT_EQ(stack.v4.mask, "255.255.255.0");
    ASSERT_IMA_OK(IMA_VMW_SetSubnetMask(plugin.lnp, ima_address("255.255.255.128")));
    ASSERT_IMA_OK(set_address("192.0.2.6"));
    ASSERT_IMA_OK(IMA_SetDefaultGateway(plugin.pnp, ima_address("192.0.2.1")));

    // The old gateway is deleted first, and then the new one is refused.
    host.firmware().inject(
        {.opcode = op::iscsi_common::set_default_gateway, .skip = 1, .status = sim::illegal_request});
    EXPECT_IMA_REFUSED(IMA_SetDefaultGateway(plugin.pnp, ima_address("192.0.2.2")));
    // One fault struck, so putting the old gateway back was itself not refused. Address and mask
    // must have come through the undoing unchanged.
    EXPECT_EQ(host.firmware().faults_struck(), 1);
    EXPECT_EQ(stack.v4.address, "192.0.2.6");
    EXPECT_EQ(stack.v4.mask, "255.255.255.128");
    EXPECT_EQ(stack.v4.gateway, "192.0.2.1");

    const auto portal = filled(IMA_GetNetworkPortalProperties, plugin.network_portal);
    EXPECT_EQ(text_of(portal.ipAddress), "192.0.2.6");
    EXPECT_EQ(portal.associatedLnp, plugin.lnp);
    // The same settings are read once more through the adapter's id instead of the port's.
    const auto properties = filled(IMA_VMW_GetIpProperties, plugin.phba);
    EXPECT_EQ(text_of(properties.subnetMask), "255.255.255.128");
    EXPECT_EQ(text_of(properties.defaultGateway), "192.0.2.1");
    EXPECT_TRUE(properties.subnetMaskValid && properties.defaultGatewayValid && !properties.dhcpConfigurationEnabled);
}

TEST_F(Network, DhcpOwnsTheAddressWhileItIsOn)
{
    // The network needs a DHCP server before DHCP is switched on, so that there is an address to
    // be had.
    lan.dhcp_server.emplace();
    ASSERT_IMA_OK(IMA_SetIpConfigMethod(plugin.pnp, IMA_TRUE));
    EXPECT_TRUE(filled(IMA_VMW_GetExtendedIpProperties, plugin.phba).dhcpv4ConfigurationEnabled);
    EXPECT_IMA_REFUSED(set_address("192.0.2.5"));
    EXPECT_IMA_REFUSED(IMA_SetDefaultGateway(plugin.phba, ima_address("192.0.2.2")));

    // The value 2 is not a flag, but on the adapter's id the wrong type of object is what gets
    // reported. On the port's id the type fits, and the value itself is refused.
    EXPECT_EQ(IMA_SetIpConfigMethod(plugin.phba, 2), IMA_ERROR_INCORRECT_OBJECT_TYPE);
    EXPECT_IMA_REFUSED(IMA_SetIpConfigMethod(plugin.pnp, 2));
    ASSERT_IMA_OK(IMA_SetIpConfigMethod(plugin.pnp, IMA_FALSE));
    // The address that was refused while DHCP was on is accepted once it is off.
    EXPECT_IMA_OK(set_address("192.0.2.5"));
}

TEST_F(Network, Ipv6AddressesAreSetByHandOrAssigned)
{
    using testing::Contains;
    using testing::Pair;
    using testing::StartsWith;

    EXPECT_FALSE(filled(IMA_VMW_GetExtendedIpProperties, plugin.pnp).defaultGateway6Valid);
    ASSERT_IMA_OK(set_address("2001:db8::a"));
    ASSERT_IMA_OK(IMA_VMW_SetDefaultGateway(plugin.phba, ima_address("2001:db8::1")));
    EXPECT_EQ(stack.v6.gateway, "2001:db8::1");
    EXPECT_THAT(ipv6_addresses(), Contains(Pair("2001:db8::a", IMA_VMW_IPV6_ADDRESS_STATIC)));
    const auto properties = filled(IMA_VMW_GetExtendedIpProperties, plugin.pnp);
    EXPECT_TRUE(properties.defaultGateway6Valid && !properties.routerAdvConfigurationEnabled);
    EXPECT_EQ(text_of(properties.defaultGateway6), "2001:db8::1");

    ASSERT_IMA_OK(set_address("2001:db8::a", IMA_VMW_ADDRESS_REMOVE));
    // After the removal no address but link-local ones, which start with fe80, may be left.
    EXPECT_THAT(ipv6_addresses(), testing::Each(Pair(StartsWith("fe80:"), testing::_)));

    lan.advertisement.emplace();
    // Method 0 cannot switch the automatic configuration on by itself. The same call passes
    // further down, when router advertisements are already in use.
    EXPECT_IMA_REFUSED(IMA_VMW_SetIpv6ConfigMethod(plugin.pnp, 0, IMA_TRUE));
    ASSERT_IMA_OK(IMA_VMW_SetIpv6ConfigMethod(plugin.pnp, IMA_VMW_IPV6_CONFIG_METHOD_ROUTER_ADVERTISEMENT, IMA_TRUE));
    // The link-local address comes first, followed by the one formed from the advertised prefix.
    // Both count as autoconfigured.
    EXPECT_THAT(ipv6_addresses(), ElementsAre(Pair(StartsWith("fe80:"), IMA_VMW_IPV6_AUTOCONF),
                                              Pair(StartsWith("2001:db8:"), IMA_VMW_IPV6_AUTOCONF)));
    EXPECT_IMA_OK(IMA_VMW_SetIpv6ConfigMethod(plugin.pnp, 0, IMA_TRUE));
    // With IMA_FALSE, method 0 switches the automatic configuration off, as the firmware's own
    // state then shows.
    ASSERT_IMA_OK(IMA_VMW_SetIpv6ConfigMethod(plugin.phba, 0, IMA_FALSE));
    EXPECT_FALSE(stack.v6.autoconfigures);
    EXPECT_IMA_OK(IMA_VMW_SetIpv6ConfigMethod(plugin.phba, IMA_VMW_IPV6_CONFIG_METHOD_DHCP, IMA_TRUE));
}

// On this chip the gateway is merely reported as not valid, while the call for the address block
// is refused and leaves the pointer null, so there is nothing to free.
TEST(NetworkWithoutIpv6, HasNoIpv6GatewayAndNoAddressBlock)
{
    Host host{board(ChipKind::tidewell3)};
    const Plugin plugin{host};
    EXPECT_FALSE(filled(IMA_VMW_GetExtendedIpProperties, plugin.phba).defaultGateway6Valid);

    IMA_VMW_NW_PORTAL_PROPERTIES* block = nullptr;
    EXPECT_EQ(IMA_VMW_GetNetworkPortalProperties(plugin.phba, &block), IMA_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(block, nullptr);
}

} // namespace
