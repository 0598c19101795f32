/*
 * Calls the library's internal helpers directly, on a simulated host where they need one. Tests of
 * node helpers share a fixture that starts the library on one board and looks up its nodes in the
 * global tree; those of byte, text and compression helpers work on plain values. Several helpers
 * report twice, by their result and by the global kova_last_status_code, so a test that expects
 * success there resets it first. Time and files come from the simulated host, which makes the
 * expected numbers exact.
 */
#include "kova-backend/backend/common/driver_properties.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/linux/clocks.h"
#include "kova-backend/linux/columns.h"
#include "kova-backend/linux/compression.h"
#include "kova-backend/linux/files.h"
#include "kova-backend/linux/host_facts.h"
#include "kova/hierarchy.h"
#include "sim/firmware/config_spaces.h"
#include "tests/support/host.h"
#include "tests/support/library.h"

#include <random>

#include <gmock/gmock.h>

namespace {

using namespace std::chrono_literals;
using testing::ElementsAre;

// Member order matters: the library is started on the host, and the nodes can be found under ROOT
// only once it runs. They are plain pointers into that tree and are not owned here.
class HandlerHelpers : public testing::Test {
protected:
    Host host{board(ChipKind::orvale).iscsi_only()};
    Library library{host};
    node* const adapter = find_group(&ROOT, "Tidewell0");
    node* const function = find_group(adapter, "iSCSIPhysicalHBA0");
};

TEST_F(HandlerHelpers, ArgumentsBoundForARecordAreChecked)
{
    // The values are positions in Slots, so their order must match the order in which the texts
    // are passed.
    enum { slot_secret, slot_port };
    const node* const command = find_command(function, "LogicalHBA0/Discovery/AddSendTargetPortal");
    // The status is reset before the check, so the code returned belongs to this text alone. A
    // refused text gives port 0, which keeps it apart from the default of 860.
    const auto port_of = [&](const char* text) {
        const Slots slots{"", text};
        const Arguments arguments(command, slots);
        reset_last_status();
        const auto port =
            arguments.fits_record(slot_port, FieldKind::number) ? arguments.number(slot_port, 860) : std::nullopt;
        return std::pair(port.value_or(0), kova_last_status_code);
    };

    // 0xCBC is 3072 + 176 + 12 = 3260. A leading newline is refused rather than skipped as strtol
    // would, while an empty text and a lone 0xFF byte both count as not given and yield the
    // default without an error.
    EXPECT_EQ(port_of("0xCBC"), std::pair(3260, +KOVA_STATUS_SUCCESS));
    EXPECT_EQ(port_of("\n3260"), std::pair(0, +KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(port_of("0177777"), std::pair(0, +KOVA_STATUS_VALUE_OUT_OF_RANGE));
    EXPECT_EQ(port_of(""), std::pair(860, +KOVA_STATUS_SUCCESS));
    EXPECT_EQ(port_of("\xff"), std::pair(860, +KOVA_STATUS_SUCCESS));

    // A comma separates the columns of a record line, so a text holding one would shift every
    // column after it.
    const Slots forged{"twelve,chars"};
    EXPECT_FALSE(Arguments(command, forged).fits_record(slot_secret));
    EXPECT_EQ(kova_last_status_code, KOVA_STATUS_INVALID_VALUE);
}

TEST_F(HandlerHelpers, APurgeThatIsRefusedKeepsTheHandle)
{
    // The link from the root makes the second function count as in use, which is what stops the
    // purge.
    node* const second = find_group(adapter, "iSCSIPhysicalHBA1");
    ASSERT_TRUE(create_link(&ROOT, "InUse", second));

    EXPECT_EQ(purge_nodes_within(adapter, iscsi_function_class), KOVA_STATUS_IN_USE);

    EXPECT_EQ(reference_function(adapter), second);
    EXPECT_EQ(get_port_number(second), 2);
}

TEST_F(HandlerHelpers, TheChipFamilyComesFromTheDeviceId)
{
    const std::pair<std::string, ChipType> cases[] = {
        {formatted("0x%04x", PCI_DEVICE_KORRIN_NIC).c_str(), chip_korrin},
        {"0x1", chip_other},
        {"-1", chip_undetermined},
        {"0x1x", chip_undetermined},
    };
    for (const auto& [id, chip] : cases) {
        // Without the reset, the status left by one malformed id would carry over to the next
        // case. The last check works both ways: a well-formed but unknown id such as 0x1 must not
        // set the error.
        reset_last_status();
        set_cached(function, "PCI/DeviceID", id);
        EXPECT_EQ(get_tw_type(adapter), chip) << id;
        EXPECT_EQ(kova_last_status_code == KOVA_STATUS_FAILED_GET_TWTYPE, chip == chip_undetermined) << id;
    }
}

TEST_F(HandlerHelpers, PciExpressLinkData)
{
    sim::ConfigSpace& space = host.firmware().topic<sim::ConfigSpaces>().of(host.iscsi_driver().functions[0].number);
    Value value;
    for (const auto& [code, speed] : {std::pair{1, "2.5GT/s"}, {2, "5.0GT/s"}, {3, "8.0GT/s"}, {7, "N/A"}}) {
        // Code 3 writes 0x00830000: bits 16 to 19 hold the speed and the bits from 20 up hold the
        // width, here 8. An unknown speed code gives N/A and still succeeds.
        space.write(0xD0, code << 16 | 8 << 20);
        ASSERT_EQ(KOVA_get_pci_express_data(function, chip_orvale, "pciexpresslinkspeed", value), KOVA_STATUS_SUCCESS);
        EXPECT_EQ(value.view(), speed);
    }
    // Reads what the last round of the loop left, so the width must come out even beside an
    // unknown speed code.
    KOVA_get_pci_express_data(function, chip_orvale, "PCIExpressBusWidth", value);
    EXPECT_EQ(value.view(), "x8");

    // The node and its register are unchanged, so the failure comes from the chip type alone.
    EXPECT_EQ(KOVA_get_pci_express_data(function, chip_korrin, "PCIExpressBusWidth", value), KOVA_STATUS_FAILURE);
    EXPECT_EQ(kova_last_status_code, KOVA_STATUS_CANNOT_READ_PCI_DATA);
}

TEST_F(HandlerHelpers, AnAdaptersClockIsApartFromItsPortsTimers)
{
    KOVA_start_clock(adapter);
    host.clock().advance(1s);
    // The ports start one second after the adapter. A timer shared between them would lose that
    // second, and the adapter would show 500 instead of 1000 + 500.
    for (int port = 0; port < MAX_PHYSICAL_PORTS; ++port)
        port_counter_timer(0, port)->start();
    host.clock().advance(500ms);

    int milliseconds = 0;
    EXPECT_EQ(KOVA_stop_clock(adapter, milliseconds), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(milliseconds, 1500);
    EXPECT_EQ(port_counter_timer(0, 3)->elapsed_ms(), 500);
    EXPECT_EQ(port_counter_timer(0, MAX_PHYSICAL_PORTS), nullptr);
}

TEST(DeviceBytes, NothingLeadsPastTheEnd)
{
    // With offset 1 and stride 3 the entries start at bytes 1, 4, 7 and 10. The last has one byte
    // left of the two it needs, so the list ends after three, whatever count is claimed.
    const std::vector<uint8_t> bytes{9, 1, 0, 9, 2, 0, 9, 3, 0, 9, 4};
    const auto listed = [&](size_t offset, size_t count, size_t stride) {
        std::vector<int> entries;
        for (const uint16_t entry : CountedList<uint16_t>(bytes, offset, count, stride))
            entries.push_back(entry);
        return entries;
    };
    EXPECT_THAT(listed(1, UINT32_MAX, 3), ElementsAre(1, 2, 3));
    EXPECT_THAT(listed(1, 2, 3), ElementsAre(1, 2));
    // Sums that wrap must not pass for valid offsets: 1 + SIZE_MAX is 0, which would read the
    // bytes 9 and 1 as a second entry. A stride of 0 gives an empty list rather than the same
    // entry again.
    EXPECT_THAT(listed(1, 2, SIZE_MAX), ElementsAre(1));
    EXPECT_THAT(listed(1, 2, 0), ElementsAre());
    EXPECT_THAT(listed(SIZE_MAX, 2, 2), ElementsAre());

    // Two whole 32-bit entries use 8 of the 11 bytes. The failed read of four bytes must consume
    // none of the remaining 0, 9, 4, so the next two give 0x0900 in little-endian order.
    ByteReader reader(bytes);
    EXPECT_EQ(reader.next_list<uint32_t>(100).size(), 2);
    EXPECT_FALSE(reader.next<uint32_t>());
    EXPECT_EQ(reader.next<uint16_t>(), 0x0900);

    // The first row has no terminator and the second follows it directly, so reading past the row
    // would give "abcd".
    const char unterminated[2][3] = {{'a', 'b', 'c'}, {'d'}};
    EXPECT_EQ(fixed_text(unterminated[0]).view(), "abc");
}

TEST(NetworkText, AddressesGoThroughTheirRecordsUnchanged)
{
    EXPECT_EQ(ip_text(IpAddress::parse("192.0.2.7")->record()).view(), "192.0.2.7");
    EXPECT_EQ(ip_text(IpAddress::parse("2001:db8::7")->record()).view(), "2001:0DB8:0000:0000:0000:0000:0000:0007");
    EXPECT_EQ(mac_text(mac_record(*parse_mac("02:A0:0:1:2:3"))).view(), "02-a0-00-01-02-03");

    // The firmware marks an address by how it came, and need not clear the bytes that it leaves unused.
    const IP_ADDRESS_FORMAT leased{.IPType = 0x04, .IPAddress = {192, 0, 2, 7, 0xEE}};
    EXPECT_TRUE(IpAddress::of(leased) == IpAddress::parse("192.0.2.7"));
}

TEST(HostServices, Columns)
{
    // Columns count from 1. parse_file keeps empty columns, whereas kova_parse skips them: in
    // ",a,;c" its second is "c". A text without the separator has no columns at all, and
    // word_count does not let matches overlap.
    EXPECT_EQ(parse_file("a,,c", 2, ","), "");
    EXPECT_EQ(parse_file("a,,c\n", 3, ","), "c");
    EXPECT_EQ(kova_parse(",a,;c", 2, ",;"), "c");
    EXPECT_FALSE(parse_file("a,,c", 4, ","));
    EXPECT_FALSE(parse_file("abc", 1, ","));
    EXPECT_EQ(word_count("aaaaa", "aa"), 2);

    Value name;
    EXPECT_EQ(get_flash_name("/tmp//image.ufi", name), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(name.view(), "image.ufi");
    EXPECT_EQ(get_flash_name("image.ufi", name), KOVA_STATUS_FAILURE);
    EXPECT_EQ(get_flash_name("/tmp/", name), KOVA_STATUS_FAILURE);
}

TEST(HostServices, TheFirstLineWithAReleaseNamesIt)
{
    Host host{std::vector<sim::Board>{}};
    OsInfo info;
    // The second line is the first with a release, and the later of its two numbers counts.
    // Neither 6.5 below it nor the other file's 5.5 is used while the banner gives an answer.
    host.files.write("/etc/banner", "Welcome\nrelease 4.1 or 6.0\n6.5\n");
    host.files.write("/etc/vmware-release", "5.5");
    EXPECT_EQ(KOVA_get_os_info(info), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(std::pair(info.major, info.minor), std::pair(6, 0));

    host.files.remove("/etc/banner");
    EXPECT_EQ(KOVA_get_esx_version(), esx_hypervisor);
    EXPECT_EQ(KOVA_get_os_info(info), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(std::pair(info.major, info.minor), std::pair(5, 5));

    host.files.remove("/etc/vmware-release");
    EXPECT_EQ(KOVA_get_os_info(info), KOVA_STATUS_FAILURE);
}

TEST(HostServices, LocalTimeWestOfGreenwich)
{
    Host host{std::vector<sim::Board>{}};
    host.user().time_us = [] { return uint64_t{1'767'225'600} * 1'000'000; }; // as 2026 begins in UTC
    // In a POSIX TZ value a positive offset lies west of UTC, so midnight less 3:30 is 20:30 on
    // the last day of 2025, and the bias is -210 minutes. tzset makes the C library take up each
    // change of the variable.
    setenv("TZ", "WEST3:30", 1);
    tzset();
    const SystemTime time = KOVA_get_system_time();
    unsetenv("TZ");
    tzset();

    EXPECT_EQ(std::tuple(time.year, time.month, time.day, time.hour, time.minute, time.utc_bias),
              std::tuple(2025, 12, 31, 20, 30, -210));
}

TEST(HostServices, DataThatDoesNotCompressStillFits)
{
    for (const size_t size : {size_t{1}, size_t{16384}, size_t{64000}}) {
        std::vector<uint8_t> noise(size);
        // The generator has its default seed, so each run packs the same noise.
        std::ranges::generate(noise, std::mt19937{});
        std::vector<uint8_t> packed(GetMaxCompressedLen(size));
        const int length = CompressData(noise, packed);
        ASSERT_GT(length, 0) << size;

        std::vector<uint8_t> unpacked(size);
        EXPECT_EQ(UncompressData(std::span(packed).first(length), unpacked), size);
        EXPECT_EQ(unpacked, noise);
        // Noise grows when packed, so a buffer of the input's own size is too small and must give
        // -1. Callers have to size it with GetMaxCompressedLen.
        EXPECT_EQ(CompressData(noise, std::span(packed).first(size)), -1);
    }
    EXPECT_EQ(kova_counter, 0);
}

} // namespace
