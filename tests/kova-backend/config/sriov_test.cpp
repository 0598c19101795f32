#include "sim/firmware/embedded_switch.h"
#include "sim/firmware/identity.h"
#include "tests/kova-backend/config/configured_adapter.h"
#include "wire/controller.h"
#include "wire/resources.h"

namespace {

const std::string state = nic1 + "SRIOVState";
const Result changed = ok(KOVA_STATUS_SRIOV_CHANGED_REBOOT);
const Result not_changeable = failure(KOVA_STATUS_SRIOV_NOT_SUPPORTED);

TEST(SriovState, ChangesThroughTheSchemeThatTheFirmwareKnows)
{
    const struct {
        sim::Board board;
        uint32_t descriptor_write_length;
        size_t resource_list_writes;
    } cases[] = {
        {board(ChipKind::orvale), 76 + 88 * 8, 0},
        {board(ChipKind::tidewell3), 22624, 0},
        {board(ChipKind::tidewell3).without_profiles(), 22624, 1},
    };
    for (const auto& [plugged, descriptor_write_length, resource_list_writes] : cases) {
        SCOPED_TRACE(sim::name_of(plugged.chip));
        ConfiguredAdapter adapter(plugged);
        ASSERT_EQ(adapter.library.get(state), "Disabled");
        EXPECT_EQ(adapter.library.set(state, "enabled"), changed);
        EXPECT_EQ(+adapter.firmware.received(op::common::set_profile_config).at(0).header.request_length,
                  descriptor_write_length);
        EXPECT_EQ(adapter.sent(op::common::set_configuration_and_resources), resource_list_writes);
        EXPECT_FALSE(adapter.profiles.of(second_nic).pcie.sriov_state);

        reboot(adapter.host, adapter.library);
        EXPECT_TRUE(adapter.profiles.of(second_nic).pcie.sriov_state);
        EXPECT_EQ(adapter.library.get(state), "Enabled");
        EXPECT_EQ(adapter.library.get(nic0 + "SRIOVState"), "Disabled");

        EXPECT_EQ(adapter.library.set(state, "Disabled"), changed);
        EXPECT_EQ(adapter.library.get(state), "Disabled");
    }
}

TEST(SriovState, OnOrvaleSavesTheWholeProfileWithMultiChannelOff)
{
    // Function 4 lies between those that the saved configuration lists.
    ConfiguredAdapter adapter(board(ChipKind::orvale), [](sim::Configuration& configuration) {
        configuration.set_mc_type(mc_type_qmx);
        configuration.functions.at(5).pcie.pf_state = pf_state_enabled;
    });
    const std::string active_state = active_profile + "Port1/Function0/SRIOVState";
    ASSERT_EQ(adapter.library.set(state, "Enabled"), changed);

    std::vector<int> enabled;
    for (const auto& [number, function] : adapter.profiles.saved.functions)
        if (function.is_enabled())
            enabled.push_back(number);
    EXPECT_EQ(enabled, (std::vector{0, 1, 2, 3, 5}));
    EXPECT_EQ(adapter.profiles.saved.functions.at(second_iscsi).pcie.pf_type, pf_type_iscsi);
    for (const VHI4_RESC_DESC_PORT& port : adapter.profiles.saved.ports)
        EXPECT_EQ(+port.mc_type, mc_type_none);

    EXPECT_EQ(adapter.library.get(active_state), "Disabled");
    reboot(adapter.host, adapter.library);
    EXPECT_EQ(adapter.library.get(active_state), "Enabled");
}

TEST(SriovState, OnOrvaleOutlivesTheNextSaveProfile)
{
    const ConfiguredAdapter adapter(board(ChipKind::orvale));
    ASSERT_EQ(adapter.library.set(state, "Enabled"), changed);
    EXPECT_EQ(adapter.library.get(configured_profile + "Port1/Function0/SRIOVState"), "Enabled");
    ASSERT_TRUE(adapter.library.run(management + "SaveProfile"));
    EXPECT_EQ(adapter.library.get(state), "Enabled");
}

TEST(SriovState, CannotBeChangedOnTidewell2OrKorrin)
{
    for (const auto& [plugged, shown] : {std::pair{board(ChipKind::tidewell2), "N/A"},
                                         {board(ChipKind::korrin), "Disabled"},
                                         {board(ChipKind::korrin).with_vfs(2), "Enabled"}}) {
        const ConfiguredAdapter adapter(plugged);
        EXPECT_EQ(adapter.library.get(state), shown);
        EXPECT_EQ(adapter.library.set(state, "Enabled"), not_changeable);
        EXPECT_FALSE(adapter.profiles.reset_needed());
    }
}

TEST(SriovState, OnKorrinDistrustsAnImpossibleCount)
{
    ConfiguredAdapter adapter(board(ChipKind::korrin));
    adapter.firmware.fail(op::common::get_profile_config, sim::illegal_field);
    EXPECT_EQ(adapter.library.read(state), failure(KOVA_STATUS_GET_TW_CONF_FAILED));
    adapter.tamper<uint32_t>(op::common::get_profile_config, [](uint32_t& count) { count = 513; });
    EXPECT_EQ(adapter.library.get(state), "N/A");
}

TEST(SriovState, IsNotApplicableWhereTheFirmwareFixesIt)
{
    ConfiguredAdapter adapter(board(ChipKind::orvale), [](sim::Configuration& configuration) {
        configuration.functions.at(second_nic).pcie.sriov_state_chg = false;
    });
    EXPECT_EQ(adapter.library.get(state), "N/A");
    EXPECT_EQ(adapter.library.set(state, "Enabled"), not_changeable);

    adapter.firmware.topic<sim::Identity>().function_caps |= function_caps_fixed_configuration;
    EXPECT_EQ(adapter.library.set(nic0 + "SRIOVState", "Enabled"), not_changeable);
    EXPECT_EQ(adapter.sent(op::common::set_profile_config), 0u);
}

TEST(SriovState, NamesTheCommandThatFailed)
{
    const sim::Board older = board(ChipKind::tidewell3).without_profiles();
    const struct {
        sim::Board board;
        Opcode opcode;
        KOVA_status_t last_status;
    } cases[] = {
        {board(ChipKind::orvale), op::common::get_profile_config, KOVA_STATUS_GET_PROFILE_CONFIG_FAILED},
        {board(ChipKind::orvale), op::common::set_profile_config, KOVA_STATUS_SAVE_PROFILE_FAILED},
        {board(ChipKind::tidewell3), op::common::set_profile_config, KOVA_STATUS_SET_PROFILE_CONFIG_FAILED},
        {older, op::common::get_configuration_and_resources, KOVA_STATUS_GET_SRIOV_STATE},
        {older, op::common::set_configuration_and_resources, KOVA_STATUS_SET_SRIOV_STATE},
    };
    for (const auto& [plugged, opcode, last_status] : cases) {
        ConfiguredAdapter adapter(plugged);
        adapter.firmware.fail(opcode, sim::illegal_field);
        EXPECT_EQ(adapter.library.set(state, "Enabled"), failure(last_status));
    }
}

TEST(SriovState, InTheResourceListIsRefusedUnderQmxOrWithoutAnEntry)
{
    ConfiguredAdapter adapter(board(ChipKind::tidewell3).without_profiles(),
                              [](sim::Configuration& configuration) { configuration.set_mc_type(mc_type_qmx); });
    EXPECT_EQ(adapter.library.set(state, "Enabled"), failure(KOVA_STATUS_QMX_ENABLED));

    // The function leaves the list between the check of its state and the change.
    adapter.firmware.forget_received();
    adapter.firmware.inject({.opcode = op::common::get_configuration_and_resources,
                             .skip = 1,
                             .tamper = [](sim::Command& command) { command.reply(uint32_t{0}); }});
    EXPECT_EQ(adapter.library.set(state, "Enabled"), not_changeable);
    EXPECT_EQ(adapter.sent(op::common::set_configuration_and_resources), 0u);
}

TEST(Vepa, SwitchesOnePortOnceSriovIsEnabled)
{
    const std::string vepa = nic1 + "VEPAState";
    ConfiguredAdapter adapter(board(ChipKind::orvale));
    EXPECT_EQ(adapter.library.set(vepa, "Enabled"), failure(KOVA_STATUS_VEPA_NOT_SUPPORTED));
    ASSERT_EQ(adapter.library.set(state, "Enabled"), changed);

    EXPECT_EQ(adapter.library.set(vepa, "Enabled"), ok());
    EXPECT_EQ(adapter.library.set(vepa, "enabled"), ok());
    ASSERT_EQ(adapter.sent(op::common::set_switch_config), 1u);
    EXPECT_EQ(adapter.firmware.received(op::common::set_switch_config)[0].payload, (sim::Bytes{1, 0, 0, 0x80, 0xC0}));
    EXPECT_EQ(adapter.library.get(vepa), "Enabled");
    EXPECT_EQ(adapter.library.get(nic0 + "VEPAState"), "Disabled");
    EXPECT_EQ(adapter.library.set(vepa, "Disabled"), ok());
    EXPECT_EQ(adapter.firmware.topic<sim::EmbeddedSwitch>().forwarding[1], port_forwarding_veb);

    adapter.firmware.fail(op::common::get_switch_config, sim::not_supported);
    const Result unsupported = adapter.library.read(vepa);
    EXPECT_EQ(unsupported, failure(KOVA_STATUS_NOT_SUPPORTED));
    EXPECT_EQ(unsupported.value, "N/A");
}

TEST(Vepa, IsOrvalesAlone)
{
    const ConfiguredAdapter adapter(board(ChipKind::tidewell3).with_vfs(2));
    EXPECT_EQ(adapter.library.get(nic1 + "VEPAState"), "N/A");
    EXPECT_EQ(adapter.library.set(nic1 + "VEPAState", "Enabled"), failure(KOVA_STATUS_VEPA_NOT_SUPPORTED));
}

TEST(FunctionSettingsInAGuest, AreNotApplicable)
{
    sim::Board guest = board(ChipKind::tidewell3).nic_only();
    guest.seen_from_guest = true;
    const ConfiguredAdapter adapter(guest);
    const Result refused = failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM);

    for (const std::string& property :
         {state, nic1 + "VEPAState", nic1 + "vNIC/vNICName", nic1 + "vNIC/MinBandwidth", nic1 + "MaxBitsPerSecond",
          std::string("Tidewell0/ChannelManagement/SupportedMCTypes")}) {
        const Result result = adapter.library.read(property);
        EXPECT_EQ(result, refused) << property;
        EXPECT_EQ(result.value, "N/A") << property;
    }
    const std::string boot = nic1 + "NetworkBootConfiguration/";
    EXPECT_EQ(adapter.values(boot, {"VolatileMACAddress", "VLANId"}), "N/A N/A");
    EXPECT_EQ(adapter.library.set(boot + "VolatileMACAddress", "02-00-00-00-00-01"), refused);
    EXPECT_EQ(adapter.library.set(state, "Enabled"), refused);
}

} // namespace
