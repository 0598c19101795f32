// Finding the drivers' ports, and carrying a command to each kind of them.
#include "kova-backend/linux/driver_queries.h"
#include "kova-backend/linux/ports.h"
#include "kova-backend/linux/transport.h"
#include "tests/support/host.h"
#include "tests/support/library.h"
#include "wire/controller.h"

#include <gmock/gmock.h>

namespace {

using testing::ElementsAre;
using testing::UnorderedElementsAre;

constexpr Address iscsi_port{.tw_port_number = 2, .driver = Driver::iscsi};
constexpr Address nic_port{.tw_port_number = 1, .driver = Driver::nic};

struct AttributesQuery {
    KOVA_status_t send(const Address& to, Opcode opcode = op::common::get_controller_attributes)
    {
        return KOVA_IssueIOCTL(to, opcode, {reinterpret_cast<uint8_t*>(this), sizeof *this});
    }

    IOCTL_HEADER header{};
    MGMT_CONTROLLER_ATTRIBUTES attributes{};
};

// Each row as "name bus.function origin".
std::vector<std::string> rows(const PortTable& table, const InterfaceName* names)
{
    std::vector<std::string> texts;
    for (int row = 0; row < table.valid_hba; ++row)
        texts.push_back(std::string(names[row]) + " " + std::to_string(table.pci_info[row].bus_number) + "." +
                        std::to_string(table.pci_info[row].pf_num) + " " + std::to_string(table.driver_type[row]));
    return texts;
}

std::vector<std::string> nic_rows()
{
    return rows(kova_glob.nic, kova_glob.nic.ifnames);
}

TEST(PortEnumeration, TheShortListServesWhenTheLongOneFails)
{
    Host host{board(ChipKind::orvale)};
    Host::user().inject(
        {.calls = user::management_call, .subject = "nrvnetMgmtToKernel:32", .times = user::Fault::always});
    const Library library{host};

    EXPECT_GT(Host::user().faults_struck(), 0);
    EXPECT_THAT(nic_rows(), UnorderedElementsAre("vmnic0 10.0 2", "vmnic1 10.1 2"));
    EXPECT_THAT(rows(kova_glob.iscsi, kova_glob.iscsi.vmhba), ElementsAre("vmhba3 10.2 2", "vmhba4 10.3 2"));
}

TEST(PortEnumeration, ACountFromADriverIsClippedToTheTable)
{
    Host host{board(ChipKind::orvale).iscsi_only()};
    host.iscsi_driver().reported_count = 300;
    EXPECT_EQ(os_get_port_instances(), MAX_DRIVER_PORTS);
}

TEST(PortEnumeration, LegacyDevicesAndTheHostConfigurationGivePortsAndNames)
{
    Host host{board(ChipKind::tidewell3).with_ports(3), {.nic = Access::legacy_device, .iscsi = Access::legacy_device}};
    Host::user().devices.erase("/vmfs/devices/char/vmkdriver/tw2iscsi_1");
    host.files.write(HOST_CONFIGURATION_FILE, "/device/000:010:00.1/vmkname = \"vmnic1234567\"\n"
                                              "/device/000:010:00.0/vmkname = \"vmnic7\"\n");
    host.legacy_nic_driver.functions[1].info = {.mtu = 9000, .vf_table = {.number_vfs = 2}};
    const Library library{host};

    EXPECT_THAT(nic_rows(), ElementsAre("vmnic7 10.0 1", "vmnic1234 10.1 1", " 10.2 0"));
    ASSERT_EQ(kova_glob.iscsi.valid_hba, 2);
    char name[LEGACY_VMHBA_NAME_SIZE];
    ASSERT_EQ(ioctl_get_vmhba_name(2, name), 0);
    EXPECT_STREQ(name, "vmhba5");

    tw_drvinfo info{};
    EXPECT_EQ(ioctl_get_mtu(2, info), 0);
    EXPECT_EQ(info.mtu, 9000);
    EXPECT_EQ(ioctl_get_virt_f_info(2, info), 0);
    EXPECT_EQ(info.vf_table.number_vfs, 2);
    EXPECT_EQ(kova_glob.nic.os_handles[0], NO_OS_HANDLE);

    // The legacy NIC device carries no commands.
    host.firmware().forget_received();
    EXPECT_EQ(AttributesQuery{}.send(nic_port), KOVA_STATUS_FAILURE);
    EXPECT_TRUE(host.firmware().received().empty());
}

TEST(Transport, TheTimeOutFollowsTheDriverAndTheOpcode)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    const struct {
        Address to;
        Opcode opcode;
        uint32_t timeout;
    } cases[] = {
        {iscsi_port, op::common::get_controller_attributes, 120},
        {nic_port, op::common::get_controller_attributes, 30},
        {iscsi_port, op::iscsi_common::release_stateless_address, 20},
        {nic_port, op::low_level::loopback_test, 11},
    };
    for (const auto& [to, opcode, timeout] : cases) {
        host.firmware().fail(opcode, sim::not_supported);
        AttributesQuery query;
        EXPECT_EQ(query.send(to, opcode), 0) << "a refusal by the firmware is still a delivery";
        EXPECT_EQ(query.header.response.status, FW_STATUS_NOT_SUPPORTED);
        EXPECT_EQ(uint32_t{host.firmware().received(opcode).back().header.timeout}, timeout);
    }
}

TEST(Transport, AnUndeliveredCommandLeavesTheEnvelopeAsItWasSent)
{
    Host host{board(ChipKind::korrin)};
    const Library library{host};
    const auto expect_undelivered = [](const Address& to) {
        AttributesQuery query;
        query.attributes.netfilters = 0x5a;
        EXPECT_EQ(query.send(to), KOVA_STATUS_FAILURE);
        EXPECT_EQ(query.attributes.netfilters, 0x5a);
        EXPECT_EQ(uint32_t{query.header.request.request_length}, sizeof query.attributes);
    };

    expect_undelivered({.tw_port_number = 1, .driver = Driver::none});

    for (const size_t nic : {0, 1})
        host.device(nic).quiesce();
    expect_undelivered(nic_port);
    for (const size_t nic : {0, 1})
        host.device(nic).start();

    host.firmware().inject({.opcode = op::common::get_controller_attributes, .times = 2, .silent = true});
    expect_undelivered(iscsi_port);
    expect_undelivered(nic_port);
}

TEST(Transport, OnlyAnIoErrorOfTheLegacyDeviceIsAFailure)
{
    Host host{board(ChipKind::tidewell3).iscsi_only(), {.iscsi = Access::legacy_device}};
    const Library library{host};

    AttributesQuery query;
    EXPECT_EQ(query.send(iscsi_port), 0);
    EXPECT_EQ(query.attributes.pci_function_number, 1);

    Host::user().inject({.calls = user::device_request, .error = EIO});
    EXPECT_EQ(query.send(iscsi_port), KOVA_STATUS_ARM_TIMEOUT);
    Host::user().inject({.calls = user::device_request, .error = EINVAL});
    EXPECT_EQ(query.send(iscsi_port), 0);
}

TEST(DriverQueries, KorrinsConfigurationSpaceIsReadThroughEitherDriver)
{
    {
        Host host{board(ChipKind::korrin).nic_only()};
        const Library library{host};
        char text[600];
        ASSERT_EQ(KOVA_get_korrin_pci_data(1, 0, 20, text), 0);
        EXPECT_THAT(text, testing::MatchesRegex("56 4e 44 54 (.. ){12}\n(.. ){4}"));
        EXPECT_EQ(KOVA_get_korrin_pci_data(1, 0, 256, text), KOVA_STATUS_FAILURE);
    }
    Host host{board(ChipKind::korrin).nic_only(), {.nic = Access::legacy_device}};
    const Library library{host};
    uint32_t link_status = 0;
    ASSERT_EQ(ioctl_korrin_read_pci_conf(1, link_status), 0);
    EXPECT_EQ(link_status >> 20 & 0x3f, 8U) << "the link's width";
}

} // namespace
