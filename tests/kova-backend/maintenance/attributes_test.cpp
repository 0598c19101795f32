// What the model says about an adapter, against what its firmware holds.
#include "sim/firmware/additional_attributes.h"
#include "sim/firmware/config_spaces.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/oem.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

namespace {

SUITE_ON_EVERY_CHIP(AttributesOnEveryChip);

TEST_P(AttributesOnEveryChip, AfterStartUpIdentityAndVersionsAreTheFirmwares)
{
    Host host{board(GetParam())};
    auto& identity = host.firmware().topic<sim::Identity>();
    auto& more = host.firmware().topic<sim::AdditionalAttributes>().values;
    identity.serial_number = std::string(32, 'S'); // fills its field
    identity.version_on_flash = "12.0.1.2";
    identity.health = 3;
    sim::set_text(more.ext_phy_version, "1.45");
    sim::set_text(more.ext_phy_crc_label, "89ABCDEF");
    const bool korrin = GetParam() == ChipKind::korrin;

    const Library library{host};

    const std::pair<std::string, std::string> expected[] = {
        {"Manufacturer", "Norvane Corporation"},
        {"ModelNumber", host.firmware().board().model},
        {"Description", host.firmware().board().description},
        {"SerialNumber", identity.serial_number},
        {"Capabilities", "Raw Ethernet,iSCSI Initiator"},
        {"ActiveFirmwareVersion", identity.active_version},
        {"FirmwareVersionOnFlash", "12.0.1.2"},
        {"BIOSVersion", identity.bios_version},
        {"BootCodeVersion", identity.boot_code_version},
        {"FirmwareStatus", "Failed"},
        {"ControllerStatus", korrin ? "N/A" : "Alive"},
        {"FCoEUniversalVersion", more.fcoe_universal_bios_version},
        {"FCoEx86BIOSVersion", more.fcoe_x86_bios_version},
        {"FCoEEFIVersion", more.fcoe_efi_bios_version},
        {"FCoEFCODEVersion", more.fcoe_fcode_version},
        {"UEFIBIOSVersion", more.uefi_bios_version},
        {"UEFINICVersion", more.uefi_nic_version},
        {"UEFIFCODEVersion", more.uefi_fcode_version},
        {"UEFISCSIVersion", more.uefi_iscsi_version},
        {"PXEBIOSVersion", more.pxe_x86_bios_version},
        {"PHYFirmwareVersion", korrin ? "N/A" : "1.45"},
        {"PHYConfigurationId", korrin ? "N/A" : "0x89ABCDEF"},
        {"TidewellOnDieTemperature", "52"},
        {"IsSecureJumperEnabled", "N/A"},
        {"OEM/NorvaneSerialNumber", korrin ? "NV2601000a" : "NV2601000a000000000000"},
        {"OEM/OEMSerialNumber", "OEM-NV26000010"},
        {"OEM/PersonalityManagementWord", "0x0000001f"},
        {"iSCSIPhysicalHBA1/PCI/FunctionNumber", "0x3"},
        {"iSCSIPhysicalHBA1/PCI/DomainNumber", "0x0000"},
        {"iSCSIPhysicalHBA1/iSCSIVersionMin", "1"},
        {"iSCSIPhysicalHBA1/iSCSIVersionMax", "2"},
    };
    for (const auto& [path, value] : expected)
        EXPECT_EQ(library.get("Tidewell0/" + path), value) << path;
}

TEST_P(AttributesOnEveryChip, OnlyKorrinRefreshesEveryVersionOnEachRead)
{
    Host host{board(GetParam()).iscsi_only()};
    const Library library{host};
    const bool korrin = GetParam() == ChipKind::korrin;
    host.firmware().topic<sim::Identity>().health = 7;
    sim::set_text(host.firmware().topic<sim::AdditionalAttributes>().values.uefi_nic_version, "13.0");

    EXPECT_EQ(library.get("Tidewell0/UEFINICVersion") == "13.0", korrin);
    EXPECT_EQ(library.get("Tidewell0/FirmwareStatus"), korrin ? "Unknown" : "Working");
    EXPECT_TRUE(library.read("Tidewell0/FirmwareVersionOnFlash"));
    EXPECT_EQ(library.get("Tidewell0/FirmwareStatus"), "Unknown");

    host.firmware().fail(op::common::get_controller_attributes, sim::illegal_request);
    EXPECT_EQ(library.read("Tidewell0/FirmwareVersionOnFlash"), failure(KOVA_STATUS_CNTR_ATTRIBS_FAILED));
}

TEST(Attributes, TheIplNameComesFromTheFirmwareOrFromItsNumber)
{
    using Numbers = std::vector<std::pair<uint16_t, const char*>>;
    const std::pair<ChipKind, Numbers> cases[] = {
        {ChipKind::tidewell2, {{5, "N/A"}}},
        {ChipKind::tidewell3, {{0, "N/A"}, {5, "T3IPL005V1A"}, {113, "T3IPL113V1A"}, {114, "N/A"}, {256, "N/A"}}},
        {ChipKind::orvale, {{5, "N/A"}, {255, "N/A"}, {256, "ORIPL256V1A"}, {293, "ORIPL293V1A"}, {294, "N/A"}}},
    };
    for (const auto& [chip, numbers] : cases) {
        Host host{board(chip).with_ports(1).iscsi_only()};
        auto& values = host.firmware().topic<sim::AdditionalAttributes>().values;
        values.ipl_file_version = 0x1A;
        for (const auto& [number, name] : numbers) {
            values.ipl_file_number = number;
            EXPECT_EQ(Library{host}.get("Tidewell0/IPLFileName"), name) << number;
        }
        sim::set_text(values.ipl_file_name, "SIXTEEN-LETTERS!");
        EXPECT_EQ(Library{host}.get("Tidewell0/IPLFileName"), "SIXTEEN-LETTERS!");
    }
}

TEST(Attributes, TheTemperatureIsReadEachTime)
{
    Host host{board(ChipKind::tidewell3).iscsi_only()};
    const Library library{host};

    host.firmware().topic<sim::AdditionalAttributes>().values.on_die_temperature = 0;
    EXPECT_EQ(library.get("Tidewell0/TidewellOnDieTemperature"), "N/A");
    host.firmware().fail(op::common::get_additional_attributes, sim::not_supported);
    EXPECT_EQ(library.read("Tidewell0/TidewellOnDieTemperature"),
              (Result{KOVA_STATUS_NOT_SUPPORTED, KOVA_STATUS_CNTR_ADDITIONAL_ATTRIBS_FAILED}));
}

TEST(Attributes, KorrinsSerialNumbersMayBeErased)
{
    Host host{board(ChipKind::korrin).with_ports(1).iscsi_only()};
    auto& oem = host.firmware().topic<sim::Oem>().attributes;
    const std::string full(sizeof oem.oem_serial_number, 'X');
    for (const auto& [stored, shown] :
         {std::pair<std::string, std::string>{"A", "N/A"}, {"\xFFZ", "N/A"}, {"AB\xFFZ", "AB"}, {full, full}}) {
        sim::set_text(oem.oem_serial_number, stored);
        EXPECT_EQ(Library{host}.get("Tidewell0/OEM/OEMSerialNumber"), shown);
    }
}

TEST(Attributes, ThePciExpressLinkIsThatOfTheLeadingFunction)
{
    constexpr uint32_t link_word = 0xD0, four_lanes_at_first_speed = 0x00410000;
    Host host{{board(ChipKind::orvale), board(ChipKind::tidewell3).nic_only()}};
    host.firmware(1).topic<sim::ConfigSpaces>().of(0).write(link_word, four_lanes_at_first_speed);
    const Library library{host};

    EXPECT_EQ(library.get("Tidewell0/PCIExpressBusWidth"), "x8");
    EXPECT_EQ(library.get("Tidewell0/PCIExpressLinkSpeed"), "8.0GT/s");
    EXPECT_EQ(library.get("Tidewell1/PCIExpressBusWidth"), "x4");
    EXPECT_EQ(library.get("Tidewell1/PCIExpressLinkSpeed"), "2.5GT/s");

    host.firmware().fail(op::common::read_pci_config, sim::illegal_request);
    EXPECT_EQ(library.read("Tidewell0/PCIExpressBusWidth"), failure(KOVA_STATUS_CANNOT_READ_PCI_DATA));
}

TEST(Attributes, KorrinsLinkIsReadThroughTheLegacyNicDevice)
{
    Host host{board(ChipKind::korrin), {.nic = Access::legacy_device}};

    EXPECT_EQ(Library{host}.get("Tidewell0/PCIExpressLinkSpeed"), "5.0GT/s");
}

TEST(Attributes, TheDomainOfALegacyFunctionComesFromItsOwnLine)
{
    Host host{board(ChipKind::tidewell3).iscsi_only(), {.iscsi = Access::legacy_device}};
    const Library library{host};
    const std::string domain = "Tidewell0/iSCSIPhysicalHBA0/PCI/DomainNumber";
    const std::string name = host.iscsi_driver().functions[0].vmhba;
    const std::string longer_name = "/device/0007:004:00.2/vmkname = \"" + name + "3\"\n";

    host.files.write("/etc/vmware/esx.conf", longer_name + "/device/001a:004:00.2/vmkname = \"" + name + "\"");
    EXPECT_EQ(library.get(domain), "0x001a");
    host.files.write("/etc/vmware/esx.conf", longer_name);
    EXPECT_EQ(library.get(domain), "0x0000");
    host.files.remove("/etc/vmware/esx.conf");
    EXPECT_FALSE(library.read(domain));
}

TEST_P(AttributesOnEveryChip, TheFfvNameIsKeptByKorrinAndOrvale)
{
    Host host{board(GetParam()).iscsi_only()};
    Library library{host};
    const std::string name = "Tidewell0/FFVName";
    if (host.firmware().board().is_tidewell()) {
        EXPECT_EQ(library.get(name), "N/A");
        EXPECT_EQ(library.set(name, "FFV12"), failure(KOVA_STATUS_FFV_NOT_SUPPORTED));
        return;
    }

    for (const std::string& text : {std::string(32, 'F'), std::string("FFV12")}) {
        EXPECT_EQ(library.set(name, text), ok());
        EXPECT_EQ(host.firmware().topic<sim::Oem>().ffv_name, text);
        library.restart();
        EXPECT_EQ(library.get(name), text);
    }
    host.firmware().fail(op::vendor_data::manage_ffv, sim::not_supported);
    EXPECT_EQ(library.read(name), failure(KOVA_STATUS_NOT_SUPPORTED));
}

TEST_P(AttributesOnEveryChip, OnlyOrvaleKnowsPanoryx)
{
    Host host{board(GetParam()).iscsi_only()};
    const Library library{host};
    if (GetParam() != ChipKind::orvale) {
        EXPECT_EQ(library.get("Tidewell0/Panoryx"), "N/A");
        return;
    }

    EXPECT_EQ(library.get("Tidewell0/Panoryx"), "Disabled");
    host.firmware().topic<sim::Oem>().management_application = true;
    EXPECT_EQ(library.get("Tidewell0/Panoryx"), "Enabled");
    host.firmware().fail(op::common::set_features, sim::illegal_field);
    EXPECT_EQ(library.read("Tidewell0/Panoryx"), failure(KOVA_STATUS_SET_FEATURES_FAILED));
}

} // namespace
