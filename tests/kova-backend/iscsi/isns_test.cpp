// The iSNS server of a function.
#include "sim/firmware/iscsi/discovery.h"
#include "tests/kova-backend/iscsi/initiator.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

const std::string isns = iscsi_function + "/iSNS";
constexpr char server_address[] = "192.0.2.30";
// 3205 is the registered iSNS port. The tests configure this server without a port, so the library
// has to supply the number itself.
const sim::Portal server{server_address, 3205};

// Puts one iSNS server on the simulated network and configures it through the library. The tests
// then compare what the library lists with what the firmware stores.
class Isns : public InitiatorTest {
protected:
    using InitiatorTest::InitiatorTest;

    // The server knows one target, the disk at its portal, so a discovery that works finds exactly
    // that name.
    void SetUp() override { network.isns_servers[server] = {{disk_name, {{{disk_address}, 1}}}}; }

    Result configure(const Parameters& parameters = {{"IPAddress", server_address}}) const
    {
        return library.run(isns + "/ConfigureiSNSServer", parameters);
    }

    Result remove() const { return library.run(isns + "/DeleteiSNSServer", {{"InstanceNumber", "0"}}); }
    std::vector<std::string> servers() const { return values(isns, "iSNSServer", "IPAddress"); }
    // A reference into the firmware's own parameters. Writing through it changes them behind the
    // library's back, as another process would.
    MGMT_ISNS_PARAMS& stored() { return network.of(first_iscsi_function).parameters.isns_param; }
    uint32_t stored_count() { return stored().srv_count; }

    sim::IscsiDiscovery& network = host.firmware().topic<sim::IscsiDiscovery>();
};

TEST_F(Isns, AConfiguredServerLastsAndSuppliesTargets)
{
    EXPECT_EQ(configure(), ok());
    EXPECT_EQ(sim::text_of(stored().entity.initiator_iscsiname),
              library.get(logical_hba + "/InitiatoriSCSIName/InitiatoriSCSIName"));
    // The value is accepted in lower case and reads back as "Yes".
    EXPECT_EQ(library.set(isns + "/iSNSEnabled", "yes"), ok());

    library.restart();
    EXPECT_THAT(servers(), ElementsAre(server_address));
    EXPECT_EQ(library.get(isns + "/iSNSServer0/PortNumber"), "3205");
    EXPECT_EQ(library.get(isns + "/iSNSEnabled"), "Yes");
    EXPECT_EQ(library.run(discovery_group + "/RefreshAvailableTargets"), ok());
    EXPECT_THAT(target_names(), ElementsAre(disk_name));

    host.firmware().forget_received();
    // Setting the value it already has succeeds without a write to the firmware.
    EXPECT_EQ(library.set(isns + "/iSNSEnabled", "Yes"), ok());
    EXPECT_EQ(sent(op::iscsi_common::set_discovery_parameters), 0);

    EXPECT_EQ(remove(), ok());
    EXPECT_THAT(servers(), IsEmpty());
    EXPECT_EQ(stored_count(), 0);
    // Deleting the server leaves iSNS discovery enabled. With no server left, a second delete
    // names an instance that does not exist and fails.
    EXPECT_EQ(library.get(isns + "/iSNSEnabled"), "Yes");
    EXPECT_EQ(remove(), failure(KOVA_STATUS_INVALID_INSTANCE_NUM));
}

TEST_F(Isns, AnotherServerReplacesTheFirstEvenIfItDoesNotAnswer)
{
    ASSERT_TRUE(configure());
    // A server that does not answer is still stored in place of the first. The call succeeds, and
    // the last status carries the warning.
    EXPECT_EQ(configure({{"IPAddress", "2001:db8::30"}, {"PortNum", "4000"}}), ok(KOVA_STATUS_DEST_HOST_UNREACHABLE));
    EXPECT_THAT(servers(), ElementsAre("2001:0DB8:0000:0000:0000:0000:0000:0030"));
    EXPECT_EQ(library.get(isns + "/iSNSServer0/PortNumber"), "4000");

    network.isns_server_from_dhcp = server;
    EXPECT_EQ(library.run(isns + "/DiscoveryiSNSThruDHCP"), ok());
    EXPECT_THAT(servers(), ElementsAre(server_address));
    EXPECT_EQ(int{stored().flags}, isns_server_through_dhcp);

    stored().srv_count = 0;
    // The count was cleared in the firmware directly, so the library has to be told to read it
    // again.
    library.refresh(isns);
    EXPECT_THAT(servers(), IsEmpty());
}

TEST_F(Isns, ARefusedDeleteKeepsTheServer)
{
    ASSERT_TRUE(configure());
    // The delete can fail at the write, in two ways with separate statuses, or at the read of the
    // current parameters. After all three the server must still be listed.
    host.firmware().fail(op::iscsi_common::set_discovery_parameters, sim::illegal_field);
    EXPECT_EQ(remove(), failure(KOVA_STATUS_SET_DISCOVERY_FAILED));
    host.firmware().fail(op::iscsi_common::set_discovery_parameters, sim::failed(FW_DETAIL_HOST_UNREACHABLE));
    EXPECT_EQ(remove(), failure(KOVA_STATUS_DEST_HOST_UNREACHABLE));
    host.firmware().fail(op::iscsi_common::get_discovery_parameters, sim::illegal_field);
    EXPECT_EQ(remove().last_status, KOVA_STATUS_GET_DISCOVERY_FAILED);
    EXPECT_THAT(servers(), ElementsAre(server_address));

    // Another process was first. The count does not go below 0, and the firmware already has what was asked for.
    stored().srv_count = 0;
    host.firmware().fail(op::iscsi_common::set_discovery_parameters, sim::illegal_field);
    EXPECT_TRUE(remove());
    // The count is unsigned, so taking 1 from 0 would wrap to a huge number. The last write must
    // carry 0.
    const auto last_write = host.firmware().received(op::iscsi_common::set_discovery_parameters).back();
    EXPECT_EQ(uint32_t{last_write.read<DISCOVERY_PARAMS>().isns_param.srv_count}, 0);
    EXPECT_THAT(servers(), IsEmpty());
}

// The same fixture on a chip whose firmware refuses a second server, where the base fixture's
// replaces the first.
class TidewellIsns : public Isns {
protected:
    TidewellIsns() : Isns({board(ChipKind::tidewell3)}) {}
};

TEST_F(TidewellIsns, TheOneServerCannotBeReplaced)
{
    ASSERT_TRUE(configure());
    // The refusal must leave the first server in place, so a replacement may not delete it
    // beforehand.
    EXPECT_EQ(configure({{"IPAddress", "192.0.2.31"}}), failure(KOVA_STATUS_SET_DISCOVERY_FAILED));
    EXPECT_THAT(servers(), ElementsAre(server_address));
}

} // namespace
