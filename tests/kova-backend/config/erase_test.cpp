// The erase commands, and the return of a Corvel edition's addresses to those of the factory.
#include "sim/firmware/objects.h"
#include "tests/kova-backend/config/profile_fixture.h"

namespace {

using Areas = std::vector<uint32_t>;
using sim::Bytes;

// These are values of op_type in a flash write command. on_erase_of matches on them, and
// erased_areas results are compared with them in the order of sending.
constexpr uint32_t iscsi_area = 6, nic_area = 14, port_area = 15, wwn_area = 27;
constexpr sim::Mac assigned_mac{0x02, 0xAA, 0, 0, 0, 0x01};
constexpr uint8_t status_changed = 1;

// A header, a TLV of another kind, and an iSCSI MAC TLV.
Bytes nic_region(const sim::Mac& mac, uint8_t status)
{
    Bytes region{'N', 'R', 'G', 'N', 14, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 5, 1, 0, 0x77, 33, 7, 0, status};
    sim::append(region, mac);
    return region;
}

// Offsets into the result of nic_region. Byte 21 holds 7, for the status byte and the six of the
// MAC. Byte 4 holds 14, for everything from byte 16 to the end of the 30 bytes. A change to the
// layout there must be carried over here.
constexpr size_t area_length_at = 4, mac_length_at = 21;

// An adapter that starts with channels on and an assigned MAC in the stored region of four
// functions. The library is opened as a member, before the constructor body plants this state, so
// the body has to end with a restart.
class CorvelEdition : public testing::Test {
protected:
    CorvelEdition()
    {
        profiles_of(host).preset([](sim::Configuration& configuration) { configuration.set_mc_type(mc_type_qmx); });
        for (int function = 0; function < 4; function++)
            region_of(function) = assigned;
        library.restart();
    }

    // Functions alternate between the two ports: 0 and 1 are the first partitions of ports 0 and
    // 1, and 2 and 3 the second ones. The result refers to the stored object, so tests use it both
    // to plant and to inspect.
    Bytes& region_of(int function)
    {
        return host.firmware().topic<sim::Objects>().contents["/nicdata/Port" + std::to_string(function % 2) +
                                                              "/Partition" + std::to_string(function / 2 + 1) +
                                                              "/Region1"];
    }

    Bytes factory_region(int function)
    {
        const sim::Board& board = host.firmware().board();
        return nic_region(board.factory_mac(board.functions.at(function)), status_changed);
    }

    // The record is cleared after the two settings, so that it holds only what the save sends.
    // EXPECT_TRUE is used since the ASSERT macros need a function that returns void.
    Result turn_channels_off()
    {
        for (const char* port : {"Port0", "Port1"})
            EXPECT_TRUE(library.set(configured_profile + port + "/MCType", "None"));
        host.firmware().forget_received();
        return library.run(management + "SaveProfile");
    }

    const Bytes assigned = nic_region(assigned_mac, 0);
    Host host{board(ChipKind::orvale).with_subsystem(pci_subsystems_corvel.back())};
    Library library{host};
};

TEST_F(CorvelEdition, TurningChannelsOffResetsAllButEachPortsFirstFunction)
{
    // A save that leaves the channels on must not touch the flash.
    ASSERT_TRUE(library.run(management + "SaveProfile"));
    EXPECT_EQ(erased_areas(host), Areas{});

    EXPECT_EQ(turn_channels_off(), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    for (int function = 0; function < 4; function++)
        EXPECT_EQ(region_of(function), function < 2 ? assigned : factory_region(function)) << function;
    EXPECT_EQ(erased_areas(host), Areas{wwn_area});
    // The 14 is the area length from nic_region, so the data written is the area and not the whole
    // region of 30 bytes.
    EXPECT_EQ(host.firmware().received(op::common::write_object).at(0).header.request_length, 132 + 14u);

    ASSERT_TRUE(library.run(management + "SetFactoryDefaults"));
    EXPECT_EQ(region_of(0), factory_region(0));
    // The record has not been cleared since the channels were turned off, so the first entry is
    // from that save and the second from the factory defaults, which also reset the first
    // function.
    EXPECT_EQ(erased_areas(host), (Areas{wwn_area, wwn_area}));
}

TEST_F(CorvelEdition, OnlyASaveThatTheFirmwareTookTouchesTheFlash)
{
    // The firmware has channels off already, so that a rebuild after the failure reads "None" too.
    profiles_of(host).saved.set_mc_type(mc_type_none);
    // The fault is armed before MCType is set, yet those settings are expected to succeed, so it
    // is the save that meets it.
    for (const Opcode opcode : {op::common::get_profile_config, op::common::set_profile_config}) {
        host.firmware().fail(opcode, sim::illegal_field);
        EXPECT_EQ(turn_channels_off().status, KOVA_STATUS_FAILURE);
        EXPECT_EQ(region_of(2), assigned);
        EXPECT_EQ(erased_areas(host), Areas{});
    }

    // The query for a needed reset comes after the save and the erase. Its failure is reported,
    // but the flash has been changed by then.
    host.firmware().fail(op::common::get_reset_needed, sim::illegal_field);
    EXPECT_EQ(turn_channels_off(), failure(KOVA_STATUS_GET_RESET_FAILED));
    EXPECT_EQ(erased_areas(host), Areas{wwn_area});
}

TEST_F(CorvelEdition, ACorruptRegionAloneIsLeftUnwritten)
{
    // In turn: an area length of 15 that runs past the end, a MAC length of 8 that does the same,
    // lengths of 6 and 13 that agree with each other but leave the MAC a byte short, and an answer
    // that claims far more bytes than the region has.
    const std::function<void(Bytes&)> corruptions[] = {
        [](Bytes& region) { region[area_length_at]++; },
        [](Bytes& region) { region[mac_length_at]++; },
        [](Bytes& region) { region[mac_length_at]--, region[area_length_at]--; },
        [&](Bytes&) {
            host.firmware().inject(
                {.opcode = op::common::read_object, .tamper = [](sim::Command& command) {
                     reinterpret_cast<READ_OBJECT_PARAMS&>(command.payload[0]).response.actual_read_length = 32869;
                 }});
        },
    };
    for (const auto& corrupt : corruptions) {
        // Each round starts from two good regions. Function 3 is the control: its reset must go
        // ahead although function 2 was skipped, which accounts for the single write.
        region_of(2) = region_of(3) = assigned;
        corrupt(region_of(2));
        const Bytes before = region_of(2);
        EXPECT_TRUE(turn_channels_off());
        EXPECT_EQ(host.firmware().received(op::common::write_object).size(), 1u);
        EXPECT_EQ(region_of(2), before);
        EXPECT_EQ(region_of(3), factory_region(3));
    }
}

// Erases of all areas share one opcode, so the fault looks at the area inside the command. Both
// arguments are captured or stored by value because the fault outlives this call.
sim::Fault on_erase_of(uint32_t area, sim::Status status)
{
    return {.opcode = op::common::write_flash,
            .when = [=](const sim::Command& command) { return command.read<FLASHROM_PARAMS>().op_type == area; },
            .status = status};
}

TEST(AdapterErase, AllRunsEveryStepAndReportsTheFirstFailure)
{
    Host host{board(ChipKind::orvale)};
    const Library library{host};
    // Checks on each run that all six erases and the profile reset were sent, whatever faults are
    // armed, and leaves the result to the caller.
    const auto erase_all = [&] {
        host.firmware().forget_received();
        const Result result = library.run("Tidewell0/EraseAllConfiguration");
        EXPECT_EQ(erased_areas(host), (Areas{iscsi_area, iscsi_area, port_area, port_area, nic_area, nic_area}));
        EXPECT_EQ(host.firmware().received(op::common::set_factory_profile_config).size(), 1u);
        return result;
    };

    // Neither a request to reboot nor an adapter that does not know the profile reset counts as a
    // failure here.
    host.firmware().inject(on_erase_of(port_area, {FW_STATUS_REBOOT_REQUIRED}));
    host.firmware().fail(op::common::set_factory_profile_config, sim::not_supported);
    EXPECT_EQ(erase_all(), ok(KOVA_STATUS_ERASED_REBOOT));

    host.firmware().inject(on_erase_of(port_area, sim::not_supported));
    host.firmware().inject(on_erase_of(nic_area, sim::illegal_field));
    // The port areas are erased before the NIC ones, so the port's failure is reported and the
    // later one is dropped.
    EXPECT_EQ(erase_all(), (Result{KOVA_STATUS_NOT_SUPPORTED, KOVA_STATUS_PORTDISC_ERASE_FAILED}));
}

TEST(AdapterErase, ARequestToRebootIsASuccessForAFunctionButNotForAPort)
{
    Host host{board(ChipKind::tidewell3).nic_only()};
    const Library library{host};
    // The fault covers two commands, one for each call below, so both meet the same answer and
    // differ only in how they report it.
    host.firmware().fail(op::common::write_flash, {FW_STATUS_REBOOT_REQUIRED}, 2);
    EXPECT_EQ(library.run("Tidewell0/NICPhysicalHBA1/EraseNICConfiguration"),
              ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));
    EXPECT_EQ(library.run("Tidewell0/PortDiscoveryAndConfiguration1/ErasePortandDiscoveryConfiguration"),
              (Result{KOVA_STATUS_REBOOT_REQUIRED, KOVA_STATUS_PORTDISC_ERASE_FAILED}));
    const auto erases = host.firmware().received(op::common::write_flash);
    EXPECT_EQ(erases.size(), 2U);
    for (const sim::Received& erase : erases)
        EXPECT_EQ(erase.function, 1);
}

} // namespace
