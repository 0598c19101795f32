// The VPD of the functions and the adapter's FRU data, as the model shows them.
#include "sim/firmware/pattern.h"
#include "sim/firmware/product_data.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

namespace {

constexpr size_t block_size = 1024;

// Each byte becomes two lowercase digits, the high half first, so 0x4B gives "4b".
std::string hex(std::span<const uint8_t> bytes)
{
    std::string text;
    for (const uint8_t byte : bytes)
        text += {"0123456789abcdef"[byte >> 4], "0123456789abcdef"[byte & 0xF]};
    return text;
}

// The nine segments of a block, joined again.
std::string block_at(const Library& library, const std::string& prefix)
{
    std::string block;
    // Eight segments of 254 characters and a last one of 16 make 2048 characters, which is the hex
    // text of 1024 bytes.
    for (int segment = 0; segment <= 8; ++segment) {
        const std::string text = library.get(prefix + std::to_string(segment));
        EXPECT_EQ(text.size(), segment < 8 ? 254U : 16U) << prefix << segment;
        block += text;
    }
    return block;
}

SUITE_ON_EVERY_CHIP(VpdOnEveryChip);

TEST_P(VpdOnEveryChip, AfterStartUpEachFunctionShowsItsOwn)
{
    Host host{board(GetParam())};
    auto& vpd = host.firmware().topic<sim::ProductData>().vpd;
    vpd[3] = sim::pattern_bytes(3, block_size + 8); // longer than what is shown; the others are shorter

    const Library library{host};

    const char* const functions[] = {"NICPhysicalHBA0", "NICPhysicalHBA1", "iSCSIPhysicalHBA0", "iSCSIPhysicalHBA1"};
    for (auto [number, expected] : vpd) {
        // The loop variable is a copy, so resizing leaves the simulated data alone. Shorter data
        // is padded with zeros, and the 1032 bytes of function 3 are cut to 1024.
        expected.resize(block_size);
        EXPECT_EQ(block_at(library, std::string("Tidewell0/") + functions[number] + "/VPD/VPDData"), hex(expected));
    }
    const auto requests = host.firmware().received(op::common::get_vpd);
    EXPECT_GE(requests.size(), std::size(functions));
    for (const sim::Received& request : requests) {
        EXPECT_EQ(request.header.version, GetParam() == ChipKind::korrin ? 1 : 0);
        // The unary plus hands over a copy of the field, as EXPECT_EQ would otherwise bind a
        // reference to it.
        EXPECT_EQ(+request.header.request_length, 1032U);
        EXPECT_LE(request.payload.size(), 3U) << "all behind the function's number and type is cleared";
    }
}

TEST(Vpd, KorrinFallsBackOnTheStandardQuery)
{
    Host host{board(ChipKind::korrin).iscsi_only()};
    host.firmware().topic<sim::ProductData>().vpd[1] = {0x82, 0x01, 0x00, 0x4B};
    // The fault strikes version 1 alone and never wears off, so the data below can only have come
    // through a query of another version.
    host.firmware().inject(
        {.opcode = op::common::get_vpd, .version = 1, .times = sim::Fault::always, .status = sim::illegal_request});

    // Ten characters are five bytes: the four set above and one zero of the padding behind them.
    EXPECT_EQ(Library{host}.get("Tidewell0/iSCSIPhysicalHBA1/VPD/VPDData0").substr(0, 10), "8201004b00");
}

TEST(Vpd, ReadingTheFirstFruSegmentFetchesAllEleven)
{
    Host host{board(ChipKind::orvale).nic_only()};
    const Library library{host};
    const std::span<const uint8_t> eeprom = host.firmware().topic<sim::ProductData>().fru_eeprom;
    const std::string prefix = "Tidewell0/FRUVPD/FRUVPDData";

    EXPECT_EQ(block_at(library, prefix), hex(eeprom.first(block_size)));
    EXPECT_EQ(library.get(prefix + "9"), hex(eeprom.subspan(block_size, 127)));
    // This segment starts at byte 1151. The cut at 255 characters falls inside a byte: 127 whole
    // bytes and the first digit of the next.
    EXPECT_EQ(library.get(prefix + "10"), hex(eeprom.subspan(block_size + 127)).substr(0, 255));

    for (const int block : {0, 1}) {
        // The skip lets that many reads pass before one fails, so the first read fails in one
        // round and the second in the other. Segment 0 fails both times, although its own text
        // lies in the first block.
        host.firmware().inject(
            {.opcode = op::vendor_data::read_fru_eeprom, .skip = block, .status = sim::illegal_field});
        EXPECT_EQ(library.read(prefix + "0").status, KOVA_STATUS_FAILURE);
    }
}

} // namespace
