/*
 * Opens the library on simulated hosts and checks which adapters, functions and virtual functions
 * appear in the model. Constructing the Library runs the enumeration, so boards, driver access and
 * firmware faults have to be set up before it. The last tests take a device away from an open
 * library: the running call fails, and the model is rebuilt when the outermost PublicCall ends.
 */
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova/hierarchy.h"
#include "kova/public_call.h"
#include "sim/chip/chip.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/oem.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;
using testing::IsEmpty;

SUITE_ON_EVERY_CHIP(NicEnumerationOnEveryChip);

TEST_P(NicEnumerationOnEveryChip, FunctionsOfBothDriversFormAdapters)
{
    // The adapter without iSCSI functions is in the first slot, and still gets the second number.
    Host host{{board(ChipKind::orvale).with_ports(1).nic_only().with_vfs(8), board(GetParam())},
              {.parameters = {"max_vfs=3"}}};
    // Firmware indexes follow the order of the boards, while the adapter with iSCSI functions is
    // numbered first in the model. So firmware(1) belongs to Tidewell0 here, and firmware(0) to
    // Tidewell1.
    const sim::Board& converged = host.firmware(1).board();
    const sim::FunctionPlan& second_nic = *converged.find_function(1);

    const Library library{host};

    EXPECT_THAT(library.children(""), ElementsAre("Tidewell0", "Tidewell1"));
    EXPECT_EQ(library.instances("Tidewell0", iscsi_function_class).size(), 2);
    EXPECT_EQ(library.instances("Tidewell0", nic_function_class).size(), 2);
    EXPECT_THAT(library.instances("Tidewell0/NICPhysicalHBA0", "NICLogicalHBA"), IsEmpty());
    // The board offers eight virtual functions, but the driver parameter max_vfs=3 leaves three,
    // numbered 0 to 2.
    EXPECT_THAT(library.instances("Tidewell1/NICPhysicalHBA0", "NICLogicalHBA"),
                ElementsAre("Tidewell1/NICPhysicalHBA0/NICLogicalHBA0", "Tidewell1/NICPhysicalHBA0/NICLogicalHBA1",
                            "Tidewell1/NICPhysicalHBA0/NICLogicalHBA2"));

    // Interface names run on across the boards: the single port in the first slot is vmnic0 and
    // the converged board has vmnic1 and vmnic2, so its second NIC function is vmnic2.
    const std::pair<std::string, std::string> values[] = {
        {"Tidewell0/SerialNumber", converged.serial_number()},
        {"Tidewell0/ModelNumber", converged.model},
        {"Tidewell0/Capabilities", "Raw Ethernet,iSCSI Initiator"},
        {"Tidewell0/OEM/OEMSerialNumber", "OEM-" + converged.serial_number()},
        {"Tidewell0/NICPhysicalHBA1/PortNumber", "1"},
        {"Tidewell0/NICPhysicalHBA1/IfName", "vmnic2"},
        {"Tidewell0/NICPhysicalHBA1/IsVF", "False"},
        {"Tidewell0/NICPhysicalHBA1/MACAddress", mac_text(converged.factory_mac(second_nic)).c_str()},
        {"Tidewell0/NICPhysicalHBA1/PCI/BusNumber", formatted("0x%x", converged.bus).c_str()},
        {"Tidewell0/NICPhysicalHBA1/Driver/DriverName", "nrvnet.o"},
        {"Tidewell0/iSCSIPhysicalHBA1/Driver/DriverVersion", sim::IscsiDriver::version},
        {"Tidewell1/SerialNumber", host.firmware(0).board().serial_number()},
        {"Tidewell1/ControllerStatus", "Alive"},
    };
    for (const auto& [path, value] : values)
        EXPECT_EQ(library.get(path), value) << path;

    // Both drivers have a function on port 1 of the converged adapter, and the bitmap then names
    // iSCSI.
    EXPECT_EQ(get_port_bitmap(0, 1), Driver::iscsi);
    EXPECT_EQ(get_port_bitmap(1, 0), Driver::nic);
    EXPECT_EQ(kova_glob.protocols_bitmap[0], PROTOCOL_BIT_ISCSI);
}

// The error strikes before the library opens, so the enumeration meets an adapter that cannot
// answer. Its functions must still be listed, while the firmware's values stay unfilled. The
// healthy second board of the same kind is the comparison.
TEST(NicEnumeration, ADeadAdapterStaysButIsNotFilled)
{
    Host host{{board(ChipKind::tidewell3), board(ChipKind::tidewell3)}};
    host.chip(0).raise_ue({.recoverable = false});
    host.clock().advance(5s);

    const Library library{host};

    EXPECT_EQ(library.get("Tidewell0/ControllerStatus"), "Dead");
    EXPECT_EQ(library.instances("Tidewell0", nic_function_class).size(), 2) << "matched by bus and device";
    EXPECT_THAT(host.firmware(0).received(op::common::get_oem_attributes), IsEmpty());
    EXPECT_EQ(library.get("Tidewell0/OEM/OEMSerialNumber"), "Unknown");
    EXPECT_NE(library.get("Tidewell1/OEM/OEMSerialNumber"), "Unknown");

    // These two would be filled in even without an answer from the firmware.
    EXPECT_THAT(library.instances("Tidewell0", port_class), IsEmpty());
    EXPECT_EQ(library.instances("Tidewell1", port_class).size(), 2);
    EXPECT_EQ(library.get("Tidewell0/LinkReconfiguration/ActiveLinkConfigID"), "0");
    EXPECT_EQ(library.get("Tidewell1/LinkReconfiguration/ActiveLinkConfigID"), "N/A");
}

// SerialNumber reads N/A here, so a serial cannot tie the two functions together. They must still
// end up under one adapter.
TEST(NicEnumeration, AKorrinWithoutFactorySerialsIsMatchedByItsPlace)
{
    Host host{board(ChipKind::korrin).nic_only()};
    sim::set_text(host.firmware().topic<sim::Oem>().attributes.oem_serial_number, "");

    const Library library{host};

    EXPECT_EQ(library.get("Tidewell0/SerialNumber"), "N/A");
    EXPECT_EQ(library.instances("Tidewell0", nic_function_class).size(), 2);
}

TEST(NicEnumeration, TheLowerKorrinIdFormsNoAdapter)
{
    Host host{board(ChipKind::korrin).nic_only()};
    // The command itself succeeds, and just the device ID in its answer is replaced. The fault has
    // to last, because one unaltered answer would report the board's own ID.
    host.firmware().inject({.opcode = op::common::get_controller_attributes,
                            .times = sim::Fault::always,
                            .tamper = [](sim::Command& command) {
                                record_in<MGMT_CONTROLLER_ATTRIBUTES>(command.payload)->pci_device_id =
                                    PCI_DEVICE_KORRIN_LOWER;
                            }});

    EXPECT_THAT(Library{host}.children(""), IsEmpty());
}

TEST_P(NicEnumerationOnEveryChip, AGuestIsToldByTheFirmwaresRefusal)
{
    sim::Board passed_through = board(GetParam()).nic_only();
    passed_through.seen_from_guest = true;
    Host host{passed_through};

    const Library library{host};

    // On tidewell2 IsVF stays false although the board is seen from a guest, so the refusal of
    // ControllerStatus is expected on the other kinds alone.
    const bool has_probe = GetParam() != ChipKind::tidewell2;
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA0/IsVF"), true_text(has_probe));
    if (has_probe) {
        EXPECT_EQ(library.read("Tidewell0/ControllerStatus"), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM));
    }
}

TEST(NicEnumeration, LegacyPortsAreKnownFromTheDriverAlone)
{
    Host host{board(ChipKind::tidewell3).nic_only(), {.nic = Access::legacy_device}};
    // This reference reaches into the simulated driver's own record. The board is given no count
    // of virtual functions, so the two found below NICPhysicalHBA1 come from number_vfs.
    tw_drvinfo& info = host.legacy_nic_driver.functions[1].info;
    info.vf_table.number_vfs = 2;

    const Library library{host};

    EXPECT_THAT(library.children(""), ElementsAre("Tidewell0"));
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA1/PCI/FunctionNumber"), "0x1");
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA1/Driver/DriverName"), "tw2net.o");
    EXPECT_EQ(library.instances("Tidewell0/NICPhysicalHBA1", "NICLogicalHBA").size(), 2);
}

TEST(NicEnumeration, TheDriverAnswersWhatTheFirmwareDoesNot)
{
    for (const Access access : {Access::management, Access::legacy_device}) {
        const bool legacy = access == Access::legacy_device;
        Host host{board(ChipKind::tidewell3).nic_only(), {.nic = access}};
        if (legacy)
            host.legacy_nic_driver.functions[1].info.link_down_reason = 2;
        const Library library{host};
        node* const function = find_group(&ROOT, "Tidewell0/NICPhysicalHBA1");
        // Both properties get a starting value that shows whether a handler wrote to them. Through
        // the management access they end as 0 and 1500. Through the legacy device the reason
        // becomes the driver's 2, while MTUSize keeps "stale" because nothing updates it.
        const node* const reason = add_property(function, {"PHYLinkDownReason", ""}, {});
        set_cached(function, "MTUSize", "stale");

        EXPECT_EQ(KOVA_get_over_temperature(function, get_port_number(function)), KOVA_STATUS_SUCCESS);
        KOVA_get_nic_mtusize(function);

        EXPECT_STREQ(cached_value(reason), legacy ? "2" : "0");
        EXPECT_STREQ(cached_value(function, "MTUSize"), legacy ? "stale" : "1500");
    }
}

// Members are built in the order of their declaration and destroyed in reverse, so the library
// opens on a finished host and closes while that host still exists.
class VanishingFunction : public testing::Test {
protected:
    Host host{board(ChipKind::orvale).nic_only()};
    Library library{host};
};

TEST_F(VanishingFunction, FailsTheRunningCallAndThenLeavesTheModel)
{
    ASSERT_EQ(host.device(0).tear_down(), VMK_OK);

    // The device with index 0 is gone, yet a read on the second function fails as well: the loss
    // spoils the whole running call.
    EXPECT_EQ(library.read("Tidewell0/NICPhysicalHBA1/MACAddress"), failure(KOVA_STATUS_CURRENT_MAC_QUERY));

    // The rebuild numbers the functions anew, so the remaining vmnic1 is now NICPhysicalHBA0.
    EXPECT_THAT(library.instances("Tidewell0", nic_function_class), ElementsAre("Tidewell0/NICPhysicalHBA0"));
    EXPECT_EQ(library.get("Tidewell0/NICPhysicalHBA0/IfName"), "vmnic1");
    EXPECT_EQ(library.read("Tidewell0/NICPhysicalHBA0/MACAddress"), ok());
}

TEST_F(VanishingFunction, ARebuildThatFailsIsTriedAgain)
{
    {
        // The open call delays the rebuild to the end of this block. The allocation fault is
        // injected after the failed read, so it strikes in that rebuild, and the next access has
        // to try again.
        const PublicCall call;
        ASSERT_EQ(host.device(0).tear_down(), VMK_OK);
        ASSERT_FALSE(library.read("Tidewell0/NICPhysicalHBA1/MACAddress"));
        host.user().inject({.calls = user::allocation});
    }
    EXPECT_EQ(host.user().faults_struck(), 1);
    EXPECT_THAT(library.instances("Tidewell0", nic_function_class), ElementsAre("Tidewell0/NICPhysicalHBA0"));
}

TEST_F(VanishingFunction, FailsEveryLaterCommandOfTheSameCall)
{
    const NodeRef function = find_group(&ROOT, "Tidewell0/NICPhysicalHBA0");
    {
        const PublicCall call;
        ASSERT_EQ(host.device(0).tear_down(), VMK_OK);
        EXPECT_EQ(KOVA_get_nic_macaddress(function.get()), KOVA_STATUS_FAILURE);
        // Bringing the device back does not heal the call, whose failure sticks until it ends. The
        // old nodes also live until then, so a pointer held by the caller stays valid; afterwards
        // the reference yields null.
        ASSERT_EQ(host.device(0).bring_up(), VMK_OK);
        EXPECT_EQ(KOVA_get_nic_macaddress(function.get()), KOVA_STATUS_FAILURE);
        EXPECT_TRUE(function.get());
    }
    EXPECT_FALSE(function.get());
    EXPECT_EQ(library.instances("Tidewell0", nic_function_class).size(), 2);
}

} // namespace
