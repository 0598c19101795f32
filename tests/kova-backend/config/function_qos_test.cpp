/*
 * Checks what the library reports about a function's rate limits, bandwidth caps, vNIC and logical
 * link against a simulated adapter. A test plants values in the firmware's domains, profiles or
 * channels, reads them through the library as text, and for the rate limits also compares the
 * command sent. The helpers join several properties with single spaces, so an empty property shows
 * as one more space. An armed fault hits the next command of its opcode, so it has to be set just
 * before the call that should fail.
 */
#include "sim/firmware/domains.h"
#include "sim/firmware/multi_channel.h"
#include "sim/firmware/ports.h"
#include "tests/kova-backend/config/configured_adapter.h"

namespace {

const std::string iscsi_qos = "Tidewell0/iSCSIPhysicalHBA1/LogicalHBA0/iSCSIQoS/";

std::string caps(const ConfiguredAdapter& adapter, const std::string& group)
{
    return adapter.values(group, {"MinBitsPerSecond", "MaxBitsPerSecond"});
}

std::string vnic(const ConfiguredAdapter& adapter, const std::string& function)
{
    return adapter.values(function + "vNIC/",
                          {"vNICEnabled", "vNICName", "OuterVLANID", "MinBandwidth", "MaxBandwidth"});
}

TEST(RateLimit, ChangesOnlyItsOwnFieldAndReadsBack)
{
    ConfiguredAdapter adapter(board(ChipKind::orvale));
    sim::Domains& domains = adapter.firmware.topic<sim::Domains>();
    // Looks the limits up again on each call, so it shows the firmware's state at that moment.
    const auto limits = [&](uint8_t function) {
        return std::pair<int, int>(domains.of(function).iscsi_byte_limit, domains.of(function).iscsi_io_limit);
    };

    EXPECT_EQ(adapter.library.set(iscsi_qos + "MaxBytesPerSecond", "100"), ok());
    // The last three bytes are the limit in little-endian order: 0x019000 is 102400, which is 100
    // times 1024. The property therefore counts in units of 1024 bytes, while the number of I/Os
    // below is stored as given.
    EXPECT_EQ(adapter.firmware.received(op::common::set_qos).at(0).payload,
              (sim::Bytes{0x40, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x90, 0x01}));
    EXPECT_EQ(adapter.library.set(iscsi_qos + "MaxIosPerSecond", "250"), ok());
    EXPECT_EQ(limits(second_iscsi), std::pair(100 * 1024, 250));
    // Hexadecimal input is accepted and reads back in decimal, as 16. The I/O limit of 250 must
    // survive this change, and the function before this one must keep its zeros.
    EXPECT_EQ(adapter.library.set(iscsi_qos + "MaxBytesPerSecond", "0x10"), ok());
    EXPECT_EQ(adapter.values(iscsi_qos, {"MaxBytesPerSecond", "MaxIosPerSecond"}), "16 250");
    EXPECT_EQ(limits(second_iscsi - 1), std::pair(0, 0));

    adapter.firmware.fail(op::common::set_qos, sim::not_supported);
    // A failed set hands on the firmware's status with the reason beside it, whereas a failed read
    // gives the reason alone.
    EXPECT_EQ(adapter.library.set(iscsi_qos + "MaxIosPerSecond", "1"),
              (Result{KOVA_STATUS_NOT_SUPPORTED, KOVA_STATUS_SET_QOS_FAILED}));
    adapter.firmware.fail(op::common::get_qos, sim::not_supported);
    EXPECT_EQ(adapter.library.read(iscsi_qos + "MaxIosPerSecond"), failure(KOVA_STATUS_GET_QOS_FAILED));
}

TEST(BandwidthCaps, AreTheActiveSharesOfTheLink)
{
    ConfiguredAdapter adapter(board(ChipKind::orvale));
    adapter.profiles.of(second_nic).channel = {.bw_min = 33, .bw_max = 50};
    adapter.profiles.of(second_iscsi).channel = {.bw_min = 5, .bw_max = 20};
    EXPECT_EQ(caps(adapter, iscsi_qos), "5 20");

    adapter.firmware.fail(op::common::query_link_status, sim::illegal_field);
    const Result unread = adapter.library.read(iscsi_qos + "MaxBitsPerSecond");
    EXPECT_EQ(unread, failure(KOVA_STATUS_NIC_CONFIG_FAILED));
    EXPECT_EQ(unread.value, "N/A");

    // The tampering stays in place for every later query and captures this variable by reference,
    // so the loop changes the reported speed just by assigning to it.
    uint8_t speed = 0;
    adapter.tamper<LINK_STATUS_QUERY_PARAMS>(op::common::query_link_status,
                                             [&](auto& link) { link.response.mac_speed = speed; });
    // The shares of 33 and 50 are scaled by the speed code: code 3 gives a tenth, code 4 the plain
    // numbers, code 6 two and a half times (33 becomes 82.5) and code 8 ten times. Codes 2 and 9
    // give 0 rather than an error.
    for (const auto& [code, shown] : std::initializer_list<std::pair<uint8_t, const char*>>{
             {2, "0 0"}, {3, "3.3 5"}, {4, "33 50"}, {6, "82.5 125"}, {8, "330 500"}, {9, "0 0"}}) {
        speed = code;
        EXPECT_EQ(caps(adapter, nic1), shown);
    }
}

TEST(BandwidthCaps, OfTheChipsWithoutChannels)
{
    {
        // The inner block closes this adapter before the next one is opened.
        ConfiguredAdapter tidewell2(board(ChipKind::tidewell2));
        tidewell2.firmware.topic<sim::Domains>().of(second_nic).nic_bandwidth_limit = 250;
        EXPECT_EQ(caps(tidewell2, nic1), "N/A 250");
        EXPECT_EQ(caps(tidewell2, iscsi_qos), "N/A N/A");
        EXPECT_EQ(vnic(tidewell2, nic1), "False    ");
    }
    const ConfiguredAdapter korrin(board(ChipKind::korrin));
    EXPECT_EQ(korrin.library.get(nic1 + "MinBitsPerSecond"), "N/A");
    // On korrin these reads fail outright, while the minimum above is merely not applicable.
    for (const char* property : {"MaxBitsPerSecond", "vNIC/vNICEnabled", "vNIC/OuterVLANID"})
        EXPECT_EQ(korrin.library.read(nic1 + property), failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN)) << property;
}

TEST(Vnic, ShowsItsNameAndLimitsOnlyWhileItIsOne)
{
    ConfiguredAdapter adapter(board(ChipKind::tidewell3));
    // One word and four empty properties. The count below shows that nothing is asked of the
    // firmware while the function is no vNIC.
    EXPECT_EQ(vnic(adapter, nic1), "False    ");
    EXPECT_EQ(adapter.sent(op::common::get_physical_function_config), 0u);

    adapter.profiles.active.set_mc_type(mc_type_vqm1);
    adapter.profiles.of(second_nic).channel = {.channel_id = 900, .bw_min = 10, .bw_max = 40};
    adapter.firmware.topic<sim::MultiChannel>().vnic_names = {{second_nic, "web"}, {second_iscsi, "disk"}};
    // The shares are shown ten times as large, 10 as 100 and 40 as 400. The function without a
    // planted channel shows 0, 0 and 1000. The expected "true" is in lower case, unlike "False".
    EXPECT_EQ(vnic(adapter, nic1), "true web 900 100 400");
    EXPECT_EQ(vnic(adapter, iscsi_nic1), "true disk 0 0 1000");

    adapter.firmware.fail(op::common::get_function_name, sim::illegal_field);
    // The VLAN ID fails for the sake of the name: a vNIC read needs both queries to succeed,
    // whichever property was asked for.
    EXPECT_EQ(adapter.library.read(nic1 + "vNIC/OuterVLANID"), failure(KOVA_STATUS_GET_VNIC_NAME_FAILED));
    adapter.firmware.fail(op::common::get_physical_function_config, sim::illegal_field);
    EXPECT_EQ(adapter.library.read(iscsi_nic1 + "vNIC/OuterVLANID"), failure(KOVA_STATUS_GET_VNIC_STATS_FAILED));
}

TEST(LogicalLink, FollowsThePortThroughEitherDriver)
{
    ConfiguredAdapter adapter(board(ChipKind::orvale));
    const std::string iscsi_link = iscsi_nic1 + "LogicalLinkStatus";
    const auto links = [&] {
        return adapter.library.get(nic1 + "LogicalLinkStatus") + adapter.library.get(iscsi_link);
    };
    EXPECT_EQ(links(), "UpUp");
    adapter.firmware.topic<sim::Ports>().set_carrier(1, false);
    // Time passes on the simulated clock, so there is no real wait between the carrier change and
    // the next reading.
    adapter.host.clock().advance(std::chrono::seconds(2));
    EXPECT_EQ(links(), "DownDown");
    EXPECT_EQ(adapter.library.get(nic0 + "LogicalLinkStatus"), "Up");

    adapter.firmware.fail(op::common::query_link_status, sim::illegal_field);
    EXPECT_EQ(adapter.library.read(iscsi_link), failure(KOVA_STATUS_LOGICAL_LINK_STATUS));
    adapter.tamper<LINK_STATUS_QUERY_PARAMS_V1>(op::common::query_link_status,
                                                [](auto& link) { link.response.logical_link_status = 2; });
    // A status of 2 reads as Down and not as an error.
    EXPECT_EQ(adapter.library.get(iscsi_link), "Down");
}

} // namespace
