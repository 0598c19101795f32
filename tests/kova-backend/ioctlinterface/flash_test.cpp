// The flash wrappers against the simulated flash.
#include "kova-backend/ioctlinterface/flash.h"
#include "sim/firmware/flash.h"
#include "tests/kova-backend/ioctlinterface/adapters.h"

namespace {

constexpr uint32_t bios = ENUM_MGMT_FLASHROM_OPTYPE_CODE_BIOS;
constexpr uint32_t by_offset = ENUM_MGMT_FLASHROM_OPTYPE_ROM_OFFSET_SPECIFIED;
constexpr uint32_t place = 0x200010;

// No two chunks of it are alike.
sim::Bytes image_of(size_t size)
{
    // The pattern repeats after 251 bytes, which does not divide 32768: the second chunk starts
    // with 138 where the first starts with 0. A chunk that is repeated or out of order therefore
    // changes the data.
    sim::Bytes image(size);
    for (size_t index = 0; index < size; ++index)
        image[index] = static_cast<uint8_t>(index % 251);
    return image;
}

class FlashCommands : public TwoAdapters {
protected:
    sim::Flash& flash = firmware.topic<sim::Flash>();
    // Two full chunks and one byte make three commands, so there is a middle chunk that can fail.
    const sim::Bytes image = image_of(2 * flash_chunk_size + 1);
};

TEST_F(FlashCommands, RegionArrivesByteForByteWithAndWithoutTheOffsetMode)
{
    // 100000 bytes are three chunks of 32768 and a rest of 1696. The sizes rise, so the byte
    // behind each image has not been written by an earlier round.
    for (const auto& [to, size, chunks] :
         {std::tuple<Address, size_t, size_t>{iscsi, 32768, 1}, {nic, 32769, 2}, {iscsi, 100000, 4}}) {
        const sim::Bytes data = image_of(size);
        EXPECT_EQ(ioctl_upgrade_flash(to, {bios, place, data}, false), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(flash.region(bios), data);

        const std::vector<sim::Received> sent = take_commands();
        EXPECT_EQ(sent.size(), chunks);
        for (const sim::Received& chunk : sent) {
            // Only the last chunk carries 1, the others 2. The offset does not advance with the
            // chunks.
            EXPECT_EQ(+chunk.read<FLASHROM_PARAMS>().op_code, &chunk == &sent.back() ? 1U : 2U);
            EXPECT_EQ(+chunk.read<FLASHROM_PARAMS>().offset, place);
        }

        EXPECT_EQ(ioctl_upgrade_flash(to, {by_offset, place, data}, true), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(flash.read(place, size), data);
        // The last chunk travels at full length, but what follows the image in it must not reach
        // the flash.
        EXPECT_EQ(flash.read(place + size, 1), sim::Bytes{sim::Flash::erased});
        forget_commands();
    }
}

TEST_F(FlashCommands, AnswerDoesNotLeakIntoTheNextChunksHeader)
{
    firmware.inject({.tamper = [](sim::Command& command) { command.actual_response_length = UINT32_MAX; }});
    EXPECT_EQ(ioctl_upgrade_flash(iscsi, {bios, 0, image}, false), KOVA_STATUS_SUCCESS);
    // The second header is checked at bytes 12 to 15, where the length of UINT32_MAX from the
    // first answer must not reappear.
    EXPECT_EQ(sim::record_at<uint32_t>(sim::bytes_of(take_commands().at(1).header), 12), 0U);
}

TEST_F(FlashCommands, FailedMiddleChunkEndsTheImageAndCommitsNothing)
{
    // A write has results of its own: status 66 stays 66 here, where other commands give 149. For
    // the UFI directory 1/77 counts as success, but the image still ends at that chunk.
    const struct {
        sim::Status status;
        uint32_t op_type;
        KOVA_status_t result;
    } cases[] = {
        {{66}, bios, 66},      {{1, 77}, bios, 1},    {{1, 77}, ENUM_MGMT_FLASHROM_OPTYPE_UFI_DIRECTORY, 0},
        {{23, 86}, bios, 336}, {{23, 87}, bios, 337}, {{23, 88}, bios, 23},
    };
    for (const Address& to : {iscsi, nic}) {
        for (const auto& [status, op_type, result] : cases) {
            firmware.inject({.opcode = op::common::write_flash, .skip = 1, .status = status});
            EXPECT_EQ(ioctl_upgrade_flash(to, {op_type, 0, image}, false), result);
            EXPECT_EQ(take_commands().size(), 2U);
        }
    }
    EXPECT_TRUE(flash.commits().empty());

    // A full image after the failures shows that no chunk of an abandoned one is left in front of
    // it.
    EXPECT_EQ(ioctl_upgrade_flash(iscsi, {bios, 0, image}, false), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(flash.region(bios), image);
}

TEST_F(FlashCommands, ComponentReadAnswersAtByte16AndOnlyOnSuccess)
{
    flash.set_region(bios, {0, 0, 1, 2, 3, 4});
    FLASHROM_PARAMS record{.op_code = flash_op_report, .op_type = bios, .data_buffer_size = 4, .offset = 2};

    // The nines must not reach the record. The next call sends the same record again and would ask
    // for something else if they did.
    answer_next_with(sim::illegal_field, sim::Bytes(24, 9));
    EXPECT_EQ(ioctl_get_flash_component_details(iscsi, record), FW_STATUS_ILLEGAL_FIELD);
    EXPECT_EQ(ioctl_get_flash_component_details(iscsi, record), KOVA_STATUS_SUCCESS);
    // Offset 2 skips the two zeros, so the four bytes read are 1, 2, 3, 4, or 0x04030201 in
    // little-endian order.
    EXPECT_EQ(sim::record_at<uint32_t>(sim::bytes_of(record), 16), 0x04030201U);
}

TEST_F(FlashCommands, EraseEmptiesOneRegionAndTellsItsOwner)
{
    int resets = 0;
    flash.set_region(bios, {1});
    flash.set_region(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, {2});
    flash.on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [&] { ++resets; });

    FLASHROM_PARAMS erase{.op_code = flash_op_erase, .op_type = ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI};
    EXPECT_EQ(ioctl_erase_ROM(iscsi, erase), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(resets, 1);
    EXPECT_TRUE(flash.region(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI).empty());
    EXPECT_EQ(flash.region(bios), sim::Bytes{1});
}

TEST(FlashCommandsOnALegacyDevice, PassTheTransportsTimeOutOn)
{
    Host host{board(ChipKind::tidewell3).iscsi_only(), {.iscsi = Access::legacy_device}};
    const Library library{host};
    const Address to{.tw_port_number = 1, .driver = Driver::iscsi};
    FLASHROM_PARAMS record{};

    // The three failures are meant for the three calls below. The first two pass the timeout on,
    // while the erase reports a plain failure.
    host.user().inject({.calls = user::device_request, .times = 3, .error = EIO});
    EXPECT_EQ(ioctl_upgrade_flash(to, {bios, 0, image_of(1)}, false), KOVA_STATUS_ARM_TIMEOUT);
    EXPECT_EQ(ioctl_get_flash_component_details(to, record), KOVA_STATUS_ARM_TIMEOUT);
    EXPECT_EQ(ioctl_erase_ROM(to, record), KOVA_STATUS_FAILURE);
}

} // namespace
