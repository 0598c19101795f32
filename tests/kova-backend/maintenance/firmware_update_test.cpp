// UpgradeFlashROM against the simulated flash, with images from the simulator's builder.
#include "sim/firmware/flash.h"
#include "sim/firmware/identity.h"
#include "sim/firmware/objects.h"
#include "sim/firmware/ports.h"
#include "sim/firmware_image.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <gmock/gmock.h>

namespace {

using sim::Bytes;
using sim::Component;
using sim::FirmwareImage;
using testing::ElementsAre;
using testing::IsEmpty;

constexpr char release[] = "12.0.1200.7";
constexpr char file_name[] = "/tmp/veltrix.ufi";
constexpr uint32_t boot_code = 1, by_offset = 7, ncsi = 13, tw3_phy = 99;
constexpr sim::Status other_refusal{FW_STATUS_NOT_SUPPORTED};

const Result updated = ok(KOVA_STATUS_REBOOT_REQUIRED);
const Result failed = failure(KOVA_STATUS_FAILED_FLASH);
const Result incompatible = failure(KOVA_STATUS_INVALID_FLASH);
const Result invalid_object = failure(KOVA_STATUS_INVALID_IMAGE_FORMAT);

Result explained(KOVA_status_t status)
{
    return {status, status};
}

// Without NIC functions the host starts much sooner.
sim::Board quick_board(ChipKind chip)
{
    return board(chip).with_ports(1).iscsi_only();
}

struct Bench {
    explicit Bench(const sim::Board& plan, const HostOptions& options = {})
        : host(plan, options), image(plan.chip, release)
    {
        firmware.set_recording(false);
    }
    explicit Bench(ChipKind chip) : Bench(quick_board(chip)) {}

    Result update_from(const Bytes& file)
    {
        host.files.write(file_name, {reinterpret_cast<const char*>(file.data()), file.size()});
        return update_again();
    }
    Result update() { return update_from(image.bytes()); }

    Result update_again()
    {
        const size_t before = flash.commits().size();
        const Result result = library.run("Tidewell0/UpgradeFlashROM", {{"UFIFileName", file_name}});
        written = flash.commits();
        written.erase(written.begin(), written.begin() + before);
        return result;
    }

    void keep_only(std::initializer_list<Component> kept)
    {
        std::erase_if(image.regions,
                      [&](const auto& region) { return std::ranges::count(kept, region.component) == 0; });
    }

    // Without the last byte of a region.
    Bytes cut_inside(Component component)
    {
        Bytes file = image.bytes();
        file.resize(image.header_size() + image.region(component).offset + image.region(component).size - 1);
        return file;
    }

    Host host;
    Library library{host};
    FirmwareImage image;
    sim::Firmware& firmware = host.firmware();
    sim::Flash& flash = firmware.topic<sim::Flash>();
    sim::Objects& objects = firmware.topic<sim::Objects>();
    std::vector<uint32_t> written; // the op types that the last update committed
};

SUITE_ON_EVERY_CHIP(FirmwareUpdateOnEveryChip);
SUITE_ON_CHIPS(FirmwareUpdateFromAUfi, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(FirmwareUpdateOnEveryChip, TheFlashEqualsTheFileAndARebootRunsIt)
{
    // Orvale goes through the NIC driver, the others through the iSCSI driver.
    Bench bench{GetParam() == ChipKind::orvale ? board(GetParam()).nic_only() : quick_board(GetParam())};
    bench.firmware.topic<sim::Ports>().at(0).phy = {sim::Phy::type_base_t, phy_interface_base_t_10g};
    const Bytes file = bench.image.bytes();

    ASSERT_EQ(bench.update_from(file), updated);

    for (const sim::ImageRegion& region : bench.image.regions) {
        const uint8_t* const in_file = &file[bench.image.header_size() + region.offset];
        EXPECT_TRUE(bench.flash.read(region.offset, region.size) == Bytes(in_file, in_file + region.size))
            << "op type " << region.op_type;
    }
    EXPECT_EQ(bench.written.size(), bench.image.regions.size());
    if (GetParam() == ChipKind::korrin) {
        EXPECT_TRUE(bench.objects.contents["/prg"] == file);
    }
    EXPECT_EQ(bench.library.get("Tidewell0/FirmwareVersionOnFlash"), release);
    EXPECT_EQ(bench.library.get("Tidewell0/ActiveFirmwareVersion"), board(GetParam()).firmware_version);

    ASSERT_EQ(bench.host.reboot(), VMK_OK);
    bench.library.restart();
    EXPECT_EQ(bench.library.get("Tidewell0/ActiveFirmwareVersion"), release);
}

TEST_P(FirmwareUpdateOnEveryChip, AFileThatIsMissingOrOfAnotherFamilyWritesNothing)
{
    Bench bench{GetParam()};
    bench.firmware.forget_received();
    bench.firmware.set_recording(true);
    const Result refused = GetParam() == ChipKind::korrin ? invalid_object : incompatible;

    EXPECT_EQ(bench.update_again(), failure(KOVA_STATUS_FILE_NOT_FOUND));
    EXPECT_EQ(bench.update_from({}), refused);
    for (const ChipKind other : sim::every_chip) {
        FirmwareImage image{other, release};
        image.regions.clear();
        Bytes file = image.bytes();
        if (other == GetParam())
            file[0] ^= 1; // the signature of a UFI, the size of an object
        EXPECT_EQ(bench.update_from(file), refused) << sim::name_of(other);
    }
    EXPECT_THAT(bench.firmware.received(), IsEmpty());
}

TEST_P(FirmwareUpdateFromAUfi, NoByteOfACutRegionIsSent)
{
    Bench bench{GetParam()};
    bench.keep_only({Component::firmware});
    bench.firmware.set_recording(true);

    EXPECT_EQ(bench.update_from(bench.cut_inside(Component::firmware)), failed);

    Bytes file = bench.image.bytes();
    file[bench.image.directory_position()] ^= 1;
    EXPECT_EQ(bench.update_from(file), failed) << "no directory";
    EXPECT_THAT(bench.firmware.received(op::common::write_flash), IsEmpty());
}

TEST(FirmwareUpdate, CountsAndPlacesFromTheFileAreChecked)
{
    const std::function<void(FirmwareImage&)> damages[] = {
        [](FirmwareImage& image) { image.claimed_entries = 33; },
        [](FirmwareImage& image) { image.claimed_image_headers = 0x10000000; }, // their size is 0 in 32 bits
        [](FirmwareImage& image) { image.claimed_image_headers = UINT32_MAX; },
    };
    for (const ChipKind chip : {ChipKind::tidewell3, ChipKind::orvale}) {
        Bench bench{chip};
        bench.keep_only({Component::boot_code});
        for (const auto& damage : damages) {
            FirmwareImage image = bench.image;
            damage(image);
            EXPECT_EQ(bench.update_from(image.bytes()), failed);
        }
        EXPECT_THAT(bench.flash.commits(), IsEmpty());
    }

    Bench bench{ChipKind::orvale};
    constexpr size_t first_entry = 192, entry_offset = 4, entry_size = 8;
    for (const size_t field : {entry_offset, entry_size}) {
        Bytes file = bench.image.bytes();
        std::fill_n(&file[bench.image.directory_position() + first_entry + field], sizeof(uint32_t), 0xFF);
        EXPECT_EQ(bench.update_from(file), failed);
        EXPECT_THAT(bench.written, IsEmpty());
    }
}

TEST(FirmwareUpdate, EachFlashableHeaderRunsAPassAndTheLastDecides)
{
    Bench bench{ChipKind::orvale};
    bench.keep_only({Component::boot_directory, Component::boot_config});

    bench.image.image_ids = {2};
    EXPECT_EQ(bench.update(), updated);
    EXPECT_THAT(bench.written, IsEmpty());

    bench.image.image_ids = {1, 2, 1};
    bench.firmware.fail(op::common::write_flash, sim::failed(FW_DETAIL_NONE));
    EXPECT_EQ(bench.update(), updated);
    EXPECT_THAT(bench.written, ElementsAre(18, 19));

    EXPECT_EQ(bench.update_from(bench.cut_inside(Component::boot_config)), failed);
    EXPECT_THAT(bench.written, ElementsAre(18)) << "a damaged file gets no second pass";

    bench.image.claimed_entries = 0;
    EXPECT_EQ(bench.update(), updated);
    EXPECT_THAT(bench.written, IsEmpty());
}

TEST(FirmwareUpdate, AnImageMustBeBuiltForTheChipsRevisionOrALaterOne)
{
    const struct {
        ChipKind chip;
        uint8_t revision;
        std::vector<uint8_t> accepted, refused;
    } cases[] = {
        {ChipKind::tidewell3, 0x02, {0x00, 0x10, 0x11}, {}},
        {ChipKind::tidewell3, 0x10, {0x10, 0x11}, {0x00, 0x20}},
        {ChipKind::tidewell3, 0x11, {0x11}, {0x00, 0x10}},
        {ChipKind::orvale, 0x11, {0x11, 0x20}, {0x10, 0x30}},
    };
    for (const auto& [chip, revision, accepted, refused] : cases) {
        sim::Board plan = quick_board(chip);
        plan.asic_revision = revision;
        Bench bench{plan};
        bench.keep_only({});
        for (const auto& [supports, result] : {std::pair{accepted, updated}, {refused, incompatible}}) {
            for (const uint8_t support : supports) {
                bench.image.asic_support = support;
                EXPECT_EQ(bench.update(), result) << +revision << " with an image for " << +support;
            }
        }
    }
}

TEST(FirmwareUpdate, Tidewell2SkipsOnlyABootCodeThatIsKnownToBeEqual)
{
    Bench bench{ChipKind::tidewell2};
    bench.flash.set_region(boot_code, bench.image.contents(bench.image.region(Component::boot_code)));

    EXPECT_EQ(bench.update(), updated);
    EXPECT_THAT(bench.written, ElementsAre(0, 9, 10, 11, 2, 8, 3));

    bench.firmware.fail(op::common::read_flash, sim::illegal_field);
    EXPECT_EQ(bench.update_again(), updated);
    EXPECT_THAT(bench.written, ElementsAre(0, 9, 10, 11, 1, 2, 8, 3));

    bench.firmware.fail(op::common::write_flash, other_refusal);
    EXPECT_EQ(bench.update_again(), (Result{FW_STATUS_NOT_SUPPORTED, KOVA_STATUS_FAILED_FLASH}));
}

TEST(FirmwareUpdate, Tidewell3WritesNcsiAndThePhyOnlyWhereTheyBelong)
{
    Bench bench{ChipKind::tidewell3};
    bench.keep_only({Component::ncsi, Component::phy});
    const auto run_on = [&](const char* version) {
        bench.firmware.topic<sim::Identity>().active_version = version;
        bench.library.restart();
        EXPECT_EQ(bench.update_again(), updated) << version;
        return bench.written;
    };

    EXPECT_EQ(bench.update(), updated);
    EXPECT_THAT(run_on("3.102.148.0"), ElementsAre(ncsi));
    EXPECT_THAT(run_on("3.102.147.9"), IsEmpty());
    bench.firmware.topic<sim::Ports>().at(0).phy = {sim::Phy::type_base_t, phy_interface_base_t_10g};
    EXPECT_THAT(run_on("11.2"), ElementsAre(tw3_phy));

    bench.firmware.fail(op::common::write_flash, sim::illegal_request);
    EXPECT_EQ(bench.update_again(), updated) << "firmware need not know the PHY's op type";
    bench.firmware.fail(op::common::write_flash, other_refusal);
    EXPECT_EQ(bench.update_again(), failed);
}

TEST(FirmwareUpdate, ASecondRunOnOrvaleWritesNoEntryThatNamesItsOpType)
{
    for (const auto& [running, op_type_of_boot_code] :
         {std::pair{"11.4.1186.4", by_offset}, {"10.0.803.2", boot_code}}) {
        sim::Board plan = quick_board(ChipKind::orvale);
        plan.firmware_version = running;
        Bench bench{plan};
        bench.image.regions.push_back({{Component::fcoe_firmware, 10, 0xB0000, 0x1000}}); // implies no op type

        EXPECT_EQ(bench.update(), updated);
        EXPECT_EQ(bench.written.size(), bench.image.regions.size() - 1);
        EXPECT_EQ(bench.written.at(1), op_type_of_boot_code);

        EXPECT_EQ(bench.update_again(), updated);
        EXPECT_THAT(bench.written, ElementsAre(22, 18, 19, 23));
    }
}

TEST(FirmwareUpdate, OrvaleRefusesABadSignatureForEitherKindOfEntry)
{
    Bench bench{ChipKind::orvale};
    for (const Component component : {Component::boot_code, Component::boot_config}) {
        sim::ImageRegion& region = bench.image.region(component);
        region.signature = sim::Signature::forged;
        EXPECT_EQ(bench.update(), explained(KOVA_STATUS_INVALID_DIGITAL_SIGNATURE));
        region.signature = sim::Signature::missing;
        EXPECT_EQ(bench.update(), explained(KOVA_STATUS_DIGITAL_SIGNATURE_MISSING));
        EXPECT_THAT(bench.flash.region(region.op_type), IsEmpty());
        region.signature = sim::Signature::valid;
    }
    EXPECT_NE(bench.library.get("Tidewell0/FirmwareVersionOnFlash"), release);
}

TEST(FirmwareUpdate, WhatARefusalOnOrvaleMeansDependsOnTheEntry)
{
    const Result twice = explained(KOVA_STATUS_INT_REBOOT_REQ);
    const struct {
        Component component;
        Opcode opcode;
        sim::Status status;
        Result result;
        size_t written;
    } cases[] = {
        {Component::boot_config, op::common::write_flash, sim::illegal_field, updated, 0},
        {Component::boot_config, op::common::write_flash, sim::failed(FW_DETAIL_NONE), failed, 0},
        {Component::ufi_directory, op::common::write_flash, sim::failed(FW_DETAIL_FLASH_CRC_MISMATCH), updated, 0},
        {Component::boot_code, op::common::write_flash, sim::illegal_field, twice, 0},
        {Component::boot_code, op::common::write_flash, sim::illegal_request, failed, 0},
        {Component::boot_code, op::common::read_flash, sim::illegal_request, twice, 0},
        {Component::boot_code, op::common::read_flash, sim::illegal_field, twice, 0},
        {Component::boot_code, op::common::read_flash, other_refusal, updated, 1},
    };
    Bench bench{ChipKind::orvale};
    for (const auto& [component, opcode, status, result, written] : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << +opcode.number << ", status " << +status.code);
        bench.image = {ChipKind::orvale, release};
        bench.keep_only({component});
        bench.firmware.fail(opcode, status);
        EXPECT_EQ(bench.update(), result);
        EXPECT_EQ(bench.written.size(), written);
    }
}

TEST(FirmwareUpdate, ATimeOutOnALegacyDeviceIsNotIgnored)
{
    Bench bench{quick_board(ChipKind::orvale), {.iscsi = Access::legacy_device}};
    bench.keep_only({Component::boot_config});

    Host::user().inject({.calls = user::device_request, .skip = 1});
    EXPECT_EQ(bench.update(), failed);
}

TEST(FirmwareUpdate, WhateverFailsOnTheWaySuccessMeansThatAllWasWritten)
{
    Bench bench{ChipKind::orvale};
    bench.keep_only({Component::boot_code, Component::boot_config});

    constexpr uint32_t calls = user::allocation | user::file_open | user::file_read | user::management_call;
    for (int skip = 0, struck = 1; struck != 0; ++skip) {
        bench.image.version = "12.0.1200." + std::to_string(skip);
        Host::user().inject({.calls = calls, .skip = skip});
        const Result result = bench.update();
        struck = Host::user().faults_struck();
        Host::user().clear_faults();

        EXPECT_TRUE(result || struck != 0);
        EXPECT_EQ(result == updated, bench.written.size() == 2) << "call " << skip << ": " << result;
    }
}

TEST(FirmwareUpdate, KorrinChecksTheHeaderInEitherByteOrder)
{
    Bench bench{ChipKind::korrin};
    const Bytes before = bench.objects.contents["/prg"];
    constexpr size_t magic = 4, file_type = 11, header_size = 184;

    Bytes cut = bench.image.bytes(), no_magic = cut, other_type = cut;
    cut.pop_back();
    std::fill_n(&no_magic[magic], sizeof(uint32_t), 0);
    other_type[file_type] ^= 1;
    bench.image.object_size = header_size - 1;
    for (const Bytes& file : {cut, no_magic, other_type, bench.image.bytes()})
        EXPECT_EQ(bench.update_from(file), invalid_object);
    EXPECT_TRUE(bench.objects.contents["/prg"] == before);

    bench.image.big_endian = true;
    bench.image.object_size = flash_chunk_size;
    bench.firmware.set_recording(true);
    EXPECT_EQ(bench.update(), updated);
    const auto sent = bench.firmware.received(op::common::write_object);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].read<uint32_t>(), 0x80008000U) << "the last chunk, and a whole one";
    EXPECT_EQ(+sent[0].header.request_length, 112U + 32768);
}

TEST(FirmwareUpdate, KorrinGoesOnFromWhatTheFirmwareAccepted)
{
    Bench bench{ChipKind::korrin};

    bench.objects.most_per_write = 9000;
    EXPECT_EQ(bench.update(), updated);
    EXPECT_TRUE(bench.objects.contents["/prg"] == bench.image.bytes());

    bench.firmware.reboot();
    EXPECT_EQ(bench.update_again(), ok()) << "the running image needs no reboot";

    bench.image.object_size = 1000;
    for (const uint32_t accepted : {0U, 1001U}) {
        bench.firmware.inject(
            {.opcode = op::common::write_object, .tamper = [=](sim::Command& command) { command.reply(accepted); }});
        EXPECT_EQ(bench.update(), failed) << accepted;
    }
    bench.firmware.fail(op::common::write_object, other_refusal);
    EXPECT_EQ(bench.update_again(), failed);
}

TEST(FirmwareUpdate, AVirtualFunctionIsRefusedBeforeTheFileIsOpened)
{
    sim::Board passed_through = board(ChipKind::orvale).nic_only();
    passed_through.seen_from_guest = true;

    EXPECT_EQ(Bench{passed_through}.update_again(), failure(KOVA_STATUS_FLASH_ON_VM));
}

} // namespace
