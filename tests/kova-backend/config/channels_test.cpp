/*
 * Runs the library's channel commands and properties against simulated firmware, and compares what
 * the library shows with what the firmware's active and saved configurations hold. Channels, built
 * on ConfiguredAdapter, wraps the library calls, while settings_in reads the firmware's side
 * directly, so a wrong write cannot hide behind an equally wrong read. Tests set up a mode and
 * functions, change settings, and then refresh, restart or reboot to see which changes last.
 * Others inject failures to check that a refused change leaves the configuration as it was.
 */
#include "sim/firmware/identity.h"
#include "sim/firmware/multi_channel.h"
#include "tests/kova-backend/config/configured_adapter.h"
#include "wire/controller.h"
#include "wire/ports.h"

namespace {

const std::string modes = "Tidewell0/ChannelManagement/";
const std::string port1_channels = "Tidewell0/PortDiscoveryAndConfiguration1/ChannelManagement";
// Channel numbers are not function numbers: on the second port, Channel0 stands for function 1 and
// Channel1 for function 3. These two paths end in a slash because property names are appended
// directly; port1_channels does not, as it is passed as a group.
const std::string nic_channel = port1_channels + "/Channel0/";
const std::string iscsi_channel = port1_channels + "/Channel1/";

const Result setting_refused = failure(KOVA_STATUS_SETTING_CHANNEL_PARAM_NOT_SUPPORTED);

struct Channels : ConfiguredAdapter {
    using ConfiguredAdapter::ConfiguredAdapter;

    Result qos(const std::string& channel, int minimum, int maximum) const
    {
        return library.run(channel + "ConfigureQoS",
                           {{"MinBandwidth", std::to_string(minimum)}, {"MaxBandwidth", std::to_string(maximum)}});
    }

    Result switch_to(const char* type) const
    {
        return library.run(modes + "ConfigureChannelManagement", {{"ChannelState", "Enabled"}, {"ChannelType", type}});
    }

    // Gives one line in the order minimum, maximum, port VLAN, link, for example "20 70 300
    // Disabled".
    std::string shown(const std::string& channel) const
    {
        return values(channel, {"MinBandWidth", "MaxBandWidth", "LPVID", "LogicalLinkState"});
    }

    std::string shown_modes() const { return values(modes, {"CurrentManagementType", "ConfiguredManagementType"}); }

    // Gives one bracket per channel in the order of the instances, such as "[0x1 NIC][0x3 iSCSI]",
    // and an empty string where there are none.
    std::string listed(const std::string& management) const
    {
        std::string list;
        for (const std::string& channel : library.instances(management, "Channel"))
            list += "[" + values(channel + "/", {"FunctionNumber", "Type"}) + "]";
        return list;
    }

    // The link is disabled last on purpose: setting a port VLAN on a channel with a share brings
    // its link up again. A failed ASSERT leaves only this function, and the calling test carries
    // on.
    void give_settings() const
    {
        ASSERT_EQ(qos(nic_channel, 20, 70), ok());
        ASSERT_EQ(library.set(nic_channel + "LPVID", "0x12c"), ok());
        ASSERT_EQ(library.set(nic_channel + "LogicalLinkState", "Disabled"), ok());
        ASSERT_EQ(qos(iscsi_channel, 30, 30), ok());
        ASSERT_EQ(library.set(iscsi_channel + "LogicalLinkState", "Disabled"), ok());
    }
};

using Settings = std::tuple<int, int, int, bool>; // the bandwidths, the port VLAN, and whether the link is disabled
const Settings defaults{0, 100, 0, false};
// These two must stay in step with give_settings; the port VLAN 300 is its 0x12c. The iSCSI
// channel is given no port VLAN, hence the 0.
const Settings given_to_nic{20, 70, 300, true};
const Settings given_to_iscsi{30, 30, 0, true};

// Reads the firmware's own record, bypassing the library. A function number that the configuration
// does not have makes at() throw.
Settings settings_in(const sim::Configuration& configuration, uint8_t function)
{
    const sim::ChannelSettings& channel = configuration.functions.at(function).channel;
    return {channel.bw_min, channel.bw_max, channel.vlan_id, channel.link_disabled};
}

SUITE_ON_EVERY_CHIP(ChannelsOnEveryChip);
// Only the two chips on which the test below finds channels.
SUITE_ON_CHIPS(ChannelSettings, ChipKind::tidewell3, ChipKind::orvale);

TEST_P(ChannelsOnEveryChip, AreBuiltWhereTheChipHasThem)
{
    const Channels adapter(GetParam(), mc_type_qmx);
    const bool tidewell3 = GetParam() == ChipKind::tidewell3;
    const bool has_channels = tidewell3 || GetParam() == ChipKind::orvale;
    const std::string expected = has_channels ? "[0x1 NIC][0x3 iSCSI]" : "";

    EXPECT_EQ(adapter.listed(port1_channels), expected);
    adapter.library.refresh(port1_channels);
    EXPECT_EQ(adapter.listed(port1_channels), expected);
    // Having channels is not enough to switch modes: orvale lists them, yet its modes read N/A and
    // the switch is refused. On tidewell3 the mode asked for is the one already set, so the answer
    // is a plain success with no notice of a state change.
    EXPECT_EQ(adapter.shown_modes(), tidewell3 ? "QMX QMX" : "N/A N/A");
    EXPECT_EQ(adapter.library.get(modes + "SupportedMCTypes") != "N/A", has_channels);
    EXPECT_EQ(adapter.switch_to("QMX"), tidewell3 ? ok() : failure(KOVA_STATUS_MULTI_CHANNEL_NOT_SUPPORTED));
}

TEST(Channel, StandsForEachEnabledFunctionOfItsPortButNoTemplate)
{
    // One change for each case: function 0 gains RoCE, 2 is disabled and drops off the first port,
    // 3 becomes FCoE, and 5 is enabled and joins the second port as Channel2.
    Channels adapter(board(ChipKind::orvale).with_vfs(4), [](sim::Configuration& configuration) {
        configuration.functions.at(0).pcie.pf_type = pf_type_roce;
        configuration.functions.at(2).pcie.pf_state = pf_state_disabled;
        configuration.functions.at(second_iscsi).pcie.pf_type = pf_type_fcoe;
        configuration.functions.at(5).pcie.pf_state = pf_state_enabled;
        configuration.functions.at(5).mac = {0x02, 0xAB, 0, 0, 0, 5};
    });
    EXPECT_EQ(adapter.listed("Tidewell0/PortDiscoveryAndConfiguration0/ChannelManagement"), "[0x0 NIC+RoCE]");
    EXPECT_EQ(adapter.listed(port1_channels), "[0x1 NIC][0x3 FCOE][0x5 NIC]");
    EXPECT_EQ(adapter.library.get(port1_channels + "/Channel2/MACAddress"), "02-ab-00-00-00-05");

    // When the profile cannot be read, a refresh leaves the port with no channels rather than with
    // the old ones.
    adapter.firmware.fail(op::common::get_profile_config, sim::illegal_request);
    adapter.library.refresh(port1_channels);
    EXPECT_EQ(adapter.listed(port1_channels), "");
}

TEST(SupportedModes, FollowTheCapabilities)
{
    Channels adapter(board(ChipKind::tidewell3));
    // A reference into the simulator, so each assignment in the loop is what the next read of the
    // property finds, with no refresh between.
    uint32_t& capabilities = adapter.firmware.topic<sim::MultiChannel>().capabilities;
    for (const auto& [bits, names] : std::initializer_list<std::pair<uint32_t, const char*>>{
             {0x21, "VQM2"}, {0, "N/A"}, {0x80, "QSWeaveQBG"}, {0x6D9, "QMX,DIVR,VQM1,ZQP,QSQMX,QSWeave,QSWeaveQBG"}}) {
        capabilities = bits;
        EXPECT_EQ(adapter.library.get(modes + "SupportedMCTypes"), names);
    }

    // A capability query that fails is reported as an error, whereas firmware with a fixed
    // configuration gives the ordinary value "N/A".
    adapter.firmware.fail(op::common::get_capabilities, sim::illegal_request);
    EXPECT_EQ(adapter.library.read(modes + "CurrentManagementType"), failure(KOVA_STATUS_GET_CAPABILITIES_FAILED));
    adapter.firmware.topic<sim::Identity>().function_caps |= function_caps_fixed_configuration;
    EXPECT_EQ(adapter.library.get(modes + "SupportedMCTypes"), "N/A");
}

TEST(ModeSwitch, IsConfiguredAtOnceAndCurrentAfterAReboot)
{
    Channels adapter(board(ChipKind::tidewell3));
    EXPECT_EQ(adapter.switch_to("VQM1"), ok(KOVA_STATUS_MULTI_CHANNEL_STATE_CHANGE));
    // at(0) throws if the switch sent no write, so the checks of length and payload cannot pass by
    // default.
    const sim::Received write = adapter.firmware.received(op::common::set_profile_config).at(0);
    EXPECT_EQ(+write.header.request_length, 184u);
    EXPECT_EQ(write.payload, (sim::Bytes{0, 0, 0, 0, 1, 0, 0, 0, 85, 88, 0, 0, 0, 4}));
    // Until the reboot, only the configured mode has changed, and the channels stay listed.
    // Disabling below mirrors this: the current mode remains VQM1 while the configured one already
    // reads N/A.
    EXPECT_EQ(adapter.shown_modes(), "N/A VQM1");
    EXPECT_EQ(adapter.listed(port1_channels), "[0x1 NIC][0x3 iSCSI]");

    reboot(adapter.host, adapter.library);
    EXPECT_EQ(adapter.shown_modes(), "VQM1 VQM1");
    EXPECT_EQ(adapter.library.run(modes + "ConfigureChannelManagement", {{"ChannelState", "Disabled"}}),
              ok(KOVA_STATUS_MULTI_CHANNEL_STATE_CHANGE));
    EXPECT_EQ(adapter.shown_modes(), "VQM1 N/A");
}

TEST(ModeSwitch, NamesWhatStoppedIt)
{
    Channels adapter(board(ChipKind::tidewell3));
    // ChannelType can be left out when disabling, as the test above does, but not when enabling.
    EXPECT_EQ(adapter.library.run(modes + "ConfigureChannelManagement", {{"ChannelState", "Enabled"}}),
              failure(KOVA_STATUS_CHANNEL_TYPE_REQURIED));
    EXPECT_EQ(adapter.switch_to("VQM2"), failure(KOVA_STATUS_MCTYPES_NOT_SUPPORTED));
    // Names of modes are matched with regard to case, so "qmx" is refused just like a mode that
    // the adapter does not support.
    EXPECT_EQ(adapter.switch_to("qmx"), failure(KOVA_STATUS_MCTYPES_NOT_SUPPORTED));
    EXPECT_EQ(adapter.sent(op::common::set_profile_config), 0u);

    adapter.firmware.fail(op::common::set_profile_config, sim::illegal_field);
    EXPECT_EQ(adapter.switch_to("QMX"), failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
    // The switch also asks the firmware whether a reset is needed, and failing to find out fails
    // the whole command under a code of its own.
    adapter.firmware.fail(op::common::get_reset_needed, sim::illegal_field);
    EXPECT_EQ(adapter.switch_to("QMX"), failure(KOVA_STATUS_GET_RESET_FAILED));
}

TEST_P(ChannelSettings, ActAtOnceAndTouchNothingElse)
{
    Channels adapter(GetParam(), mc_type_qmx);
    adapter.give_settings();
    // In a mode that is running, a change goes to the active and the saved configuration alike,
    // which is why no reset is needed. Function 0 on the other port shows that nothing spills
    // over.
    for (const sim::Configuration* configuration : {&adapter.profiles.active, &adapter.profiles.saved}) {
        EXPECT_EQ(settings_in(*configuration, second_nic), given_to_nic);
        EXPECT_EQ(settings_in(*configuration, second_iscsi), given_to_iscsi);
        EXPECT_EQ(settings_in(*configuration, 0), defaults);
    }
    EXPECT_FALSE(adapter.profiles.reset_needed());

    // Reopens the library, so that the values below have to come from the firmware.
    adapter.library.restart();
    EXPECT_EQ(adapter.shown(nic_channel), "20 70 300 Disabled");
    EXPECT_EQ(adapter.shown(iscsi_channel), "30 30 N/A Disabled");
    EXPECT_EQ(adapter.values(nic_channel, {"OuterVLANID", "vNICName"}), "N/A N/A");

    // New bandwidths keep the port VLAN, and a new port VLAN leaves the link down only for a channel without a share.
    ASSERT_EQ(adapter.qos(nic_channel, 0, 0), ok());
    EXPECT_EQ(adapter.shown(nic_channel), "0 0 300 Disabled");
    ASSERT_EQ(adapter.library.set(nic_channel + "LPVID", "2"), ok());
    EXPECT_EQ(adapter.shown(nic_channel), "0 0 2 Disabled");
    ASSERT_EQ(adapter.qos(nic_channel, 0, 1), ok());
    ASSERT_EQ(adapter.library.set(nic_channel + "LPVID", "4094"), ok());
    EXPECT_EQ(adapter.shown(nic_channel), "0 1 4094 Enabled");
}

TEST_P(ChannelSettings, OfAModeThatDoesNotRunYetAreOnlySaved)
{
    Channels adapter(board(GetParam()));
    // Puts the mode into the saved configuration alone, as after a switch that still awaits its
    // reboot. The restart lets the library see that state before settings are given.
    sim::Configuration next = adapter.profiles.saved;
    next.set_mc_type(mc_type_qmx);
    adapter.profiles.save(next);
    adapter.library.restart();

    adapter.give_settings();
    EXPECT_EQ(settings_in(adapter.profiles.saved, second_nic), given_to_nic);
    EXPECT_EQ(settings_in(adapter.profiles.active, second_nic), defaults);
}

TEST_P(ChannelSettings, AreRefusedWhereTheyMakeNoSense)
{
    {
        // The block closes this adapter before the one without a mode is opened.
        Channels qmx(GetParam(), mc_type_qmx);
        EXPECT_EQ(qmx.qos(nic_channel, 60, 40), failure(KOVA_STATUS_MIN_BW_GRT_THAN_MAX_BW));
        EXPECT_EQ(qmx.library.set(nic_channel + "LPVID", "1"), failure(KOVA_STATUS_INVALID_LPVID_RANGE));
        EXPECT_EQ(qmx.library.set(iscsi_channel + "LPVID", "5"), failure(KOVA_STATUS_CONF_LPVID_NOT_SUPPORTTED));

        // The channel outlives its function's descriptor.
        qmx.profiles.saved.functions.at(second_iscsi).pcie.pf_type = pf_type_fcoe;
        EXPECT_EQ(qmx.qos(iscsi_channel, 1, 2), failure());
        EXPECT_EQ(qmx.library.set(iscsi_channel + "LogicalLinkState", "Disabled"), failure());
        EXPECT_EQ(qmx.sent(op::common::set_profile_config), 0u);

        qmx.firmware.fail(op::common::set_profile_config, sim::illegal_field);
        EXPECT_EQ(qmx.qos(nic_channel, 1, 2), failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
    }
    const Channels off(board(GetParam()));
    EXPECT_EQ(off.qos(nic_channel, 1, 2), setting_refused);
    EXPECT_EQ(off.library.set(nic_channel + "LPVID", "5"), setting_refused);
    // The link state is the exception: tidewell3 takes it even with no mode configured.
    EXPECT_EQ(off.library.set(nic_channel + "LogicalLinkState", "Disabled"),
              GetParam() == ChipKind::tidewell3 ? ok() : setting_refused);
}

TEST_P(ChannelSettings, ThatASwitchManagesComeFromTheActiveConfiguration)
{
    for (const MultiChannelType mode : {mc_type_vqm1, mc_type_zqp}) {
        Channels adapter(GetParam(), mode);
        // Values set straight in the firmware, as a switch would assign them: channel_id 900 shows
        // up as OuterVLANID, and vlan_id 7 as LPVID under VQM1 only.
        adapter.profiles.of(second_nic).channel = {.vlan_id = 7, .channel_id = 900, .bw_min = 10, .bw_max = 40};
        adapter.firmware.topic<sim::MultiChannel>().vnic_names = {{second_nic, "twelve-chars"}, {second_iscsi, "disk"}};

        const bool vqm1 = mode == mc_type_vqm1;
        EXPECT_EQ(adapter.shown(nic_channel), vqm1 ? "10 40 7 Enabled" : "10 40 N/A Enabled");
        EXPECT_EQ(adapter.values(nic_channel, {"OuterVLANID", "vNICName"}), "900 twelve-chars");
        EXPECT_EQ(adapter.values(iscsi_channel, {"OuterVLANID", "vNICName"}), "N/A disk");

        constexpr KOVA_status_t not_settable = KOVA_STATUS_CONF_CHANNEL_PARAM_NOT_SUPPORTTED;
        // A minimum of 60 above a maximum of 40 would be refused for its range under QMX. Here the
        // answer is that the setting cannot be made at all, so the mode is checked before the
        // values.
        EXPECT_EQ(adapter.qos(nic_channel, 60, 40), (Result{not_settable, not_settable}));
        // Port VLAN 1, out of range under QMX, is taken under VQM1. The write must leave the
        // neighbouring channel_id at 900.
        EXPECT_EQ(adapter.library.set(nic_channel + "LPVID", "1"), vqm1 ? ok() : setting_refused);
        EXPECT_EQ(adapter.profiles.of(second_nic).channel.channel_id, 900);
    }
}

TEST(ChannelsAcrossSaveProfile, KeepTheirSettingsAndANewOneGetsNoShare)
{
    // Static, so that the lambda can pass it to at(), which may bind it by reference, without
    // capturing it.
    static constexpr uint8_t added_function = 5;
    Channels adapter(board(ChipKind::orvale), [](sim::Configuration& configuration) {
        configuration.set_mc_type(mc_type_qmx);
        // The function is present but not yet enabled. On the second port it comes after functions
        // 1 and 3, which makes it Function2 in the profile's path.
        configuration.functions.at(added_function).on_the_board = true;
    });
    adapter.give_settings();
    ASSERT_EQ(adapter.library.set(configured_profile + "Port1/Function2/Protocol", "NIC"), ok());

    adapter.firmware.forget_received();
    EXPECT_EQ(adapter.library.run(management + "SaveProfile"), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    EXPECT_EQ(settings_in(adapter.profiles.saved, second_nic), given_to_nic);
    EXPECT_EQ(settings_in(adapter.profiles.saved, second_iscsi), given_to_iscsi);
    // A function that the profile adds starts with a maximum of 0, not with the 100 of the
    // defaults, so it takes nothing from the channels that already have shares.
    EXPECT_EQ(settings_in(adapter.profiles.saved, added_function), (Settings{0, 0, 0, false}));
    EXPECT_EQ(adapter.listed(port1_channels), "[0x1 NIC][0x3 iSCSI][0x5 NIC]");

    std::vector<int> flow_control_sent_to;
    // Only requests in set mode are counted, so other uses of the same command do not matter.
    // Saving must send exactly one to each port, in order.
    for (const sim::Received& command : adapter.firmware.received(op::common::manage_flow_control))
        if (const auto request = command.read<MANAGE_FLOW_CTRL_IN_PARAMETERS>(); request.mode == flow_control_mode_set)
            flow_control_sent_to.push_back(static_cast<int>(request.port_number));
    EXPECT_EQ(flow_control_sent_to, (std::vector{0, 1}));

    reboot(adapter.host, adapter.library);
    EXPECT_EQ(adapter.shown(nic_channel), "20 70 300 Disabled");
}

TEST(ChannelsAcrossSaveProfile, LoseTheirSettingsWithTheMode)
{
    Channels adapter(ChipKind::orvale, mc_type_qmx);
    adapter.give_settings();
    ASSERT_EQ(adapter.library.set(configured_profile + "Port1/MCType", "None"), ok());
    EXPECT_EQ(adapter.library.run(management + "SaveProfile"), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    // With the mode gone, the saved settings return to 0 to 100, no port VLAN and the link
    // enabled.
    EXPECT_EQ(settings_in(adapter.profiles.saved, second_nic), defaults);
}

TEST(ChannelsAcrossSaveProfile, ThatASwitchManagesDoNotHideTheRequestForAReboot)
{
    Channels adapter(ChipKind::orvale, mc_type_vqm1);
    // Function1 on this port is function 3, which turns from iSCSI into NIC. The answer must still
    // report the changed configuration although the channels are in a mode whose bandwidths cannot
    // be set.
    ASSERT_EQ(adapter.library.set(configured_profile + "Port1/Function1/Protocol", "NIC"), ok());
    EXPECT_EQ(adapter.library.run(management + "SaveProfile"), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
}

TEST(ChannelWrite, HoldsWhollyOrNotAtAllWhicheverCommandFails)
{
    Channels adapter(ChipKind::tidewell3, mc_type_qmx);
    ASSERT_EQ(adapter.library.set(nic_channel + "LPVID", "300"), ok());
    // Round by round the failure moves one command further on, until the change completes without
    // meeting it. That last round ends the loop, and its result is checked like the others.
    for (int skip = 0;; ++skip) {
        // Enables the link again before each round, as an earlier one may have disabled it;
        // otherwise a change that failed could look as if it had been made.
        adapter.profiles.preset(
            [](sim::Configuration& c) { c.functions.at(second_nic).channel.link_disabled = false; });
        adapter.firmware.clear_faults();
        adapter.firmware.inject({.skip = skip, .status = sim::illegal_request});
        const bool done = bool{adapter.library.set(nic_channel + "LogicalLinkState", "Disabled")};
        // The reported result is itself the expected link state: success means disabled, failure
        // means untouched. Bandwidths 0 and 100 and port VLAN 300 must survive either way.
        EXPECT_EQ(settings_in(adapter.profiles.saved, second_nic), (Settings{0, 100, 300, done})) << skip;
        if (adapter.firmware.faults_struck() == 0)
            break;
    }
}

} // namespace
