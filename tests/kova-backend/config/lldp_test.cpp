// A port's LLDP switches, what its neighbour advertises, and the counters.
#include "sim/firmware/lldp.h"
#include "tests/kova-backend/config/dcb_host.h"

namespace {

// The agent is looked up through the firmware reference of DcbHost, which works because a base is
// initialised before the members of the derived struct.
struct Lldp : testing::Test, DcbHost {
    const std::string local = port + "LLDP/LocalConfiguration";
    const std::string peer = port + "LLDP/PeerConfiguration";
    sim::Lldp& agent = firmware.topic<sim::Lldp>();
};

TEST_F(Lldp, EachSwitchChangesItsOwnBit)
{
    // Each request is the full set of switches with only the named one off. The first byte
    // combines two of them: 3 without TxState is 2, and without RxState it is 1. The last row is a
    // byte shorter because the recorded payload does not show the final 0.
    const std::pair<std::string, sim::Bytes> switches[] = {
        {"TxState", {2, 1, 1, 1, 1}},
        {"RxState", {1, 1, 1, 1, 1}},
        {"PortDescriptionTLV", {3, 0, 1, 1, 1}},
        {"SystemNameTLV", {3, 1, 0, 1, 1}},
        {"SystemDescriptionTLV", {3, 1, 1, 0, 1}},
        {"SystemCapabilitiesTLV", {3, 1, 1, 1}},
    };
    for (const auto& [name, request] : switches) {
        const std::string property = local + "/" + name;
        firmware.forget_received();
        // The switch is on already, so this sends nothing, which is why a single command is
        // expected after two sets.
        EXPECT_EQ(library.set(property, "enabled"), ok());
        EXPECT_EQ(library.set(property, "Disabled"), ok());
        const auto sent = firmware.received(op::lldp::set_config);
        ASSERT_EQ(sent.size(), 1U) << name;
        EXPECT_EQ(sent[0].payload, request) << name;
        EXPECT_EQ(library.get(property), "Disabled");
        EXPECT_EQ(library.get("Tidewell0/PortDiscoveryAndConfiguration0/LLDP/LocalConfiguration/" + name), "Enabled");
        // Turned on again so that the next row starts with every switch on.
        EXPECT_EQ(library.set(property, "Enabled"), ok());
    }
}

TEST_F(Lldp, TheNeighbourShowsWhileThePortListens)
{
    const Texts nobody{"", "Unknown", "", "Unknown", "", "", "", "Unknown", "0"};
    EXPECT_EQ(values(peer), nobody);

    sim::LldpAdvertisement neighbour{.chassis_id_type = 1, .port_id_type = 6, .ttl = 90, .system_capabilities = 0x14};
    sim::set_text(neighbour.chassis_id, std::string(256, 'c'));
    sim::set_text(neighbour.port_id, "1/7");
    sim::set_text(neighbour.port_description, "uplink");
    sim::set_text(neighbour.system_name, "rack4");
    sim::set_text(neighbour.system_description, "Top of rack");
    agent.announce(1, neighbour);
    // The 256 characters of the chassis ID come back as 255. The capabilities 0x14 have two bits
    // set, bridge and router in LLDP, but only the lower one is named.
    EXPECT_EQ(values(peer), (Texts{std::string(255, 'c'), "Chassis Component", "1/7", "Agent Circuit Id", "uplink",
                                   "rack4", "Top of rack", "Bridge", "90"}));
    EXPECT_EQ(values(local, {"PortId", "SystemCapabilities"}), (Texts{"1", "Station"}));

    ASSERT_TRUE(library.set(local + "/RxState", "Disabled"));
    // The neighbour has not withdrawn anything; the port shows nobody because it no longer
    // listens.
    EXPECT_EQ(values(peer), nobody);
}

TEST_F(Lldp, CountersComeFromTheirOwnFields)
{
    agent.at(1).counters = {1, 2, 3, 4, 5, 6, 7, 8};
    // The numbers differ so that each property reveals its field. The third property comes from
    // the fifth field, and fields 3, 6 and 8 are not shown at all.
    EXPECT_EQ(values(port + "LLDP/LLDPStatistics"), (Texts{"1", "2", "5", "4", "7"}));
}

} // namespace
