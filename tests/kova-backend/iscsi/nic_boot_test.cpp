// The network boot of a NIC function, through nrvnet.
#include "sim/firmware/boot_code.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

namespace {

// Sets and reads a NIC function's network boot and boot VLAN through the library, then compares
// the answers with the simulated firmware's own state and the payloads it received. The fixture
// ties one function of the firmware to the property group of the same function, so both sides can
// be checked after each call. The boot test runs on every chip, with Korrin expected to differ in
// iBFT and the expansion ROM; the others cover the VLAN's priority, the oldest chip and a guest.
struct BootingNic {
    explicit BootingNic(const sim::Board& board) : host{board} {}

    // The index has to name the function that `group` names, NICPhysicalHBA1.
    sim::BootCode::Function& firmware() { return host.firmware().topic<sim::BootCode>().of(1); }
    std::string get(const std::string& property) const { return library.get(group + property); }
    Result configure_vlan(const Parameters& parameters) const
    {
        return library.run(group + "ConfigureVLAN", parameters);
    }

    // Without a method the parameter is left out altogether, not sent empty, which is how the
    // tests reach the answer that a method is needed.
    Result set_boot(const char* state, const char* method = nullptr) const
    {
        Parameters parameters{{"NetworkBootState", state}};
        if (method)
            parameters.emplace_back("NetworkBootMethod", method);
        return library.run(group + "SetNetworkBoot", parameters);
    }

    const std::string group = "Tidewell0/NICPhysicalHBA1/NetworkBootConfiguration/";
    Host host;
    // Declared after `host`, which it is built on.
    Library library{host};
};

SUITE_ON_EVERY_CHIP(NetworkBoot);

TEST_P(NetworkBoot, ReachesTheFirmwareThroughTheNicDriver)
{
    BootingNic nic(board(GetParam()));
    const bool has_ibft = GetParam() == ChipKind::korrin;
    // A value that no caller passes: it must come back as the second byte of the payload below, so
    // a change of the boot method keeps what the firmware held.
    nic.firmware().config.bios_instance = 7;

    EXPECT_EQ(nic.set_boot("Enabled"), failure(KOVA_STATUS_NTWK_BOOT_METHOD_NEEDED));
    ASSERT_EQ(nic.set_boot("enabled", "pxe"), ok());
    // Being the first command on record, it also shows that the refused call before it sent none.
    const sim::Received sent = nic.host.firmware().received(op::common::set_boot_config).at(0);
    EXPECT_EQ(sent.channel, sim::Channel::command_queue);
    EXPECT_EQ(sent.function, 1);
    EXPECT_EQ(sent.payload, (sim::Bytes{1, 7, 0, 1}));
    EXPECT_EQ(nic.get("NetworkBootState"), "Enabled");

    EXPECT_EQ(nic.get("AvailableNetworkBootMethods"), has_ibft ? "PXE,iBFT" : "PXE");
    EXPECT_EQ(nic.set_boot("Enabled", "ibft"), has_ibft ? ok() : failure(KOVA_STATUS_NTWK_BOOT_NOT_SUPPORTED));
    // On chips without iBFT the refused call leaves the earlier PXE in place.
    EXPECT_EQ(nic.get("NetworkBootMethod"), has_ibft ? "iBFT" : "PXE");

    ASSERT_EQ(nic.set_boot("Disabled", "PXE"), ok());
    // Disabling stores no method, even though the call named PXE.
    EXPECT_EQ(nic.firmware().config.boot_method, boot_method_none);
    EXPECT_EQ(nic.get("NetworkBootState"), "Disabled");

    // Korrin does not ask for the expansion ROM.
    nic.firmware().has_expansion_rom = false;
    EXPECT_EQ(nic.get("NetworkBootState"), has_ibft ? "Disabled" : "N/A");
    EXPECT_EQ(nic.set_boot("Enabled", "PXE"), has_ibft ? ok() : failure(KOVA_STATUS_NTWK_BOOT_NOT_SUPPORTED_ON_FUNC));
    // The boot was disabled above, so it is on again only where the last call was accepted.
    EXPECT_EQ(nic.firmware().config.boot_status, has_ibft);
}

TEST(BootVlan, KeepsTheFirmwaresPriorityWhenNoneIsGiven)
{
    BootingNic nic(board(ChipKind::orvale));
    ASSERT_EQ(nic.configure_vlan({{"VLANId", "10"}, {"Priority", "5"}}), ok());
    ASSERT_EQ(nic.configure_vlan({{"VLANId", "0x123"}}), ok());
    // 0x123 goes out low byte first as 0x23, 1, and the 5 after it is the priority of the first
    // call, which the second did not give.
    EXPECT_EQ(nic.host.firmware().received(op::oem::exec_config).back().payload,
              (sim::Bytes{2, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0x23, 1, 5, 0x80}));
    EXPECT_EQ(nic.get("VLANId"), "291");

    // With Priority the one command is the write, and without it the first is the read.
    nic.host.firmware().fail(op::oem::exec_config, sim::illegal_request, 2);
    EXPECT_EQ(nic.configure_vlan({{"VLANId", "20"}, {"Priority", "1"}}), failure(KOVA_STATUS_CANNOT_SET_VLAN));
    // This call meets the second refusal at its read, so it fails before it has a priority to
    // write.
    EXPECT_FALSE(nic.configure_vlan({{"VLANId", "20"}}));
    // 0x123 is 291: neither failed call changed the VLAN or its priority.
    EXPECT_EQ(nic.firmware().vlan_id, 291);
    EXPECT_EQ(nic.firmware().vlan_priority, 5);
}

TEST(BootVlan, IsRefusedOnTheOldestChip)
{
    EXPECT_EQ(BootingNic(board(ChipKind::tidewell2)).configure_vlan({{"VLANId", "10"}}),
              failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED));
}

TEST(NetworkBootInAGuest, IsRefused)
{
    sim::Board guest = board(ChipKind::orvale).nic_only();
    guest.seen_from_guest = true;
    const BootingNic nic(guest);
    EXPECT_EQ(nic.library.read(nic.group + "NetworkBootState"), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM));
    // Setting the boot answers with the status for an unsupported function, unlike the read and
    // the VLAN, which name the VM.
    EXPECT_EQ(nic.set_boot("Disabled"), failure(KOVA_STATUS_NTWK_BOOT_NOT_SUPPORTED_ON_FUNC));
    EXPECT_EQ(nic.configure_vlan({{"VLANId", "10"}}), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM));
}

} // namespace
