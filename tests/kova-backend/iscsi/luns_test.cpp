// The LUN scan, the LUNs' properties and the SCSI commands behind them.
#include "tests/support/iscsi.h"

namespace {

// Drives a simulated disk of two units through the library and checks both ends: what the library
// answers and which SCSI commands reached the firmware. The fixture logs in once, so each test
// starts with one session and an empty record of commands. Tests then bend the disk (size,
// address, check conditions) or make the firmware refuse a command, and call the library again.
// Faults are counted and used up as commands meet them, so the order of calls within a test
// matters.
constexpr Opcode pass_through = op::iscsi_initiator::scsi_pass_through;

// Pairs with `disk.luns[1]`; unit 0 stays untouched as the witness that a command went to the
// right unit.
const std::string lun1 = target0 + "/LUN1";

struct Luns : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(add_target(library));
        ASSERT_TRUE(library.run(target0 + "/Login"));
        // The login's own commands are dropped here, so that `commands_sent` counts from zero in
        // each test.
        host.firmware().forget_received();
    }

    Result write(const char* first_block, const char* count)
    {
        return library.run(lun1 + "/SCSIWrite", {{"StartBlockAddress", first_block}, {"Count", count}});
    }

    Result rescan() { return library.run(target0 + "/ReScanLUNS"); }
    size_t lun_count() { return library.instances(target0, "LUN").size(); }
    size_t commands_sent() { return host.firmware().received(pass_through).size(); }

    // Needs at least one pass-through since the last `forget_received`, as `back()` on an empty
    // list is undefined, and a `length` within the request's CDB array.
    sim::Bytes last_cdb(size_t length)
    {
        const auto sent = host.firmware().received(pass_through).back().read<SCSI_PASS_THRU_PARAMS>();
        return {sent.request.cdb, sent.request.cdb + length};
    }

    // The order of these three counts: the disk and the library are both built on the host, and
    // the library is destroyed before it.
    Host host{board(ChipKind::orvale)};
    sim::MemoryTarget& disk = serve_target(host);
    Library library{host};
};

TEST_F(Luns, WriteZeroesExactlyTheNamedBlocksOfTheNamedUnit)
{
    ASSERT_EQ(write("258", "3"), ok());

    const sim::Bytes zeros(512);
    // Comparing the whole map also catches a block too many, not just a missing one.
    EXPECT_EQ(disk.luns[1].blocks, (std::map<uint64_t, sim::Bytes>{{258, zeros}, {259, zeros}, {260, zeros}}));
    EXPECT_TRUE(disk.luns[0].blocks.empty());
    // Block 258 is 0x102, so the big-endian address ends in 1, 2; the count of 3 follows in bytes
    // 7 and 8.
    EXPECT_EQ(last_cdb(10), (sim::Bytes{0x2A, 0, 0, 0, 1, 2, 0, 0, 3, 0}));
}

TEST_F(Luns, WriteFailsWhenBothTriesMeetACheckCondition)
{
    disk.luns[1].check_conditions = 2;
    EXPECT_EQ(write("0", "1"), failure());
    EXPECT_EQ(commands_sent(), 2U);
    EXPECT_TRUE(disk.luns[1].blocks.empty());

    // One check condition is used up by the first try, and the second try writes the block.
    disk.luns[1].check_conditions = 1;
    EXPECT_EQ(write("0", "1"), ok());
    EXPECT_EQ(disk.luns[1].blocks.size(), 1U);

    // Here the firmware refuses both tries itself, and the answer names the pass-through instead
    // of a plain failure.
    host.firmware().fail(pass_through, sim::illegal_request, 2);
    EXPECT_EQ(write("1", "1"), (Result{KOVA_STATUS_PASS_THRU_FAILED, KOVA_STATUS_PASS_THRU_FAILED}));
}

TEST_F(Luns, WriteFailsBeyondTheEndAndIsRefusedForLargerBlocks)
{
    disk.luns[1].block_count = 100;
    // Blocks 99 and 100 are asked for, but the last of 100 blocks is 99.
    EXPECT_EQ(write("99", "2"), failure());

    disk.luns[1].block_size = 4096;
    EXPECT_EQ(write("0", "8"), failure(KOVA_STATUS_NOT_SUPPORTED));
    EXPECT_TRUE(disk.luns[1].blocks.empty());
}

TEST_F(Luns, WriteRefusesMoreBlocksThanOneCommandCarries)
{
    const Result refused = write("0", "128");
    EXPECT_EQ(refused, failure(KOVA_STATUS_VALUE_OUT_OF_RANGE));
    EXPECT_TRUE(refused.message.ends_with("from 1 to 127."));
    // The count is refused before anything is sent, not by the target.
    EXPECT_EQ(commands_sent(), 0U);

    EXPECT_EQ(write("0", "127"), ok());
    EXPECT_EQ(disk.luns[1].blocks.size(), 127U);
}

TEST_F(Luns, SizeIsGivenInTheLargestUnitThatFits)
{
    // The products sit on the unit borders: 2 * 512 is 1024 bytes and already "1.00 KB", while
    // 2^31 * 512 is exactly 2^40 bytes and still shown as "1024.00 GB". The last case has more
    // blocks than 32 bits can count.
    const std::tuple<uint64_t, uint32_t, const char*> cases[] = {
        {1, 1023, "1023 Bytes"},         {2, 512, "1.00 KB"},
        {2048, 512, "1.00 MB"},          {3 << 17, 4096, "1.50 GB"},
        {1ULL << 31, 512, "1024.00 GB"}, {5ULL << 32, 512, "10.00 TB"}};
    for (const auto& [blocks, block_size, text] : cases) {
        disk.luns[1].block_count = blocks;
        disk.luns[1].block_size = block_size;
        // The size must come out right although the first command meets a check condition.
        disk.luns[1].check_conditions = 1;
        EXPECT_EQ(library.get(lun1 + "/LUNSize"), text);
        EXPECT_EQ(library.get(lun1 + "/BlockSize"), std::to_string(block_size));
    }
    // READ CAPACITY (16), asking for 12 bytes: the last block's 8-byte address and the 4-byte
    // block size.
    EXPECT_EQ(last_cdb(16), (sim::Bytes{0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0}));
}

TEST_F(Luns, InquiryKeepsPaddingAndCutsALongSerialNumber)
{
    // The low five bits are the device type: 0x2D & 0x1F is 0xd. The upper three must not show in
    // LUNType.
    disk.luns[1].device_type = 0x2D;
    disk.luns[1].serial_number = std::string(255, 'S');

    EXPECT_EQ(library.get(lun1 + "/DeviceVendorName"), "NORVANE ");
    EXPECT_EQ(library.get(lun1 + "/DeviceModelNumber"), "MEMORY DISK     ");
    EXPECT_EQ(library.get(lun1 + "/LUNType"), "0xd");
    EXPECT_EQ(library.get(lun1 + "/LUNSerialNumber"), std::string(251, 'S'));
    EXPECT_EQ(library.get(target0 + "/LUN0/LUNSerialNumber"), "UNIT0");

    // Three are enough to fail the read, and what it leaves of them does not fail StdInquiry.
    disk.luns[1].check_conditions = 3;
    EXPECT_EQ(library.read(lun1 + "/LUNType"), failure());
    EXPECT_EQ(library.run(lun1 + "/StdInquiry"), ok());
}

TEST_F(Luns, NumberSpellsTheFirstLevelBackwards)
{
    // The first two bytes, 0x40 and 0x05, come out as "0540"; the later 0x11 and 0x22 do not show
    // at all.
    disk.luns[0].address = {0x40, 0x05, 0, 0, 0x11, 0x22};
    ASSERT_EQ(rescan(), ok());
    EXPECT_EQ(library.get(target0 + "/LUN0/LUNNumber"), "0000000000000540");
    EXPECT_EQ(library.get(lun1 + "/LUNNumber"), "0000000000000100");
}

TEST_F(Luns, ScanTakesAtMost255UnitsOfAnyList)
{
    // The units, the groups that they give, and the length that the last REPORT LUNS asks for.
    const std::tuple<unsigned, size_t, size_t> cases[] = {
        {0, 0, 16}, {300, 255, 2408}, {8152, 255, 65224}, {8153, 255, 2048}};
    for (const auto& [units, groups, length] : cases) {
        disk.luns = sim::numbered_luns(units);
        EXPECT_EQ(rescan(), ok());
        EXPECT_EQ(lun_count(), groups);
        EXPECT_EQ(last_cdb(10), (sim::Bytes{0xA0, 0, 0, 0, 0, 0, 0, 0, uint8_t(length >> 8), uint8_t(length)}));
    }

    // The second session's units come on top of the first's 255, and only one more fits.
    ASSERT_TRUE(library.run(target0 + "/Login"));
    EXPECT_EQ(rescan(), failure()) << "a target holds 256";
    EXPECT_EQ(lun_count(), 256U);
}

// A session whose status cannot be read may be open: a rescan or a refresh of the target that meets one fails, rather
// than show the target without its units.
TEST_F(Luns, AScanThatCannotReadTheStatusOfASessionFails)
{
    host.firmware().fail(op::iscsi_initiator::get_session, sim::illegal_request);
    EXPECT_EQ(rescan(), failure(KOVA_STATUS_GET_SESSION_FAILED));
    EXPECT_EQ(rescan(), ok());
    EXPECT_EQ(lun_count(), 2U);

    // Lets `skip` reads pass and refuses the next, until a refresh ends before the fault is met.
    for (int skip = 0;; ++skip) {
        SCOPED_TRACE(testing::Message() << "read " << skip);
        host.firmware().inject(
            {.opcode = op::iscsi_initiator::get_session, .skip = skip, .status = sim::illegal_request});
        const KOVA_status_t refreshed = KOVA_refresh_group(library.tag(target0));
        const bool struck = host.firmware().faults_struck() > 0;
        host.firmware().clear_faults();
        // A refresh may get over a refused read, but then it must show both units.
        if (refreshed == KOVA_STATUS_SUCCESS) {
            EXPECT_EQ(lun_count(), 2U);
        }
        if (!struck) {
            EXPECT_EQ(refreshed, KOVA_STATUS_SUCCESS);
            break;
        }
    }
}

TEST_F(Luns, RescanSucceedsButSaysWhatItCouldNotAsk)
{
    ASSERT_TRUE(library.run(target0 + "/Login"));
    // Only one command is refused, so the other session still gives its two units.
    host.firmware().fail(pass_through, sim::illegal_request);
    EXPECT_EQ(rescan(), ok(KOVA_STATUS_PASS_THRU_FAILED));
    EXPECT_EQ(lun_count(), 2U);

    // One logout for each of the two sessions.
    ASSERT_TRUE(library.run(target0 + "/Logout"));
    ASSERT_TRUE(library.run(target0 + "/Logout"));
    EXPECT_EQ(rescan(), ok(KOVA_STATUS_SESSION_NOT_FOUND));
    EXPECT_EQ(lun_count(), 0U);
}

} // namespace
