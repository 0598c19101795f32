// The personality on each of the three configuration schemes, and AdvancedMode.
#include "sim/firmware/boot_code.h"
#include "tests/kova-backend/config/profile_fixture.h"

namespace {

const std::string personality = "Tidewell0/Personality/";

Result set_personality(const Library& library, const std::string& name)
{
    return library.run(personality + "SetPersonality", {{"NewPersonality", name}});
}

TEST(Personality, AChangeGoesTheWayThatTheFirmwareKnowsAndShowsAfterAReboot)
{
    const std::pair<sim::Board, Opcode> ways[] = {
        {board(ChipKind::orvale), op::common::set_profile_config},
        {board(ChipKind::tidewell3), op::common::set_profile_config},
        {board(ChipKind::tidewell3).without_profiles(), op::common::set_configuration_and_resources},
        {board(ChipKind::tidewell2), op::common::set_configuration_and_resources},
    };
    for (const auto& [adapter, write] : ways) {
        SCOPED_TRACE(adapter.model);
        Host host{adapter};
        Library library{host};
        EXPECT_EQ(set_personality(library, "iscsi"), ok());

        host.firmware().forget_received();
        EXPECT_EQ(set_personality(library, "FCoE"), ok(KOVA_STATUS_PERSONALITY_CHANGED));
        EXPECT_EQ(host.firmware().received(write).size(), 1u);
        EXPECT_EQ(library.get(personality + "ConfiguredPersonality"), "FCoE");
        EXPECT_EQ(library.get(personality + "CurrentPersonality"), "iSCSI");
        EXPECT_EQ(profiles_of(host).of(2).pcie.pf_type, pf_type_iscsi);

        reboot(host, library);
        EXPECT_EQ(library.get(personality + "CurrentPersonality"), "FCoE");
        EXPECT_EQ(profiles_of(host).of(0).pcie.pf_type, pf_type_nic);

        host.firmware().fail(write, sim::failed(FW_DETAIL_PERSONALITY_NOT_SUPPORTED));
        EXPECT_EQ(set_personality(library, "NIC"), failure(KOVA_STATUS_PERSONALITY_NOT_SUPPORTED));
    }
}

TEST(Personality, EachSchemeReadsItsStorageFunctionsInItsOwnWay)
{
    struct Case {
        ChipKind chip;
        FunctionType second;
        FunctionType third;
        FunctionState state;
        const char* current;
    };
    const Case cases[] = {
        {ChipKind::orvale, pf_type_iscsi, pf_type_fcoe, pf_state_enabled, "FCoE"},
        {ChipKind::orvale, pf_type_iscsi, pf_type_iscsi, pf_state_disabled, "NIC"},
        {ChipKind::tidewell2, pf_type_iscsi, pf_type_fcoe, pf_state_enabled, "Unknown"},
        {ChipKind::korrin, pf_type_fcoe, pf_type_fcoe, pf_state_enabled, "FCoE"},
        {ChipKind::korrin, pf_type_iscsi, pf_type_iscsi, pf_state_enabled, "Illegal"},
    };
    for (const Case& row : cases) {
        Host host{board(row.chip)};
        profiles_of(host).preset([&](sim::Configuration& configuration) {
            for (const auto& [number, type] : {std::pair{2, row.second}, {3, row.third}}) {
                configuration.functions.at(number).pcie.pf_type = type;
                configuration.functions.at(number).pcie.pf_state = row.state;
            }
        });
        const Library library{host};
        EXPECT_EQ(library.get(personality + "CurrentPersonality"), row.current) << sim::name_of(row.chip);
        if (row.chip == ChipKind::tidewell2) {
            EXPECT_EQ(library.get(personality + "AvailablePersonalities"), "NIC,iSCSI,FCoE");
        }
    }
}

TEST(Personality, CannotBeChangedOnKorrinOrWithoutStorageFunctions)
{
    for (const auto& [adapter, reason] :
         {std::pair{board(ChipKind::korrin), KOVA_STATUS_GET_PROFILE_CONFIG_FAILED},
          {board(ChipKind::orvale).nic_only(), KOVA_STATUS_PERSONALITY_NOT_SUPPORTED}}) {
        Host host{adapter};
        const Library library{host};
        EXPECT_EQ(set_personality(library, "FCoE"), failure(reason));
        EXPECT_EQ(library.set("Tidewell0/AdvancedMode", "Enabled"), failure(KOVA_STATUS_ADVANCE_MODE_NOT_SUPPORTED));
    }
}

TEST(AdvancedMode, ChangesOnlyItsOwnByteOfTheBootConfiguration)
{
    Host host{board(ChipKind::tidewell3)};
    MGMT_BOOT_CONFIG& boot = host.firmware().topic<sim::BootCode>().of(0).config;
    boot.boot_status = 1;
    const Library library{host};
    EXPECT_EQ(library.get("Tidewell0/AdvancedMode"), "Disabled");
    EXPECT_EQ(library.set("Tidewell0/AdvancedMode", "enabled"), ok(KOVA_STATUS_ADVANCE_MODE_REBOOT_REQURIED));
    EXPECT_EQ(library.get("Tidewell0/AdvancedMode"), "Enabled");
    EXPECT_EQ(boot.boot_status, 1);
}

} // namespace
