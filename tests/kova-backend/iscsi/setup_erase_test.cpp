// Setting a function up at start-up, and erasing an adapter's iSCSI configuration.
#include "kova-backend/backend/common/refusals.h"
#include "sim/firmware/ip_stacks.h"
#include "sim/firmware/iscsi/discovery.h"
#include "tests/kova-backend/iscsi/initiator.h"
#include "wire/flash.h"

namespace {

using testing::Contains;
using testing::Each;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::SizeIs;
using testing::StartsWith;

const std::string second_function = "Tidewell0/iSCSIPhysicalHBA1";
const std::string other_adapters_function = "Tidewell1/iSCSIPhysicalHBA0";
const std::string tcpip = "/Network/TCPIPConfiguration";

using FunctionSetUp = InitiatorTest;

TEST_F(FunctionSetUp, AFailedTableReadLeavesSessionsUnreadButTargetsListed)
{
    serve_target(host);
    ASSERT_TRUE(add_target(library));
    ASSERT_TRUE(library.run(target0 + "/Login"));
    host.files.remove(target_file_path);

    host.firmware().fail(op::iscsi_common::get_route_table, sim::illegal_field, sim::Fault::always);
    library.restart();
    EXPECT_THAT(target_names(), ElementsAre(disk_name));
    EXPECT_THAT(library.instances(target0, "Session"), IsEmpty());

    host.firmware().clear_faults();
    library.restart();
    EXPECT_THAT(values(target0, "Session", "SessionStatus"), ElementsAre("Open"));
    EXPECT_THAT(library.instances(target0, "LUN"), SizeIs(2));
}

class Erase : public InitiatorTest {
protected:
    Erase() : InitiatorTest({board(ChipKind::orvale), board(ChipKind::orvale)}) { serve_target(host); }

    // A target without sessions comes first, and the second has an open boot session and a closed one.
    void configure(const std::string& function, int number)
    {
        const std::string own_address = "192.0.2." + std::to_string(number);
        const std::string far_address = "198.51.100." + std::to_string(number * 4);
        const std::string hba = function + "/LogicalHBA0";
        const std::pair<std::string, Parameters> commands[] = {
            {function + tcpip + "/ConfigureIPAddress", {{"IPAddress", own_address}, {"SubnetMask", "255.255.255.0"}}},
            {function + tcpip + "/RouteTable/AddRouteTableEntry",
             {{"Destination", far_address}, {"SubnetMask", "255.255.255.252"}, {"Gateway", "192.0.2.1"}}},
            {function + "/iSNS/ConfigureiSNSServer", {{"IPAddress", "192.0.2.30"}}},
            {hba + "/Discovery/AddSendTargetPortal", {{"IPAddress", disk_address}, {"PortNumber", "3260"}}},
            {hba + "/AddTarget", {{"TargetName", "iqn.idle"}, {"IPAddress", disk_address}}},
            {hba + "/Target0/Logout", {}},
            {hba + "/AddTarget", {{"TargetName", disk_name}, {"IPAddress", disk_address}, {"BootTarget", "True"}}},
            {hba + "/Target1/Login", {}},
            {hba + "/Target1/AddTargetPortal", {{"IPAddress", "192.0.2.11"}}},
        };
        for (const auto& [command, parameters] : commands)
            ASSERT_TRUE(library.run(command, parameters)) << command;
        ASSERT_TRUE(library.set(function + tcpip + "/DefaultGateway", "192.0.2.1"));
        ASSERT_TRUE(library.set(hba + "/InitiatorLoginOptions/HeaderDigest", "CRC32C"));
        ASSERT_TRUE(library.set(hba + "/InitiatorLoginOptions/HeaderParam", "Preferred"));
        ASSERT_TRUE(require_chap(hba + "/InitiatorLoginOptions"));
    }

    void expect_empty(const std::string& function) const
    {
        SCOPED_TRACE(function);
        EXPECT_THAT(library.instances(function + "/LogicalHBA0", "Target"), IsEmpty());
        EXPECT_THAT(library.instances(function + "/LogicalHBA0/Discovery", "SendTargetPortal"), IsEmpty());
        EXPECT_THAT(library.instances(function + "/iSNS", "iSNSServer"), IsEmpty());
        EXPECT_THAT(library.instances(function + tcpip + "/RouteTable", "RouteTableEntry"), IsEmpty());
    }

    std::vector<std::string> lines_of_other_adapter() const
    {
        std::vector<std::string> lines;
        for (const char* path : {target_file_path, portal_file_path, initiator_file_path})
            for (const std::string& line : host.files.lines(path))
                if (line.starts_with("Tidewell1,"))
                    lines.push_back(line);
        return lines;
    }

    Result erase() const
    {
        return library.run(second_function + "/EraseConfiguration", {{"LogicalHBAInstanceNumber", "0"}});
    }
};

TEST_F(Erase, EveryFunctionOfTheAdapterIsClearedBeforeOneFlashErase)
{
    ASSERT_NO_FATAL_FAILURE(configure(iscsi_function, 2));
    ASSERT_NO_FATAL_FAILURE(configure(second_function, 3));
    ASSERT_NO_FATAL_FAILURE(configure(other_adapters_function, 4));
    const std::vector<std::string> kept = lines_of_other_adapter();

    // The flash erase would hide what the steps before it left.
    const auto is_cleared = [&](const sim::Command&) {
        for (const uint8_t function : {first_iscsi_function, uint8_t{first_iscsi_function + 1}}) {
            const sim::IpStack& stack = host.firmware().topic<sim::IpStacks>().of(function);
            EXPECT_THAT(firmware_sessions(host, function), IsEmpty());
            EXPECT_THAT(stack.routes, IsEmpty());
            EXPECT_TRUE(stack.v4.gateway.is_zero());
        }
        return false;
    };
    host.firmware().inject({.opcode = op::common::write_flash, .when = is_cleared});
    host.firmware().forget_received();

    ASSERT_TRUE(erase());

    const sim::Received last = host.firmware().received().back();
    EXPECT_EQ(sent(op::common::write_flash), 1);
    EXPECT_EQ(last.opcode(), op::common::write_flash);
    EXPECT_EQ(last.function, first_iscsi_function + 1);
    EXPECT_THAT(last.payload, ElementsAre(3, 0, 0, 0, 6));

    EXPECT_THAT(host.files.lines(target_file_path), Each(StartsWith("Tidewell1,")));
    EXPECT_THAT(host.files.lines(portal_file_path), Each(StartsWith("Tidewell1,")));
    EXPECT_EQ(lines_of_other_adapter(), kept);
    for (const std::string key : {first_key, "Tidewell0,iSCSIPhysicalHBA1,LogicalHBA0,"})
        EXPECT_THAT(host.files.lines(initiator_file_path), Contains(key + default_option_fields));

    expect_empty(iscsi_function);
    expect_empty(second_function);
    library.restart();
    expect_empty(iscsi_function);
    expect_empty(second_function);
    EXPECT_THAT(library.instances(other_adapters_function + "/LogicalHBA0", "Target"), SizeIs(2));
}

TEST_F(Erase, AFailedStepLeavesTheFlashAlone)
{
    ASSERT_NO_FATAL_FAILURE(configure(iscsi_function, 2));

    vm_flag = true;
    EXPECT_EQ(erase(), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM));
    vm_flag = false;

    host.firmware().fail(op::iscsi_initiator::logout, sim::illegal_field, sim::Fault::always);
    EXPECT_FALSE(erase());
    EXPECT_THAT(target_names(), SizeIs(2));
    EXPECT_EQ(sent(op::common::write_flash), 0);

    // Records that stayed would bring their targets back.
    host.firmware().clear_faults();
    Host::user().inject({.calls = user::file_rename, .subject = "tgt.txt", .times = user::Fault::always});
    EXPECT_FALSE(erase());
    EXPECT_THAT(target_names(), SizeIs(2));
    EXPECT_EQ(sent(op::common::write_flash), 0);

    Host::user().clear_faults();
    EXPECT_TRUE(erase());
    expect_empty(iscsi_function);
}

} // namespace
