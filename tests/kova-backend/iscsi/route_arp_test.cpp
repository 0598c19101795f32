// The model's copies of the route and ARP tables.
#include "tests/support/ip_network.h"

namespace {

using Texts = std::vector<std::string>;
namespace command = op::iscsi_common;

struct RouteAndArp : testing::Test, NetworkedHost {
    Result add_route(int host_part, const std::string& group = tcpip)
    {
        return library.run(group + "RouteTable/AddRouteTableEntry",
                           {{"Destination", "198.51.100." + std::to_string(host_part)},
                            {"SubnetMask", "255.255.255.252"},
                            {"Gateway", "192.0.2.1"}});
    }
    Result add_arp(const char* address, const char* mac = "02-00-00-00-00-0A")
    {
        return library.run(tcpip + "ARPTable/AddARPTableEntry", {{"IPAddress", address}, {"MACAddress", mac}});
    }
    Result remove(const std::string& table, const char* number)
    {
        return library.run(tcpip + table + "/Delete" + table + "Entry", {{"InstanceNumber", number}});
    }
    Result refresh(const std::string& table) { return library.run(tcpip + table + "/Refresh" + table + "Entry"); }

    // "<instance number>=<value>" of each entry.
    Texts shown(const std::string& table, const std::string& property)
    {
        Texts entries;
        for (const std::string& name : library.children(tcpip + table))
            entries.push_back(name.substr((table + "Entry").size()) + "=" +
                              library.get(tcpip + table + "/" + name + "/" + property));
        return entries;
    }
    Texts routes() { return shown("RouteTable", "Destination"); }
    Texts arp_entries() { return shown("ARPTable", "IPAddress"); }
};

TEST_F(RouteAndArp, RoutesKeepTheirNumbersAcrossADelete)
{
    ASSERT_TRUE(add_route(4) && add_route(8) && add_route(12));
    EXPECT_EQ(remove("RouteTable", "1"), ok());
    EXPECT_EQ(routes(), (Texts{"0=198.51.100.4", "2=198.51.100.12"}));
    EXPECT_EQ(stack.routes.size(), 2U);
    for (const char* number : {"1", "02"})
        EXPECT_EQ(remove("RouteTable", number), failure(KOVA_STATUS_INVALID_INSTANCE_NUM)) << number;

    EXPECT_EQ(add_route(16), ok());
    EXPECT_EQ(routes(), (Texts{"0=198.51.100.4", "1=198.51.100.16", "2=198.51.100.12"}));
    EXPECT_EQ(stack.routes.back(), (sim::StaticRoute{"198.51.100.16", "255.255.255.252", "192.0.2.1"}));

    // A route is its three addresses together, and one that is listed twice is shown once.
    stack.routes[0].gateway = "192.0.2.2";
    stack.routes.push_back(stack.routes[1]);
    EXPECT_EQ(refresh("RouteTable"), ok());
    EXPECT_EQ(shown("RouteTable", "Gateway"), (Texts{"0=192.0.2.2", "1=192.0.2.1", "2=192.0.2.1"}));
    library.restart();
    EXPECT_EQ(routes(), (Texts{"0=198.51.100.4", "1=198.51.100.12", "2=198.51.100.16"}));
}

TEST_F(RouteAndArp, TheSeventeenthRouteOfAControllerIsRefused)
{
    const std::string second_function = "Tidewell0/iSCSIPhysicalHBA1/Network/TCPIPConfiguration/";
    for (int route = 1; route <= 16; route++)
        ASSERT_EQ(add_route(4 * route, route % 2 ? tcpip : second_function), ok());
    EXPECT_EQ(add_route(68), failure(KOVA_STATUS_EXCEED_ROUTE_ENTRIES));
    EXPECT_EQ(add_route(8), failure(KOVA_STATUS_CANNOT_SAVE_ROUTE));
    EXPECT_EQ(routes().size(), 8U);
}

TEST_F(RouteAndArp, TheEraseGivesUpOnARouteThatWillNotGo)
{
    ASSERT_TRUE(add_route(4));
    firmware.fail(command::edit_route_table, sim::success, sim::Fault::always);
    firmware.forget_received();
    EXPECT_TRUE(library.run(iscsi_function + "/EraseConfiguration"));
    EXPECT_EQ(firmware.received(command::edit_route_table).size(), 1U);
}

TEST_F(RouteAndArp, ArpEntriesAreRenumbered)
{
    ASSERT_TRUE(add_arp("192.0.2.1") && add_arp("192.0.2.2") && add_arp("192.0.2.3", "02:00:00:00:00:B3"));
    EXPECT_EQ(last_sent(command::edit_arp_table),
              (sim::Bytes{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 192, 0, 2, 3, 0, 0, 0, 0,
                          0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0, 2, 0, 0, 0, 0, 0xB3}));
    EXPECT_EQ(remove("ARPTable", "1"), ok());
    EXPECT_EQ(arp_entries(), (Texts{"0=192.0.2.1", "1=192.0.2.3"}));
    EXPECT_EQ(shown("ARPTable", "MACAddress"), (Texts{"0=02-00-00-00-00-0a", "1=02-00-00-00-00-b3"}));
    EXPECT_EQ(remove("ARPTable", "2"), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));

    KOVA_persistency_info record;
    EXPECT_EQ(KOVA_get_persistence_info(library.tag(tcpip + "ARPTable/ARPTableEntry0"), &record), KOVA_STATUS_SUCCESS);
    EXPECT_NE(KOVA_get_persistence_info(library.tag(tcpip + "ARPTable/ARPTableEntry1"), &record), KOVA_STATUS_SUCCESS);
}

TEST_F(RouteAndArp, InvalidEntriesAreNotSent)
{
    EXPECT_EQ(add_arp("192.0.2.1", "00-11-22-33-44-5G"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(add_arp("2001:db8::1"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(library.run(tcpip + "RouteTable/AddRouteTableEntry",
                          {{"Destination", "198.51.100.4"}, {"SubnetMask", "255.255.255.0"}, {"Gateway", "fe80::1"}}),
              failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_TRUE(firmware.received(command::edit_arp_table).empty());
    EXPECT_TRUE(firmware.received(command::edit_route_table).empty());
}

TEST_F(RouteAndArp, ATableThatCannotBeTrustedLeavesTheEntriesAlone)
{
    ASSERT_TRUE(add_route(4) && add_arp("192.0.2.1"));
    firmware.fail(command::get_route_table, firmware_error);
    EXPECT_EQ(refresh("RouteTable"), failure(KOVA_STATUS_GET_ROUTE_TABLE));
    firmware.fail(command::get_arp_table, firmware_error);
    EXPECT_EQ(refresh("ARPTable"), failure(KOVA_STATUS_GET_ARP_TABLE));
    firmware.inject({.opcode = command::get_arp_table, .tamper = [](auto& sent) { sent.reply(uint32_t{65}); }});
    EXPECT_EQ(refresh("ARPTable"), failure());
    EXPECT_EQ(routes(), Texts{"0=198.51.100.4"});
    EXPECT_EQ(arp_entries(), Texts{"0=192.0.2.1"});

    stack.arp_table.resize(sim::IpStacks::max_arp_entries);
    EXPECT_EQ(refresh("ARPTable"), ok());
    EXPECT_EQ(arp_entries().size(), 64U);

    // The empty rest of the answer reads as one more route.
    firmware.inject({.opcode = command::get_route_table, .tamper = [](auto& sent) { sent.reply(UINT32_MAX); }});
    EXPECT_EQ(refresh("RouteTable"), ok());
    EXPECT_EQ(routes(), (Texts{"0=198.51.100.4", "1=0.0.0.0"}));
}

TEST_F(RouteAndArp, ARefreshMakesUpForAnyFailedAllocation)
{
    for (int allocation = 0;; allocation++) {
        stack.routes.clear();
        stack.arp_table.clear();
        ASSERT_TRUE(refresh("RouteTable") && refresh("ARPTable"));
        Host::user().inject({.calls = user::allocation, .skip = allocation});
        const bool added = add_route(4) && add_arp("192.0.2.1");
        const bool struck = Host::user().faults_struck() != 0;
        Host::user().clear_faults();
        EXPECT_NE(added, struck) << allocation;
        if (!struck)
            break;
        ASSERT_TRUE(refresh("RouteTable") && refresh("ARPTable"));
        EXPECT_EQ(routes().size(), stack.routes.size());
        EXPECT_EQ(arp_entries().size(), stack.arp_table.size());
    }
}

} // namespace
