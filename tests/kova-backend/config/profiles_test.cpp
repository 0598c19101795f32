// The profiles as the model shows them, their pending settings, and the commands that save or choose one.
#include "sim/firmware/boot_choices.h"
#include "tests/kova-backend/config/profile_fixture.h"
#include "tests/support/full_disk.h"
#include "tests/support/kills.h"

#include <gmock/gmock.h>

namespace {

using Lines = std::vector<std::string>;

const std::string pending_file = "/scratch/config/NVQ/kova/config_prof.txt";
const std::string save_profile = management + "SaveProfile";
const sim::Board orvale = board(ChipKind::orvale);

constexpr size_t census_functions = 8;

// The adapter's records without the serial and bus numbers that they start with.
Lines records_of(Host& host, size_t adapter = 0)
{
    const std::string serial = host.firmware(adapter).board().serial_number();
    Lines records;
    for (const std::string& line : host.files.lines(pending_file))
        if (line.starts_with(serial))
            records.push_back(line.substr(line.find(',', serial.size() + 1) + 1));
    return records;
}

const Lines factory_records{"16,None,0x0,NIC,Disabled", "16,None,0x2,iSCSI,N/A", "16,None,0x1,NIC,Disabled",
                            "16,None,0x3,iSCSI,N/A"};

TEST(Profiles, TheModelShowsWhatTheFirmwareOffersAndRuns)
{
    Host host{orvale};
    profiles_of(host).preset([](sim::Configuration& configuration) {
        configuration.functions.at(1).pcie.pf_type = pf_type_roce;
        configuration.functions.at(3).pcie.pf_state = pf_state_disabled;
        configuration.functions.at(0).set_sriov(true);
    });
    const Library library{host};

    Lines offered;
    for (const std::string& profile : library.instances("Tidewell0/ProfileManagement", "Profile")) {
        offered.push_back(library.get(profile + "/ProfileId"));
        for (const std::string& protocol : library.instances(profile, "Protocol"))
            offered.back() +=
                " " + library.get(protocol + "/ProtocolName") + ":" + library.get(protocol + "/FunctionCount");
    }
    EXPECT_EQ(offered, (Lines{"16 NIC:8 iSCSI:2 FCoE:2", "17 NIC:8", "21 NIC+RoCE:8", "24 NIC:8"}));

    const std::pair<std::string, std::string> values[] = {
        {management + "MaxFunctionsPerPort", "4"},
        {active_profile + "ProfileId", "16"},
        {active_profile + "Port1/MaxNICPFCount", "4"},
        {active_profile + "Port0/Function1/FunctionNumber", "0x2"},
        {active_profile + "Port1/Function0/Protocol", "NIC+RoCE"},
        {active_profile + "Port1/Function1/Protocol", "None"},
        {configured_profile + "Port1/Function0/Protocol", "NIC+RoCE"},
        {configured_profile + "Port1/Function1/State", "Disabled"},
        {configured_profile + "Port0/Function0/AvailableProtocols", "NIC,RoCE"},
        {configured_profile + "Port0/Function1/AvailableProtocols", "NIC,iSCSI,FCoE,None"},
        {configured_profile + "Port1/Function1/MACAddress", library.get(active_profile + "Port1/Function1/MACAddress")},
        {"Tidewell0/NICPhysicalHBA0/IsRoCEEnabled", "False"},
        {"Tidewell0/NICPhysicalHBA1/IsRoCEEnabled", "True"},
        {"Tidewell0/LinkReconfiguration/LinkConfig1/LinkConfigDescription", "1 x 40Gb"},
    };
    for (const auto& [path, value] : values)
        EXPECT_EQ(library.get(path), value) << path;
    EXPECT_EQ(records_of(host), (Lines{"16,None,0x0,NIC,Enabled", "16,None,0x2,iSCSI,N/A", "16,None,0x1,NIC,Disabled",
                                       "16,None,0x1,NIC+RoCE,Disabled", "16,None,0x3,iSCSI,N/A"}));
}

TEST(Profiles, EditsWaitInTheFileAreSavedInOneCommandAndRunAfterAReboot)
{
    Host host{std::vector{orvale, orvale}};
    Library library{host};
    ASSERT_EQ(library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"), ok());
    ASSERT_EQ(library.set(configured_profile + "Port1/Function1/Protocol", "None"), ok());
    ASSERT_EQ(library.set(configured_profile + "Port0/Function0/Protocol", "none"), ok());
    ASSERT_EQ(library.set(configured_profile + "Port0/Function0/SRIOVState", "Enabled"), ok());
    ASSERT_EQ(library.set(configured_profile + "Port1/MCType", "QMX"), ok());
    EXPECT_EQ(records_of(host), (Lines{"16,None,0x0,NIC,Enabled", "16,None,0x2,FCoE,N/A", "16,QMX,0x1,NIC,Disabled",
                                       "16,QMX,0x3,None,N/A"}));

    host.firmware().forget_received();
    EXPECT_EQ(library.run(save_profile), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    const auto writes = host.firmware().received(op::common::set_profile_config);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].header.request_length, 8 + 88 * census_functions + 68);
    using Word = std::array<uint8_t, 8>;
    EXPECT_EQ(writes[0].read<Word>(0), (Word{16, 0, 0, 0x80, census_functions + 1}));
    EXPECT_EQ(writes[0].read<Word>(8 + 12), (Word{1, 1, 1, 0, 255}));
    EXPECT_EQ(writes[0].read<Word>(8 + 88 * 3 + 12), (Word{0, 0, 1}));
    EXPECT_EQ(writes[0].read<Word>(8 + 88 * census_functions + 52), (Word{1, 2}));
    EXPECT_EQ(records_of(host, 1), factory_records);
    EXPECT_EQ(library.get(management + "RebootRequired"), "Yes");

    library.restart();
    EXPECT_EQ(library.get(active_profile + "Port0/Function1/Protocol"), "iSCSI");
    reboot(host, library);
    EXPECT_EQ(library.get(active_profile + "Port0/Function1/Protocol"), "FCoE");
    EXPECT_EQ(library.get(active_profile + "Port1/Function1/Protocol"), "None");
    EXPECT_EQ(library.get(active_profile + "Port0/Function0/SRIOVState"), "Enabled");
    EXPECT_EQ(library.get(active_profile + "Port1/MCType"), "QMX");
    EXPECT_EQ(library.get(management + "RebootRequired"), "No");
}

TEST(Profiles, ARefusedSaveDropsTheEditsAndOneWithoutEditsNeedsNoReboot)
{
    Host host{orvale};
    const Library library{host};
    ASSERT_TRUE(library.set(configured_profile + "Port0/Function1/Protocol", "NIC"));
    ASSERT_TRUE(library.set(configured_profile + "Port1/Function0/Protocol", "FCoE"));
    EXPECT_EQ(library.run(save_profile), failure(KOVA_STATUS_SAVE_PROFILE_FAILED));
    EXPECT_EQ(records_of(host), factory_records);
    EXPECT_EQ(library.run(save_profile), ok());

    ASSERT_TRUE(library.set(configured_profile + "ProfileId", "0x18"));
    EXPECT_EQ(library.run(save_profile), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    EXPECT_EQ(records_of(host)[2], "24,None,0x1,NIC,Enabled");
}

TEST(Profiles, BadValuesReachNeitherTheFileNorTheFirmware)
{
    Host host{orvale};
    const Library library{host};
    host.firmware().forget_received();
    for (const char* protocol : {"NIC,NIC", "NIC\nNIC"})
        EXPECT_EQ(library.set(configured_profile + "Port0/Function1/Protocol", protocol),
                  failure(KOVA_STATUS_INVALID_VALUE));
    for (const char* type : {"QSWeave", "qmx"})
        EXPECT_EQ(library.set(configured_profile + "Port0/MCType", type), failure(KOVA_STATUS_MCTYPES_NOT_SUPPORTED));
    for (const std::string& command : {management + "SetProfileId", std::string("Tidewell0/ResetFactoryDefaults")})
        EXPECT_EQ(library.run(command, {{"ProfileId", "256"}}), failure(KOVA_STATUS_VALUE_OUT_OF_RANGE));

    EXPECT_EQ(records_of(host), factory_records);
    EXPECT_TRUE(host.firmware().received(op::common::set_active_profile).empty());
    EXPECT_TRUE(host.firmware().received(op::common::set_factory_profile_config).empty());
}

// A protocol that no function can run would turn the function off at the save: it is refused at the edit, and one that
// the records hold all the same is refused at the save, before anything is sent.
TEST(Profiles, AProtocolThatIsNoneOfTheProfilesIsRefused)
{
    Host host{orvale};
    Library library{host};
    const std::string protocol = configured_profile + "Port0/Function1/Protocol";
    for (const char* refused : {"iSCSI ", "%s%n", "-1", "", "NIC+"})
        EXPECT_EQ(library.set(protocol, refused), failure(KOVA_STATUS_INVALID_VALUE)) << '"' << refused << '"';
    EXPECT_EQ(records_of(host), factory_records);
    EXPECT_EQ(library.get(protocol), "iSCSI");
    EXPECT_EQ(library.run(save_profile), ok());

    for (const char* taken : {"fcoe", "NIC+RoCE", "iscsi"})
        EXPECT_EQ(library.set(protocol, taken), ok()) << taken;
    std::string edited = host.files.read(pending_file);
    edited.replace(edited.find(",iscsi,"), 7, ",iSCSI ,");
    host.files.write(pending_file, edited);
    host.firmware().forget_received();
    EXPECT_EQ(library.run(save_profile), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_THAT(host.firmware().received(op::common::set_profile_config), testing::IsEmpty());

    reboot(host, library);
    EXPECT_EQ(library.get(active_profile + "Port0/Function1/Protocol"), "iSCSI");
    EXPECT_EQ(library.get(configured_profile + "Port0/Function1/Protocol"), "iSCSI");
}

TEST(Profiles, AProfileThatWasReadOnlyInPartCannotBeSaved)
{
    Host host{orvale};
    const Library library{host};
    constexpr int reads_of_a_rebuild = 5;
    for (int failing = 0; failing < reads_of_a_rebuild; failing++) {
        host.firmware().inject(
            {.opcode = op::common::get_profile_config, .skip = failing, .status = sim::illegal_field});
        library.run(management + "SetProfileId", {{"ProfileId", "16"}});
        EXPECT_EQ(records_of(host), Lines{}) << failing;
        EXPECT_FALSE(library.run(save_profile)) << failing;
    }
    EXPECT_FALSE(profiles_of(host).reset_needed());
    ASSERT_TRUE(library.run(management + "SetProfileId", {{"ProfileId", "16"}}));
    EXPECT_EQ(records_of(host), factory_records);
}

TEST(Profiles, NoFailedAllocationMakesASaveTurnAFunctionOff)
{
    Host host{orvale};
    const Library library{host};
    for (int skip = 0, struck = 1; struck != 0; skip += 1 + skip / 8) {
        ASSERT_TRUE(library.run(management + "SetProfileId", {{"ProfileId", "16"}}));
        Host::user().inject({.calls = user::allocation, .skip = skip});
        library.run(save_profile);
        struck = Host::user().faults_struck();
        Host::user().clear_faults();
        library.run(save_profile);
        ASSERT_FALSE(profiles_of(host).reset_needed()) << skip;
    }
}

TEST(Profiles, FalseCountsAndLengthsStayInsideTheAnswers)
{
    Host host{orvale};
    for (const Opcode opcode :
         {op::common::get_profile_config, op::common::get_profile_capacities, op::common::get_link_reconfig})
        host.firmware().inject({.opcode = opcode, .times = sim::Fault::always, .tamper = [](sim::Command& command) {
                                    std::ranges::fill(command.payload, 0xFF);
                                }});
    const Library library{host};
    EXPECT_EQ(library.get(management + "MaxFunctionsPerPort"), "0");
    EXPECT_EQ(library.get("Tidewell0/LinkReconfiguration/LinkConfig31/LinkConfigDescription").size(), 32u);
    EXPECT_EQ(library.run(save_profile), failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
}

TEST(ProfileChoices, ShowAtOnceAsConfiguredAndAfterARebootAsActive)
{
    Host host{orvale.with_ports(4)};
    profiles_of(host).preset([](sim::Configuration& both) { both.functions.at(8).pcie.pf_state = pf_state_enabled; });
    Library library{host};
    const std::string links = "Tidewell0/LinkReconfiguration/";
    const std::string set_max = configured_profile + "SetMaxFunctionNumber";

    EXPECT_EQ(library.run(set_max), failure(KOVA_STATUS_SET_ARI_NOT_SUPPORTED));
    ASSERT_EQ(library.get(configured_profile + "SettableMaxFunctionNumber"), "Yes");
    EXPECT_EQ(library.run(set_max, {{"FunctionNumber", "8"}}), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_EQ(library.run(set_max, {{"FunctionNumber", "7"}}), ok(KOVA_STATUS_ACTIVE_PROFILE_REBOOT));
    EXPECT_EQ(library.run(links + "SetLinkConfigID", {{"LinkConfigID", "9"}}), failure(KOVA_STATUS_SET_LINK_RECONFIG));
    EXPECT_EQ(library.run(links + "SetLinkConfigID", {{"LinkConfigID", "3"}}), ok());
    EXPECT_EQ(library.get(links + "ConfiguredLinkConfigID"), "3");
    EXPECT_EQ(library.get(links + "ActiveLinkConfigID"), "1");
    EXPECT_TRUE(library.has(active_profile + "Port0/Function2"));

    reboot(host, library);
    EXPECT_EQ(library.get(links + "ActiveLinkConfigID"), "3");
    EXPECT_FALSE(library.has(active_profile + "Port0/Function2"));

    ASSERT_EQ(library.get(configured_profile + "SettableMaxFunctionNumber"), "Yes");
    EXPECT_TRUE(library.run(set_max));
    EXPECT_EQ(library.get(configured_profile + "MaxFunctionNumber"), "15");
    EXPECT_TRUE(library.run(links + "SetLinkConfigFactoryDefaults"));
    EXPECT_EQ(library.get(links + "ConfiguredLinkConfigID"), "1");
}

TEST(ProfileChoices, AChosenProfileCanBeTakenBackInTwoWays)
{
    Host host{orvale};
    const Library library{host};
    const auto choose = [&](const char* id) { return library.run(management + "SetProfileId", {{"ProfileId", id}}); };

    EXPECT_EQ(choose("99"), failure(KOVA_STATUS_SET_ACTIVE_PROFILE));
    EXPECT_EQ(choose("21"), ok(KOVA_STATUS_ACTIVE_PROFILE_REBOOT));
    EXPECT_EQ(library.get(configured_profile + "Port0/Function0/Protocol"), "NIC+RoCE");
    EXPECT_EQ(library.run(management + "SetFactoryDefaults"), ok());
    EXPECT_EQ(records_of(host), factory_records);
    EXPECT_TRUE(erased_areas(host).empty());

    const std::string reset = "Tidewell0/ResetFactoryDefaults";
    ASSERT_TRUE(choose("21"));
    EXPECT_EQ(library.run(reset, {{"ProfileId", "0"}}), ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));
    EXPECT_EQ(profiles_of(host).saved.profile_id, 21);
    EXPECT_EQ(library.run(reset), ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED));
    EXPECT_EQ(profiles_of(host).saved.profile_id, 16);
    host.firmware().fail(op::common::set_factory_profile_config, sim::success);
    EXPECT_EQ(library.run(reset), failure(KOVA_STATUS_RESET_FACTORY_DEFAULTS_FAILED));
}

TEST(ProfilesInAGuest, AreNeitherShownNorChanged)
{
    sim::Board guest = board(ChipKind::orvale).nic_only();
    guest.seen_from_guest = true;
    Host host{guest};
    const Library library{host};
    const Result refused = failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM);
    host.firmware().forget_received();

    for (const std::string& property :
         {management + "RebootRequired", management + "MaxFunctionsPerPort", configured_profile + "ProfileId",
          configured_profile + "MaxFunctionNumber", std::string("Tidewell0/Personality/ConfiguredPersonality")})
        EXPECT_EQ(library.read(property), refused) << property;
    for (const char* command :
         {"ProfileManagement/SetFactoryDefaults", "ProfileManagement/ConfiguredProfile/SetMaxFunctionNumber",
          "LinkReconfiguration/SetLinkConfigFactoryDefaults", "EraseAllConfiguration",
          "NICPhysicalHBA0/EraseNICConfiguration", "PortDiscoveryAndConfiguration0/ErasePortandDiscoveryConfiguration"})
        EXPECT_EQ(library.run(std::string("Tidewell0/") + command), refused) << command;
    EXPECT_EQ(library.run("Tidewell0/Personality/SetPersonality", {{"NewPersonality", "NIC"}}), refused);
    EXPECT_TRUE(erased_areas(host).empty());
}

SUITE_ON_CHIPS(WithoutProfiles, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::korrin);

TEST_P(WithoutProfiles, NothingIsShownAndNothingIsSaved)
{
    Host host{board(GetParam())};
    const Library library{host};
    EXPECT_FALSE(library.has(configured_profile + "Port0"));
    for (const std::string& property :
         {management + "MaxFunctionsPerPort", configured_profile + "ProfileId",
          configured_profile + "MaxFunctionNumber", std::string("Tidewell0/LinkReconfiguration/ActiveLinkConfigID")})
        EXPECT_EQ(library.get(property), "N/A") << property;
    host.firmware().forget_received();
    const struct {
        std::string command;
        Parameters arguments;
        KOVA_status_t status;
    } refused[] = {
        {save_profile, {}, KOVA_STATUS_CMD_NOT_SUPPORTED},
        {management + "SetProfileId", {{"ProfileId", "16"}}, KOVA_STATUS_CMD_NOT_SUPPORTED},
        {management + "SetFactoryDefaults", {}, KOVA_STATUS_SET_FACT_PRO_CFG_NOT_SUPPORTED},
        {configured_profile + "SetMaxFunctionNumber", {{"FunctionNumber", "7"}}, KOVA_STATUS_SET_ARI_NOT_SUPPORTED},
    };
    for (const auto& [command, arguments, status] : refused) {
        const Result result = library.run(command, arguments);
        EXPECT_EQ(result, failure(status)) << command;
        EXPECT_THAT(result.message, testing::HasSubstr("not supported on")) << command;
    }
    EXPECT_THAT(host.firmware().received(), testing::IsEmpty());
    EXPECT_EQ(library.run("Tidewell0/ResetFactoryDefaults"),
              GetParam() == ChipKind::korrin ? ok(KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED)
                                             : failure(KOVA_STATUS_RESET_FACTORY_DEFAULTS_NOT_SUPPORTED));
}

// What a profile change can leave: the firmware's saved configuration and next choices, and the pending settings.
std::string stored_profile(Host& host)
{
    const sim::Configuration& saved = profiles_of(host).saved;
    const sim::BootChoices& choices = host.firmware().topic<sim::BootChoices>();
    const sim::Bytes described = saved.describe(ChipKind::orvale, false);
    const size_t digest =
        std::hash<std::string_view>{}({reinterpret_cast<const char*>(described.data()), described.size()});
    return std::to_string(saved.profile_id) + " links " + std::to_string(choices.link_config.next) + " functions " +
           std::to_string(choices.max_function_number.next) + " configuration " + std::to_string(digest) + " reboot " +
           std::to_string(profiles_of(host).reset_needed()) + "\n" + host.files.read(pending_file);
}

TEST(ProfileEdits, OneThatCannotBeRecordedLeavesTheFirmwareAndTheFileAsTheyWere)
{
    Host host{orvale.with_ports(4)};
    Library library{host};
    const struct {
        const char* change;
        std::function<Result()> run;
        KOVA_status_t status;
    } changes[] = {
        {"MCType", [&] { return library.set(configured_profile + "Port1/MCType", "QMX"); },
         KOVA_STATUS_SET_PROFILE_CONFIG_FAILED},
        {"Protocol", [&] { return library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"); },
         KOVA_STATUS_SET_PROFILE_CONFIG_FAILED},
        {"ProfileId", [&] { return library.set(configured_profile + "ProfileId", "21"); },
         KOVA_STATUS_SET_PROFILE_CONFIG_FAILED},
    };
    for (const auto& [change, run, status] : changes) {
        SCOPED_TRACE(change);
        expect_all_or_nothing<std::string>(run, status, [&] { return stored_profile(host); });
    }
}

// Each choice on a disk that fails a write, with a saved configuration of the user's own and an edit pending.
TEST(ProfileChoices, OneThatCannotBeRecordedIsTakenBackFromTheFirmware)
{
    Host host{orvale.with_ports(4)};
    Library library{host};
    ASSERT_TRUE(library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"));
    ASSERT_TRUE(library.run(save_profile));
    reboot(host, library);
    ASSERT_EQ(library.get(configured_profile + "SettableMaxFunctionNumber"), "Yes");

    const std::string links = "Tidewell0/LinkReconfiguration/";
    const auto command = [&](const std::string& path, Parameters arguments = {}) {
        return std::function<Result()>([&library, path, arguments] { return library.run(path, arguments); });
    };
    const struct {
        std::function<Result()> run;
        KOVA_status_t status;
    } changes[] = {
        {command(management + "SetProfileId", {{"ProfileId", "21"}}), KOVA_STATUS_SET_ACTIVE_PROFILE},
        {command(management + "SetFactoryDefaults"), KOVA_STATUS_SET_ACTIVE_PROFILE},
        {command(links + "SetLinkConfigID", {{"LinkConfigID", "3"}}), KOVA_STATUS_SET_LINK_RECONFIG},
        {command(links + "SetLinkConfigFactoryDefaults"), KOVA_STATUS_SET_LINK_RECONFIG},
        {command(configured_profile + "SetMaxFunctionNumber", {{"FunctionNumber", "7"}}), KOVA_STATUS_GET_ARI_FAILED},
        {command(configured_profile + "SetMaxFunctionNumber"), KOVA_STATUS_GET_ARI_FAILED},
    };
    for (const auto& [run, status] : changes) {
        SCOPED_TRACE(status);
        ASSERT_TRUE(library.set(configured_profile + "Port1/Function1/Protocol", "None"));
        expect_all_or_nothing<std::string>(run, status, [&] { return stored_profile(host); });
    }
    EXPECT_EQ(library.get(configured_profile + "Port0/Function1/Protocol"), "FCoE");
}

// A choice whose earlier one the start could not read: that one is read before the new one is sent, so that a full disk
// can still take the new one back; and while it cannot be read, nothing is sent. (The highest function number is
// always known when it can be chosen: SettableMaxFunctionNumber must have been read, and that read keeps it.)
TEST(ProfileChoices, OneWhoseEarlierChoiceIsNotKnownIsReadBeforeItIsSent)
{
    const std::string links = "Tidewell0/LinkReconfiguration/";
    const struct {
        Opcode read;
        Opcode set;
        std::string command;
        Parameters arguments;
        KOVA_status_t status;
    } choices[] = {
        {op::common::get_active_profile,
         op::common::set_active_profile,
         management + "SetProfileId",
         {{"ProfileId", "21"}},
         KOVA_STATUS_SET_ACTIVE_PROFILE},
        {op::common::get_active_profile,
         op::common::set_active_profile,
         management + "SetFactoryDefaults",
         {},
         KOVA_STATUS_SET_ACTIVE_PROFILE},
        {op::common::get_link_reconfig,
         op::common::set_link_reconfig,
         links + "SetLinkConfigID",
         {{"LinkConfigID", "3"}},
         KOVA_STATUS_SET_LINK_RECONFIG},
        {op::common::get_link_reconfig,
         op::common::set_link_reconfig,
         links + "SetLinkConfigFactoryDefaults",
         {},
         KOVA_STATUS_SET_LINK_RECONFIG},
    };
    for (const auto& [read, set, command, arguments, status] : choices) {
        SCOPED_TRACE(command);
        Host host{orvale.with_ports(4)};
        Library library{host};
        host.firmware().topic<sim::BootChoices>().link_config.next = 2;
        ASSERT_TRUE(library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"));
        ASSERT_TRUE(library.run(save_profile));
        host.firmware().inject({.opcode = read, .times = sim::Fault::always, .status = sim::illegal_field});
        reboot(host, library);
        // A pending edit, so that each choice rewrites the pending settings. Without the profile there is none.
        if (const std::string edited = configured_profile + "Port1/Function1/Protocol"; library.has(edited)) {
            ASSERT_TRUE(library.set(edited, "None"));
        }
        const std::function<Result()> choose = [&] { return library.run(command, arguments); };

        const std::string before = stored_profile(host);
        host.firmware().forget_received();
        EXPECT_EQ(choose(), failure(status));
        EXPECT_TRUE(host.firmware().received(set).empty());
        EXPECT_EQ(stored_profile(host), before);
        host.firmware().clear_faults();

        expect_all_or_nothing<std::string>(choose, status, [&] { return stored_profile(host); });

        // Once known, it is not read again before a choice.
        host.firmware().forget_received();
        ASSERT_TRUE(choose());
        const std::vector<sim::Received> sent = host.firmware().received();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front().opcode(), set);
    }
}

// Link configuration 0 is one that the firmware may offer and be set to: a choice made from it is sent, and a choice
// that cannot be recorded sends 0 back.
TEST(ProfileChoices, ALinkConfigurationOf0IsKnownAndTakenBackTo)
{
    const std::string links = "Tidewell0/LinkReconfiguration/";
    const struct {
        std::string command;
        Parameters arguments;
    } choices[] = {{links + "SetLinkConfigID", {{"LinkConfigID", "3"}}}, {links + "SetLinkConfigFactoryDefaults", {}}};
    for (const auto& [command, arguments] : choices) {
        SCOPED_TRACE(command);
        Host host{orvale.with_ports(4)};
        sim::BootChoices& firmware_choices = host.firmware().topic<sim::BootChoices>();
        firmware_choices.link_configs[0] = "4 x 25Gb";
        firmware_choices.link_config.next = 0;
        Library library{host};
        ASSERT_EQ(library.get(links + "ConfiguredLinkConfigID"), "N/A");
        ASSERT_TRUE(library.set(configured_profile + "Port1/Function1/Protocol", "None"));

        const std::function<Result()> choose = [&] { return library.run(command, arguments); };
        expect_all_or_nothing<std::string>(choose, KOVA_STATUS_SET_LINK_RECONFIG, [&] { return stored_profile(host); });
        EXPECT_NE(firmware_choices.link_config.next, 0);

        // Chosen again from 0, with the pending settings as they were, the choice is sent once and kept.
        firmware_choices.link_config.next = 0;
        reboot(host, library);
        host.firmware().forget_received();
        EXPECT_TRUE(choose());
        EXPECT_EQ(host.firmware().received(op::common::set_link_reconfig).size(), 1u);
        EXPECT_NE(firmware_choices.link_config.next, 0);
    }
}

// A save takes its pending settings with it. A disk that is full from the start keeps it from the firmware; one that
// fills after the firmware has it leaves no record of the adapter, and the model shows what was saved.
TEST(Profiles, ASaveOnAFullDiskHappensWholeOrNotAtAll)
{
    int refused = 0, unrecorded = 0;
    for (int skip = 0, struck = 1; struck != 0; ++skip) {
        SCOPED_TRACE(testing::Message() << "after " << skip);
        Host host{orvale};
        Library library{host};
        ASSERT_TRUE(library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"));
        ASSERT_TRUE(library.set(configured_profile + "Port1/Function1/Protocol", "None"));
        const std::string before = stored_profile(host);

        Host::user().inject({.calls = user::file_write | user::file_sync | user::file_rename,
                             .subject = "config/NVQ/kova/",
                             .skip = skip,
                             .times = user::Fault::always,
                             .error = ENOSPC});
        const Result result = library.run(save_profile);
        struck = Host::user().faults_struck();
        Host::user().clear_faults();

        if (!result) {
            refused++;
            EXPECT_EQ(result, failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
            EXPECT_EQ(stored_profile(host), before);
            continue;
        }
        unrecorded += struck != 0;
        EXPECT_TRUE(profiles_of(host).reset_needed());
        const Result shown = library.read(configured_profile + "Port0/Function1/Protocol");
        EXPECT_EQ(shown.value, "FCoE");
        EXPECT_EQ(static_cast<bool>(shown), struck == 0);
        EXPECT_EQ(records_of(host).empty(), struck != 0);
        library.restart();
        EXPECT_EQ(library.get(configured_profile + "Port0/Function1/Protocol"), "FCoE");
        EXPECT_EQ(library.get(configured_profile + "Port1/Function1/State"), "Disabled");
    }
    EXPECT_GT(refused, 0);
    EXPECT_GT(unrecorded, 0);
}

// A save or an edit whose pending settings are gone fails, saying `why`, sends nothing and leaves the settings as the
// firmware's are; the edit set again is then saved, and runs after a reboot.
void expect_refused_and_then_saved(Host& host, Library& library, const std::function<Result()>& call, const char* why)
{
    host.firmware().forget_received();
    const Result refused = call();
    EXPECT_EQ(refused, failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
    EXPECT_THAT(refused.message, testing::HasSubstr(why));
    EXPECT_THAT(host.firmware().received(op::common::set_profile_config), testing::IsEmpty());
    EXPECT_EQ(records_of(host), factory_records);

    ASSERT_EQ(library.set(configured_profile + "Port0/Function1/Protocol", "FCoE"), ok());
    EXPECT_EQ(library.run(save_profile), ok(KOVA_STATUS_CONFIG_STATE_CHANGED));
    reboot(host, library);
    EXPECT_EQ(library.get(active_profile + "Port0/Function1/Protocol"), "FCoE");
}

// Each start writes the pending settings anew from the firmware's, so that an edit of this process is gone after
// another process's start: a save then says so and sends nothing, and the edit set again is saved. The start removes
// the file under its lock, as every other writer changes it; one that cannot have the lock leaves the file as it was.
TEST(ProfileEdits, AStartOfAnotherProcessDropsThemUnderTheirLockAndASaveSaysSo)
{
    Host host{orvale};
    Library library{host};
    const std::string protocol = configured_profile + "Port0/Function1/Protocol";
    ASSERT_EQ(library.set(protocol, "FCoE"), ok());
    const std::string edited = host.files.read(pending_file);
    {
        const StoppedHolder holder(host, pending_file + ".lock");
        EXPECT_THROW(library.restart(), std::runtime_error);
        EXPECT_EQ(host.files.read(pending_file), edited);
    }
    library.restart();
    EXPECT_EQ(records_of(host), factory_records);

    ASSERT_EQ(library.set(protocol, "FCoE"), ok());
    Child start(
        host,
        [&] {
            library.restart();
            return library.get(protocol) == "iSCSI";
        },
        Reach::socket);
    EXPECT_EQ(start.wait(), 0);
    EXPECT_EQ(records_of(host), factory_records);

    expect_refused_and_then_saved(
        host, library, [&] { return library.run(save_profile); }, "no longer hold what was set here");
}

// A start of another process that is ended after it removed the pending settings and before it wrote them anew leaves
// none: the next save or edit says that they are gone and writes them anew from the adapter, as that start would have,
// so that the edits made again are saved.
TEST(ProfileEdits, AStartEndedBeforeItWroteThemAnewLeavesACallThatSaysSoAndWritesThem)
{
    const std::string protocol = configured_profile + "Port0/Function1/Protocol";
    const std::function<Result(const Library&)> finders[] = {
        [](const Library& library) { return library.run(save_profile); },
        [&](const Library& library) { return library.set(protocol, "FCoE"); },
        [](const Library& library) { return library.set(configured_profile + "Port1/MCType", "QMX"); },
    };
    for (const auto& find_them_gone : finders) {
        Host host{orvale};
        Library library{host};
        ASSERT_EQ(library.set(configured_profile + "Port1/Function1/Protocol", "None"), ok());
        // The start is killed before each of its renames in turn, until it is killed between the two.
        for (int n = 0; !records_of(host).empty(); ++n) {
            Child start(
                host,
                [&] {
                    library.restart();
                    return true;
                },
                Reach::socket, KillPoint{user::file_rename, n});
            ASSERT_EQ(start.wait(), -1) << "it wrote them anew before its rename " << n;
        }

        expect_refused_and_then_saved(
            host, library, [&] { return find_them_gone(library); }, "so what was set here is gone");
        EXPECT_EQ(library.get(active_profile + "Port1/Function1/Protocol"), "iSCSI");
    }
}

// An edit that finds no record to change says so, as one does whose records are gone: with the file emptied, as a save
// of the only adapter may leave it, the records are written anew; without the function's record, the file stays as it
// was. Each field is tried, and the edit set again is saved.
TEST(ProfileEdits, ThatFindNoRecordToChangeSaySo)
{
    const struct {
        std::string path;
        const char* value;
    } edits[] = {
        {configured_profile + "Port0/Function1/Protocol", "FCoE"},
        {configured_profile + "Port0/Function0/SRIOVState", "Enabled"},
        {configured_profile + "Port0/MCType", "QMX"},
        {configured_profile + "ProfileId", "24"},
    };
    for (const auto& [path, value] : edits) {
        SCOPED_TRACE(path);
        Host host{orvale};
        Library library{host};
        host.files.write(pending_file, "");
        expect_refused_and_then_saved(
            host, library, [&] { return library.set(path, value); }, "so what was set here is gone");

        std::string others;
        for (const std::string& line : host.files.lines(pending_file))
            if (line.find(",0x0,") == std::string::npos && line.find(",0x2,") == std::string::npos)
                others += line + "\n";
        host.files.write(pending_file, path.find("ProfileId") == std::string::npos ? others : "");
        const std::string kept = host.files.read(pending_file);
        const Result refused = library.set(path, value);
        EXPECT_EQ(refused, failure(KOVA_STATUS_SET_PROFILE_CONFIG_FAILED));
        EXPECT_THAT(refused.message, testing::Not(testing::IsEmpty()));
        if (path.find("ProfileId") == std::string::npos) {
            EXPECT_EQ(host.files.read(pending_file), kept);
        }
    }
}

// A setting that reads "N/A", as the SR-IOV state of an iSCSI function does, cannot be set: the set is refused, and
// neither the file nor a save changes. One that reads "Disabled" is set.
TEST(ProfileEdits, OfASettingThatReadsNotApplicableAreRefused)
{
    Host host{orvale};
    Library library{host};
    const std::string sriov = configured_profile + "Port0/Function1/SRIOVState";
    ASSERT_EQ(library.get(sriov), "N/A");
    EXPECT_EQ(library.set(sriov, "Enabled"), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED));
    EXPECT_EQ(records_of(host), factory_records);
    EXPECT_EQ(library.get(sriov), "N/A");
    EXPECT_EQ(library.run(save_profile), ok());
    reboot(host, library);
    EXPECT_EQ(library.get(sriov), "N/A");

    ASSERT_EQ(library.get(configured_profile + "Port0/Function0/SRIOVState"), "Disabled");
    EXPECT_EQ(library.set(configured_profile + "Port0/Function0/SRIOVState", "Enabled"), ok());
    EXPECT_EQ(records_of(host)[0], "16,None,0x0,NIC,Enabled");
}

} // namespace
