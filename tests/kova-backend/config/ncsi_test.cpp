// The NC-SI state of each chip, and the two configurations of generation 2.
#include "sim/firmware/ncsi.h"
#include "tests/kova-backend/config/dcb_host.h"

namespace {

const std::string ncsi = "Tidewell0/NCSI";
const std::string fixed = ncsi + "/NCSIStaticConfiguration0";
const std::string dynamic = ncsi + "/NCSIDynamicConfiguration0";

struct Ncsi : testing::Test, DcbHost {
    Ncsi() : DcbHost(board(ChipKind::tidewell2)) {}

    sim::Ncsi& side_band = firmware.topic<sim::Ncsi>();
};

TEST(NcsiState, DependsOnTheChip)
{
    const std::pair<ChipKind, Texts> chips[] = {
        {ChipKind::tidewell2, {"1.0.1.2-300", "Supported", "Success"}},
        {ChipKind::tidewell3, {"1.0.1", "Supported", "N/A"}},
        {ChipKind::korrin, {"N/A", "Not Supported", "N/A"}},
        {ChipKind::orvale, {"N/A", "Supported", "N/A"}},
    };
    for (const auto& [chip, state] : chips) {
        const DcbHost on{board(chip)};
        EXPECT_EQ(on.values(ncsi), state);
        EXPECT_EQ(on.library.children(ncsi).size(), chip == ChipKind::tidewell2 ? 2U : 0U);
        EXPECT_EQ(on.firmware.received(op::common::get_ncsi_config).empty(), chip == ChipKind::korrin);
    }
}

TEST_F(Ncsi, ADynamicValueChangesOnlyItsOwnFieldAndReadsBack)
{
    side_band.dynamic_config.enable_port1_wol = 0x80;
    side_band.dynamic_config.rsvd2[1] = 0x12345678;
    const std::tuple<std::string, const char*, size_t, sim::Bytes> changes[] = {
        {"Port0MAC", "02:00:00:00:00:0A", 5, {2, 0, 0, 0, 0, 10}},
        {"EnableWOLPort0", "yes", 11, {1}},
        {"Port1MAC", "02-00-00-00-00-01", 12, {2, 0, 0, 0, 0, 1}},
        {"EnableWOLPort1", "Yes", 18, {0x81}},
        {"EnableWOLPort1", "No", 18, {0}},
        {"MgmtVLANId", "4094", 20, {0xFE, 0x0F}},
    };
    for (const auto& [name, value, offset, bytes] : changes) {
        sim::Bytes expected;
        sim::append(expected, side_band.dynamic_config);
        std::ranges::copy(bytes, &expected[offset]);
        EXPECT_EQ(library.set(dynamic + "/" + name, value), ok()) << name;
        EXPECT_TRUE(std::ranges::equal(sim::bytes_of(side_band.dynamic_config), expected)) << name;
    }
    library.restart();
    EXPECT_EQ(values(dynamic), (Texts{"Yes", "02:00:00:00:00:0a", "No", "02:00:00:00:00:01", "4094"}));
}

TEST_F(Ncsi, TheStaticConfigurationAndTheHandshakeAreReadAfresh)
{
    side_band.static_config = {0, 1, {2, 0, 0, 0, 0, 3}, 0, {2, 0, 0, 0, 0, 4}, 1, 0, 7};
    side_band.handshake = ncsi_handshake_error;
    EXPECT_EQ(values(fixed), (Texts{"Yes", "No", "02:00:00:00:00:03", "Yes", "02:00:00:00:00:04", "7"}));

    // Codes without a name leave what was last seen.
    side_band.handshake = side_band.static_config.port_swap = 2;
    EXPECT_EQ(values(ncsi, {"NCSITWHandShake", "NCSIStaticConfiguration0/PortSwap"}), (Texts{"Error", "Yes"}));
}

TEST_F(Ncsi, RefusedChangesSayWhy)
{
    firmware.fail(op::common::set_ncsi_config, internal_error);
    EXPECT_EQ(library.set(dynamic + "/MgmtVLANId", "5"), passed_on(KOVA_STATUS_SET_NCSI_DYNAMIC));

    firmware.forget_received();
    EXPECT_EQ(library.set(dynamic + "/Port0MAC", "02:00:00:00:00:0g"), failure(KOVA_STATUS_API_INVALID_VALUE));
    firmware.fail(op::common::get_ncsi_config, internal_error);
    EXPECT_EQ(library.set(dynamic + "/MgmtVLANId", "5").status, KOVA_STATUS_INTERNAL_ERROR);
    side_band.supported = false;
    EXPECT_EQ(library.get(ncsi + "/NCSISupport"), "Not Supported");
    EXPECT_EQ(library.set(dynamic + "/MgmtVLANId", "5"), failure(KOVA_STATUS_NCSI_STATUS_DISABLED));
    EXPECT_TRUE(firmware.received(op::common::set_ncsi_config).empty());
}

} // namespace
