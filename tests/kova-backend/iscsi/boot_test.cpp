// Boot sessions, the flash regions that follow them, and the other boot settings of an iSCSI function.
#include "sim/firmware/iscsi/boot.h"
#include "tests/support/iscsi.h"
#include "tests/support/kills.h"
#include "wire/flash.h"

#include <functional>

#include <gmock/gmock.h>

namespace {

using sim::Bytes;
namespace initiator = op::iscsi_initiator;

constexpr size_t header_size = 16;
constexpr size_t length_offset = 4;

const std::string session0 = target0 + "/Session0";
const std::string boot_mark = session0 + "/iSCSIBoot";
const std::string mpio = iscsi_function + "/MPIOEnabled";
const std::string dhcp_discovery = logical_hba + "/Discovery/DiscoverBootTargetThruDHCP";

// TLVs that the library knows nothing about, of four and five bytes.
const Bytes foreign{0x21, 1, 0, 0xAA};
const Bytes odd_foreign{0x22, 2, 0, 0xBB, 0xCC};

Bytes text(std::string_view characters)
{
    return {characters.begin(), characters.end()};
}

Bytes joined(std::initializer_list<Bytes> pieces)
{
    Bytes all;
    for (const Bytes& piece : pieces)
        all.insert(all.end(), piece.begin(), piece.end());
    return all;
}

// A host with one open session, to Target0.
struct BootHost {
    explicit BootHost(ChipKind chip) : host{board(chip)} { open_target(disk_name); }

    std::string add(const std::string& name, const char* address = disk_address)
    {
        serve_target(host, name, address);
        EXPECT_TRUE(add_target(library, name, address));
        return library.instances(logical_hba, "Target").back();
    }

    std::string open_target(const std::string& name, const char* address = disk_address)
    {
        const std::string target = add(name, address);
        EXPECT_TRUE(library.run(target + "/Login"));
        return target;
    }

    sim::IscsiBoot& firmware() { return host.firmware().topic<sim::IscsiBoot>(); }
    auto& live_sessions() { return host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions; }
    Bytes& region(IscsiRegion number) { return firmware().region(0, number); }
    bool is_marked(size_t session = 0) { return firmware_sessions(host).at(session).flags & session_flag_boot; }
    size_t sent(Opcode opcode) { return host.firmware().received(opcode).size(); }

    Bytes tlvs(IscsiRegion number)
    {
        const Bytes& object = region(number);
        EXPECT_EQ(sim::record_at<uint32_t>(object, length_offset), object.size() - header_size);
        return {object.begin() + header_size, object.end()};
    }

    Host host;
    Library library{host};
};

struct Boot : testing::Test, BootHost {
    Boot() : BootHost(ChipKind::orvale) {}

    // A further target, with one open session.
    std::string open_with_mutual_chap(const std::string& name = "iqn.2020-01.com.example:boot")
    {
        const std::string target = add(name);
        remote_targets(host).targets.back().demands = {.chap = {{"me", "target secret"}},
                                                       .mutual = {{"you", "mutual secret!"}}};
        EXPECT_TRUE(library.run(target + "/TargetLoginOptions/Authentication/ConfigureCHAP",
                                {{"AuthenticationMethod", "Mutual CHAP"},
                                 {"TargetCHAPName", "me"},
                                 {"TargetSecret", "target secret"},
                                 {"InitiatorCHAPName", "you"},
                                 {"InitiatorSecret", "mutual secret!"},
                                 {"CHAPParam", "Required"}}));
        EXPECT_TRUE(library.run(target + "/Login"));
        return target;
    }
};

TEST_F(Boot, AMutualChapSessionAddsItsTlvsAndTakesThemAwayAgain)
{
    const std::string target = open_with_mutual_chap();
    ASSERT_TRUE(library.run(target0 + "/Logout"));
    ASSERT_FALSE(library.has(session0));
    const std::string mark = library.instances(target, "Session").at(0) + "/iSCSIBoot";
    const uint16_t qualifier = firmware_sessions(host).at(0).key.qualifier;

    const Bytes header{'a', 'b', 'c', 'd', 4, 0, 0, 0, 9, 8, 7, 6, 5, 4, 3, 0xF2};
    const Bytes before = joined({header, foreign});
    region(iscsi_initiator_region) = region(iscsi_boot_region) = before;

    ASSERT_EQ(library.set(mark, "True"), ok());
    ASSERT_EQ(library.set(target + "/LUN1/BootLUN", "True"), ok());

    const Bytes boot_target = joined({{3, 90, 0, 3, 1, 1, 0, 1},
                                      {0, 1, 0, 0, 0, 0, 0, 0},
                                      {2, uint8_t(qualifier), uint8_t(qualifier >> 8), 0, 0, 0xBC, 0x0C, 0, 28, 2, 13},
                                      {192, 0, 2, 10},
                                      text("iqn.2020-01.com.example:boot"),
                                      text("metarget secret"),
                                      {3, 14},
                                      text("youmutual secret!")});
    EXPECT_EQ(tlvs(iscsi_boot_region), joined({foreign, boot_target, {0xFF, 0, 0}}));
    EXPECT_EQ(tlvs(iscsi_initiator_region),
              joined({foreign, {2, 4, 0, 3}, text("you"), {3, 15, 0, 3}, text("mutual secret!"), {0xFF, 0, 0}}));
    EXPECT_EQ(firmware_sessions(host).at(0).boot_lun, (sim::LunField{0, 1}));
    EXPECT_EQ(library.get(target + "/LUN1/BootLUN"), "True");
    EXPECT_EQ(library.get(target + "/LUN0/BootLUN"), "False");

    ASSERT_EQ(library.set(mark, "False"), ok());
    EXPECT_FALSE(is_marked());
    EXPECT_EQ(region(iscsi_boot_region), before);
    EXPECT_EQ(region(iscsi_initiator_region), before);
}

TEST_F(Boot, TheInitiatorsCredentialsStayForTheBootTargetInFlash)
{
    const std::string earlier = open_with_mutual_chap() + "/Session0/iSCSIBoot";
    const std::string later = open_with_mutual_chap("iqn.2020-01.com.example:later") + "/Session0/iSCSIBoot";
    const Bytes without_credentials = tlvs(iscsi_initiator_region);
    ASSERT_TRUE(library.set(earlier, "True"));
    ASSERT_TRUE(library.set(later, "True"));
    const Bytes with_credentials = tlvs(iscsi_initiator_region);

    ASSERT_TRUE(library.set(earlier, "False"));
    EXPECT_EQ(tlvs(iscsi_initiator_region), with_credentials);
    ASSERT_TRUE(library.set(later, "False"));
    EXPECT_EQ(tlvs(iscsi_initiator_region), without_credentials);
}

TEST_F(Boot, AnIpv6BootTargetIsFoundAgainAndOthersAreLeft)
{
    const std::string mark = open_target("iqn.2020-01.com.example:six", "2001:db8::10") + "/Session0/iSCSIBoot";
    const Bytes initiator_region = region(iscsi_initiator_region);
    firmware().set_region(0, iscsi_boot_region, joined({{3, 1, 0, 0}, foreign, {4, 1, 0, 0}}));

    ASSERT_TRUE(library.set(mark, "True"));
    const Bytes added = tlvs(iscsi_boot_region);
    const size_t name_offset = foreign.size() + 43;
    ASSERT_GT(added.size(), name_offset + 3);
    EXPECT_EQ(Bytes(&added[name_offset], &added[name_offset + 3]), text("iqn"));

    // Session0 of Target0 is marked in the firmware, but the boot target in flash is not its own.
    live_sessions().begin()->second.flags |= session_flag_boot;
    ASSERT_TRUE(library.set(boot_mark, "False"));
    EXPECT_EQ(tlvs(iscsi_boot_region), added);

    ASSERT_TRUE(library.set(mark, "False"));
    EXPECT_EQ(tlvs(iscsi_boot_region), foreign);
    EXPECT_EQ(region(iscsi_initiator_region), initiator_region);
}

TEST_F(Boot, AClosedBootSessionWhoseRecordsCannotBeRemovedStaysMarkedAndRegistered)
{
    ASSERT_TRUE(add_target(library, "iqn.2020-01.com.example:boot", disk_address, {{"BootTarget", "True"}}));
    const std::string target = library.instances(logical_hba, "Target").back();
    ASSERT_EQ(library.get(target + "/Session0/SessionStatus"), "Closed");
    const auto firmware_state = [&] {
        std::vector<std::string> state;
        for (const sim::Session& session : firmware_sessions(host))
            state.push_back(session.key.target_name + " " + std::to_string(session.key.qualifier) + " " +
                            std::to_string(session.flags) + (session.registration ? " registered" : "") +
                            (session.login ? " open" : ""));
        std::ranges::sort(state);
        return state;
    };
    const std::vector<std::string> before = firmware_state();
    const std::string recorded = host.files.read(target_file_path);

    for (const auto& [group, command] : {std::pair{target, "Logout"}, std::pair{logical_hba, "DeleteTarget"}}) {
        SCOPED_TRACE(command);
        host.user().inject(
            {.calls = user::file_write, .subject = "temp_tgt", .times = user::Fault::always, .error = ENOSPC});
        EXPECT_EQ(
            library.run(group + "/" + command, {{"InstanceNumber", command == std::string("Logout") ? "0" : "1"}}),
            failure(KOVA_STATUS_DEL_PERSIST_FAILED));
        host.user().clear_faults();
        EXPECT_EQ(firmware_state(), before);
        EXPECT_EQ(host.files.read(target_file_path), recorded);
        EXPECT_EQ(library.get(target + "/Session0/iSCSIBoot"), "True");
    }
}

TEST_F(Boot, ThePadIsTakenFromWhereItIsAndAddedLast)
{
    const std::pair<Bytes, Bytes> cases[] = {
        {odd_foreign, {0xFF, 0, 0}},
        {joined({odd_foreign, odd_foreign}), {0xFF, 3, 0, 0, 0, 0}},
        {joined({odd_foreign, odd_foreign, odd_foreign}), {0xFF, 2, 0, 0, 0}},
        {foreign, {}},
    };
    for (const auto& [others, pad] : cases) {
        firmware().set_region(0, iscsi_boot_region, joined({{0xFF, 1, 0, 0}, others}));
        ASSERT_TRUE(library.set(boot_mark, "True"));
        ASSERT_TRUE(library.set(boot_mark, "False"));
        EXPECT_EQ(tlvs(iscsi_boot_region), joined({others, pad}));
    }
}

TEST_F(Boot, AMalformedEmptyOrFullRegionIsNeverWritten)
{
    const auto object = [](uint16_t length, const Bytes& area) {
        return joined({{0, 0, 0, 0, uint8_t(length), uint8_t(length >> 8)}, Bytes(10), area});
    };
    const Bytes cases[] = {
        {},
        Bytes(header_size - 1),
        object(0, {}),
        object(8, foreign),
        object(4, {0x21, 2, 0, 0xAA, 0xBB}),
        object(6, joined({foreign, {0x21, 0}})),
        object(32852, joined({{0x21, 0x51, 0x80}, Bytes(32849)})),
        object(4, joined({foreign, Bytes(32849)})),
    };
    for (const Bytes& stored : cases) {
        region(iscsi_boot_region) = stored;
        EXPECT_EQ(library.set(boot_mark, "True"), failure(KOVA_STATUS_ADD_BOOT_TLV_FAILED)) << stored.size();
        EXPECT_FALSE(is_marked()) << "the mark is taken back";
        EXPECT_EQ(region(iscsi_boot_region), stored);
        EXPECT_EQ(sent(op::common::write_object), 0U);
    }

    firmware().set_region(0, iscsi_boot_region, foreign);
    host.firmware().inject(
        {.opcode = op::common::read_object, .tamper = [](sim::Command& command) {
             reinterpret_cast<READ_OBJECT_PARAMS*>(command.payload.data())->response.actual_read_length = 32869;
         }});
    EXPECT_EQ(library.set(boot_mark, "True"), failure(KOVA_STATUS_ADD_BOOT_TLV_FAILED));
    EXPECT_EQ(sent(op::common::write_object), 0U);
}

TEST_F(Boot, CredentialsThatNoTlvCanHoldFailTheAdd)
{
    const std::string mark = open_with_mutual_chap() + "/Session0/iSCSIBoot";
    sim::Session& session = live_sessions().rbegin()->second;
    MGMT_CHAP_FORMAT& chap = session.login->negotiated.conn_login_opts.auth_data.chap_srp_format.chap;

    for (const auto& [name_length, secret_length] : {std::pair{256, 12}, {2, 17}}) {
        chap.target_chap_name_length = name_length;
        chap.intr_secret_length = secret_length;
        session.flags = 0;
        EXPECT_EQ(library.set(mark, "True"), failure(KOVA_STATUS_ADD_BOOT_TLV_FAILED));
    }
    EXPECT_EQ(sent(op::common::write_object), 0U);
}

TEST_F(Boot, EachBootSessionGetsTheNextPriorityAndNumber)
{
    const std::string sessions[] = {session0, open_target("iqn.2020-01.com.example:b") + "/Session0",
                                    open_target("iqn.2020-01.com.example:c") + "/Session0"};
    const char* const priorities[] = {"Primary", "Secondary", "None"};
    firmware().set_region(0, iscsi_boot_region, foreign);

    for (uint8_t i = 0; i < std::size(sessions); ++i) {
        EXPECT_EQ(library.get(sessions[i] + "/BootTargetPriority"), "N/A");
        ASSERT_TRUE(library.set(sessions[i] + "/iSCSIBoot", "True"));
        EXPECT_EQ(library.get(sessions[i] + "/BootTargetPriority"), priorities[i]);
        EXPECT_EQ(sim::record_at<ISCSI_TGT_BOOT_TLV>(tlvs(iscsi_boot_region), foreign.size()).target_num, i + 1);
    }
}

TEST_F(Boot, ConfigureBootTargetRefusesAPriorityInUseAndChangesNothing)
{
    const std::string second = open_target("iqn.2020-01.com.example:b") + "/Session0";
    const auto configure = [&](const std::string& session, const char* priority) {
        return library.run(session + "/ConfigureBootTarget", {{"iSCSIBoot", "True"}, {"BootTargetPriority", priority}});
    };
    ASSERT_EQ(configure(session0, "Secondary"), ok());
    EXPECT_EQ(configure(session0, "secondary"), ok());
    EXPECT_EQ(sent(op::common::write_object), 1U);

    const Bytes flash = region(iscsi_boot_region);
    const Result taken = configure(second, "Secondary");
    EXPECT_EQ(taken.status, KOVA_STATUS_BOOT_TARGET_TYPE_EXISTS);
    EXPECT_EQ(taken.message, "Given Boot target type already exists.");
    EXPECT_EQ(sent(initiator::set_boot_target), 1U);
    EXPECT_EQ(sent(op::common::write_object), 1U);
    for (const bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a restart" : "at once");
        if (restarted)
            library.restart();
        EXPECT_FALSE(is_marked(1));
        EXPECT_EQ(region(iscsi_boot_region), flash);
        EXPECT_EQ(library.get(second + "/iSCSIBoot"), "False");
    }
    EXPECT_EQ(configure(second, "Primary"), ok());
    EXPECT_EQ(library.get(second + "/BootTargetPriority"), "Primary");
}

// A choice whose flash cannot be read or written leaves every mark and the flash as they were, and says why, also after
// a start.
TEST_F(Boot, AChoiceThatTheFlashCannotFollowLeavesTheMarksAndTheFlash)
{
    const std::string second = open_target("iqn.2020-01.com.example:b") + "/Session0";
    ASSERT_EQ(
        library.run(session0 + "/ConfigureBootTarget", {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Secondary"}}),
        ok());
    const Bytes flash = region(iscsi_boot_region);
    const struct {
        const char* name;
        std::function<Result()> change;
    } changes[] = {
        {"Primary on the other session",
         [&] {
             return library.run(second + "/ConfigureBootTarget",
                                {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}});
         }},
        {"a mark on the other session", [&] { return library.set(second + "/iSCSIBoot", "True"); }},
        {"the mark taken off the boot session", [&] { return library.set(boot_mark, "False"); }},
        {"the boot session unmarked by its command",
         [&] {
             return library.run(session0 + "/ConfigureBootTarget", {{"iSCSIBoot", "False"}});
         }},
    };
    for (const auto& [name, change] : changes)
        for (const Opcode refused : {op::common::read_object, op::common::write_object}) {
            SCOPED_TRACE(std::string(name) + (refused == op::common::read_object ? ", read" : ", write") + " refused");
            host.firmware().fail(refused, sim::illegal_request);
            const Result result = change();
            host.firmware().clear_faults();
            EXPECT_FALSE(result);
            EXPECT_NE(result.last_status, KOVA_STATUS_SUCCESS);
            for (const bool restarted : {false, true}) {
                if (restarted)
                    library.restart();
                EXPECT_TRUE(is_marked(0));
                EXPECT_FALSE(is_marked(1));
                EXPECT_EQ(region(iscsi_boot_region), flash);
                EXPECT_EQ(library.get(second + "/iSCSIBoot"), "False");
                EXPECT_EQ(library.get(session0 + "/BootTargetPriority"), "Secondary");
            }
        }
}

// A mutual CHAP boot target is written to two regions. When the second cannot be written, the first is written back
// as it was, and the mark stays as it was.
TEST_F(Boot, AMutualChapChoiceWhoseCredentialsCannotBeWrittenLeavesBothRegions)
{
    const std::string mark = open_with_mutual_chap() + "/Session0/iSCSIBoot";
    ASSERT_EQ(library.set(boot_mark, "True"), ok());
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "the mark taken off" : "the mark set");
        if (marked) {
            ASSERT_EQ(library.set(mark, "True"), ok());
        }
        const Bytes targets = region(iscsi_boot_region);
        const Bytes credentials = region(iscsi_initiator_region);
        host.firmware().inject({.opcode = op::common::write_object, .skip = 1, .status = sim::illegal_request});
        EXPECT_EQ(library.set(mark, marked ? "False" : "True"),
                  failure(marked ? KOVA_STATUS_DELETE_BOOT_TLV_FAILED : KOVA_STATUS_ADD_BOOT_TLV_FAILED));
        host.firmware().clear_faults();
        EXPECT_EQ(region(iscsi_boot_region), targets);
        EXPECT_EQ(region(iscsi_initiator_region), credentials);
        EXPECT_EQ(is_marked(1), marked);
        EXPECT_TRUE(is_marked(0));
    }
}

TEST_F(Boot, BootLunNeedsABootSessionAndCannotBeTakenAway)
{
    const std::string lun0 = target0 + "/LUN0/BootLUN", lun1 = target0 + "/LUN1/BootLUN";
    EXPECT_EQ(library.get(lun1), "N/A");
    EXPECT_EQ(library.set(lun1, "True"), failure(KOVA_STATUS_CANNOT_CONF_BOOT_LUN));

    ASSERT_TRUE(library.set(boot_mark, "True"));
    EXPECT_EQ(library.get(lun1), "False");
    EXPECT_EQ(library.set(lun1, "False"), ok());
    EXPECT_EQ(library.set(lun0, "False"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(sent(initiator::set_boot_lun), 0U);

    // This firmware keeps the bytes in reverse.
    live_sessions().begin()->second.boot_lun[7] = 0x40;
    ASSERT_EQ(library.set(lun1, "True"), ok());
    EXPECT_EQ(firmware_sessions(host)[0].boot_lun, (sim::LunField{0, 0, 0, 0, 0, 0, 1, 0}));
}

// Tidewell 2 has neither a boot LUN nor a boot BIOS that discovers through DHCP: both read N/A there, and a change of
// either is refused with a reason.
TEST(BootOnTidewell2, NeitherTheBootLunNorDhcpDiscoveryTakesAChange)
{
    BootHost tidewell2{ChipKind::tidewell2};
    const Library& library = tidewell2.library;
    for (const auto& [property, setting] :
         {std::pair{target0 + "/LUN1/BootLUN", "True"}, {dhcp_discovery, "Enabled"}}) {
        EXPECT_EQ(library.set(property, setting), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED)) << property;
        EXPECT_EQ(library.read(property).value, "N/A") << property;
    }
    EXPECT_EQ(tidewell2.sent(initiator::set_boot_lun) + tidewell2.sent(initiator::set_bios_config), 0U);
}

TEST_F(Boot, EachFailedCommandHasItsOwnStatus)
{
    const std::string bios = iscsi_function + "/iSCSIBIOSEnable", boot_lun = target0 + "/LUN1/BootLUN";
    const std::tuple<std::string, const char*, Opcode, KOVA_status_t> steps[] = {
        {bios, "Yes", op::common::get_boot_config, KOVA_STATUS_GET_BOOT_CONFIG},
        {bios, "Yes", op::common::set_boot_config, KOVA_STATUS_SET_BOOT_CONFIG},
        {dhcp_discovery, "Enabled", initiator::get_bios_config, KOVA_STATUS_BIOS_CONFIG_FAILED},
        {dhcp_discovery, "Disabled", initiator::set_bios_config, KOVA_STATUS_BIOS_CONFIG_FAILED},
        {boot_mark, "True", initiator::set_boot_target, KOVA_STATUS_SET_BOOT_TARGET},
        {boot_lun, "True", initiator::get_boot_lun, KOVA_STATUS_GET_BOOT_LUN},
        {boot_lun, "True", initiator::set_boot_lun, KOVA_STATUS_SET_BOOT_LUN},
        {boot_mark, "False", op::common::write_object, KOVA_STATUS_DELETE_BOOT_TLV_FAILED},
    };
    for (const auto& [property, value, opcode, last_status] : steps) {
        host.firmware().fail(opcode, sim::illegal_request);
        EXPECT_EQ(library.set(property, value), failure(last_status)) << property;
        EXPECT_EQ(library.set(property, value), ok()) << property;
        EXPECT_EQ(library.get(property), value);
    }
}

TEST_F(Boot, MpioIsPatchedInPlaceAndCannotBeEnabledWithoutItsTlv)
{
    firmware().set_region(0, iscsi_initiator_region, joined({{0xFF, 0, 0}, {18, 2, 0, 0, 0}, odd_foreign}));
    ASSERT_EQ(library.set(mpio, "true"), ok());
    EXPECT_EQ(tlvs(iscsi_initiator_region), joined({{0xFF, 0, 0}, {18, 2, 0, 1, 1}, odd_foreign}));
    EXPECT_EQ(library.get(mpio), "True");
    EXPECT_EQ(library.get("Tidewell0/iSCSIPhysicalHBA1/MPIOEnabled"), "False");

    for (const Bytes& without : {Bytes{}, foreign, Bytes{18, 1, 0, 0}}) {
        firmware().set_region(0, iscsi_initiator_region, without);
        EXPECT_EQ(library.set(mpio, "True"), failure());
        EXPECT_EQ(library.set(mpio, "False"), ok());
        EXPECT_EQ(library.get(mpio), "True") << "the cached value";
        EXPECT_EQ(tlvs(iscsi_initiator_region), without);
    }
}

TEST_F(Boot, SwitchingDhcpDiscoveryOffRemovesTheBootSessionsAndTargetsThatHadNoOther)
{
    const std::string boot_only = open_target("iqn.2020-01.com.example:b");
    const std::string mixed = open_target("iqn.2020-01.com.example:c");
    ASSERT_TRUE(library.run(mixed + "/Login"));
    ASSERT_TRUE(library.run(target0 + "/Logout"));

    ASSERT_EQ(library.set(dhcp_discovery, "Enabled"), ok());
    EXPECT_EQ(firmware().bios(first_iscsi_function).auto_discovery_flags, 1);
    ASSERT_TRUE(library.set(boot_only + "/Session0/iSCSIBoot", "True"));
    ASSERT_TRUE(library.set(mixed + "/Session0/iSCSIBoot", "True"));

    ASSERT_TRUE(library.set(dhcp_discovery, "Disabled"));
    EXPECT_EQ(library.instances(logical_hba, "Target"), (std::vector{target0, mixed}));
    EXPECT_EQ(library.instances(mixed, "Session"), std::vector{mixed + "/Session1"});
    EXPECT_EQ(firmware_sessions(host).size(), 1U);
    EXPECT_EQ(library.get(dhcp_discovery), "Disabled");

    ASSERT_TRUE(library.set(mixed + "/Session1/iSCSIBoot", "True"));
    EXPECT_EQ(library.set(dhcp_discovery, "Enabled"), failure(KOVA_STATUS_STATIC_BOOT_TARGET_CONFIGURED));
    EXPECT_EQ(firmware().bios(first_iscsi_function).auto_discovery_flags, 0);
}

// Boot sessions that another process made after this one opened count as this one's own, and a mark that cannot be read
// is no answer.
TEST_F(Boot, DhcpDiscoveryJudgesByTheBootSessionsOfEveryProcess)
{
    const std::string second = open_target("iqn.2020-01.com.example:b");
    const auto other_process = [&](const std::function<bool()>& work) {
        Child other(host, work, Reach::socket);
        return other.wait() == 0;
    };
    const auto flags = [&] { return firmware().bios(first_iscsi_function).auto_discovery_flags; };
    const auto marked = [&] {
        std::vector<std::string> names;
        for (const sim::Session& session : firmware_sessions(host))
            if (session.flags & session_flag_boot)
                names.push_back(session.key.target_name);
        return names;
    };

    // Another process's session of a target that this one shows.
    ASSERT_TRUE(other_process(
        [&] { return library.run(second + "/Login") && library.set(second + "/Session1/iSCSIBoot", "True"); }));
    EXPECT_EQ(library.set(dhcp_discovery, "Enabled"), failure(KOVA_STATUS_STATIC_BOOT_TARGET_CONFIGURED));
    host.firmware().inject(
        {.opcode = initiator::get_session, .times = sim::Fault::always, .status = sim::failed(FW_DETAIL_NONE)});
    EXPECT_EQ(library.set(dhcp_discovery, "Enabled"), failure(KOVA_STATUS_GET_SESSION_FAILED));
    host.firmware().clear_faults();
    EXPECT_EQ(flags(), 0);

    // Switched off, it logs that session out, and leaves the target its other one.
    ASSERT_TRUE(other_process([&] {
        library.restart();
        return static_cast<bool>(library.set(second + "/Session1/iSCSIBoot", "False"));
    }));
    ASSERT_EQ(library.set(dhcp_discovery, "Enabled"), ok());
    EXPECT_EQ(flags(), 1);
    ASSERT_TRUE(other_process([&] {
        library.restart();
        return library.run(second + "/Login") && library.set(second + "/Session2/iSCSIBoot", "True");
    }));
    EXPECT_EQ(marked(), std::vector<std::string>{"iqn.2020-01.com.example:b"});
    ASSERT_EQ(library.set(dhcp_discovery, "Disabled"), ok());
    EXPECT_EQ(flags(), 0);
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(firmware_sessions(host).size(), 3U);
    EXPECT_EQ(library.instances(second, "Session"), (std::vector{second + "/Session0", second + "/Session1"}));

    // A boot session of a target that this process does not show yet is not left behind: the change fails, and a start
    // shows the target.
    ASSERT_EQ(library.set(dhcp_discovery, "Enabled"), ok());
    serve_target(host, "iqn.2020-01.com.example:c");
    ASSERT_TRUE(other_process([&] {
        return add_target(library, "iqn.2020-01.com.example:c") &&
               library.set(library.instances(logical_hba, "Target").back() + "/Session0/iSCSIBoot", "True");
    }));
    EXPECT_EQ(library.set(dhcp_discovery, "Disabled"), failure(KOVA_STATUS_TARGET_NOT_FOUND));
    EXPECT_EQ(flags(), 1);
    EXPECT_EQ(marked(), std::vector<std::string>{"iqn.2020-01.com.example:c"});
    library.restart();
    ASSERT_EQ(library.set(dhcp_discovery, "Disabled"), ok());
    EXPECT_TRUE(marked().empty());
    EXPECT_EQ(library.instances(logical_hba, "Target"), (std::vector{target0, second}));
}

SUITE_ON_EVERY_CHIP(BootMark);

TEST_P(BootMark, FollowsEveryWriteAndReachesTheFlashOnlyOnOrvale)
{
    BootHost boot(GetParam());
    for (const bool wanted : {true, false, true, true, false, false}) {
        ASSERT_EQ(boot.library.set(boot_mark, wanted ? "True" : "False"), ok());
        EXPECT_EQ(boot.is_marked(), wanted);
    }
    EXPECT_EQ(boot.sent(initiator::set_boot_target), 4U);
    EXPECT_EQ(boot.sent(op::common::write_object) != 0, GetParam() == ChipKind::orvale);

    ASSERT_TRUE(boot.library.set(boot_mark, "True"));
    const bool is_oldest = GetParam() == ChipKind::tidewell2;
    EXPECT_EQ(boot.library.get(target0 + "/LUN0/BootLUN"), is_oldest ? "N/A" : "True");
    EXPECT_EQ(boot.library.read(dhcp_discovery), is_oldest ? failure() : ok());
}

enum class Layout { plain, hypervisor };

// A closed boot session, as AddTarget leaves it. Through the legacy device it has an extended timeout of its own.
struct ClosedBootSession {
    explicit ClosedBootSession(ChipKind chip, Access access = Access::legacy_device, Layout layout = Layout::plain)
        : host{board(chip), {.iscsi = access}}, timed{access == Access::legacy_device}, layout_{laid_out(host, layout)}
    {
        serve_target(host, boot_name);
        serve_target(host, other_name);
        add();
    }

    // And a target after it, so that the record file is not left empty.
    void add()
    {
        ASSERT_EQ(
            add_target(library, boot_name, disk_address, {{"BootTarget", "True"}, {"BootTargetPriority", "Secondary"}}),
            ok());
        ASSERT_EQ(library.get(target + "/Session0/SessionStatus"), "Closed");
        if (timed) {
            ASSERT_EQ(library.set(target + "/ETO", "64"), ok());
        }
        ASSERT_EQ(add_target(library, other_name), ok());
    }

    void add_again()
    {
        for (const std::string& shown : library.instances(logical_hba, "Target"))
            ASSERT_TRUE(library.run(logical_hba + "/DeleteTarget",
                                    {{"InstanceNumber", shown.substr(shown.rfind("Target") + 6)}}));
        library.restart();
        add();
    }

    // Puts the targets back as they were in `before`, after a change that went through or that a kill cut short.
    void put_back(const std::vector<std::string>& before)
    {
        if (state() == before)
            return;
        add_again();
        ASSERT_EQ(state(), before);
    }

    // The firmware's sessions with their marks, the boot region, the records, and what the model shows of them.
    std::vector<std::string> state()
    {
        std::vector<std::string> state;
        for (const sim::Session& session : firmware_sessions(host))
            state.push_back(session.key.target_name + " " + std::to_string(session.key.qualifier) + " flags " +
                            std::to_string(session.flags) + " eto " + std::to_string(session.extended_timeout) +
                            (session.registration ? " registered" : "") + (session.login ? " open" : ""));
        std::ranges::sort(state); // a session registered again has a new handle
        const Bytes& region = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
        state.push_back("flash " + std::string(region.begin(), region.end()));
        state.push_back(host.files.read(on_host(target_file_path)));
        // A session registered again may come first in the firmware's list, and its target with it.
        for (const std::string& shown : library.instances(logical_hba, "Target")) {
            if (library.get(shown + "/TargetISCSIName") != boot_name)
                continue;
            for (const std::string& session : library.instances(shown, "Session"))
                for (const char* property : {"/iSCSIBoot", "/BootTargetPriority"})
                    state.push_back(library.get(session + property));
        }
        return state;
    }

    // The command on the boot target's group or on its logical HBA, and the parameters that name it.
    Result run(const std::string& command)
    {
        for (const std::string& shown : library.instances(logical_hba, "Target"))
            if (library.get(shown + "/TargetISCSIName") == boot_name)
                return command == "Logout" ? library.run(shown + "/Logout")
                                           : library.run(logical_hba + "/" + command,
                                                         {{"InstanceNumber", shown.substr(shown.rfind("Target") + 6)}});
        return failure();
    }

    static Layout laid_out(const Host& host, Layout layout)
    {
        if (layout == Layout::hypervisor)
            lay_out_as_hypervisor(host.files);
        return layout;
    }

    // Where a file of the host's /scratch lies in the test's tree, which follows no link of the host.
    std::string on_host(const std::string& path) const
    {
        constexpr std::string_view scratch = "/scratch/";
        return layout_ == Layout::hypervisor && path.starts_with(scratch)
                   ? datastore_scratch + path.substr(scratch.size() - 1)
                   : path;
    }

    // Whether the firmware marks a session of the target, the boot target's unless another is named.
    bool firmware_marked(std::string_view name = boot_name)
    {
        for (const sim::Session& session : firmware_sessions(host))
            if (session.key.target_name == name && (session.flags & session_flag_boot))
                return true;
        return false;
    }

    // The first session of the target that the model shows with that name.
    std::string session_of(std::string_view name)
    {
        for (const std::string& shown : library.instances(logical_hba, "Target"))
            if (library.get(shown + "/TargetISCSIName") == name)
                return shown + "/Session0";
        ADD_FAILURE() << "no target " << name;
        return {};
    }

    static constexpr char boot_name[] = "iqn.2020-01.com.example:boot";
    static constexpr char other_name[] = "iqn.2020-01.com.example:other";
    const std::string target = target0;

    Host host;
    bool timed;
    Layout layout_; // the host's files are laid out before the library starts
    Library library{host};
};

// A logout or a deletion that fails after the mark was taken off gives it back, and on Orvale the boot target in flash
// with its priority and number, and the firmware's registration is the one that it had.
TEST_P(BootMark, AReleaseThatFailsGivesTheMarkBack)
{
    const struct {
        const char* fault;
        std::function<void(Host&)> inject;
    } faults[] = {
        {"refused deletion",
         [](Host& host) { host.firmware().fail(op::iscsi_initiator::delete_persistent_login, sim::illegal_request); }},
        {"full disk",
         [](Host& host) {
             host.user().inject(
                 {.calls = user::file_write, .subject = "temp_tgt", .times = user::Fault::always, .error = ENOSPC});
         }},
    };
    for (const auto& [fault, inject] : faults) {
        for (const char* command : {"Logout", "DeleteTarget"}) {
            SCOPED_TRACE(std::string(command) + " with a " + fault);
            ClosedBootSession boot(GetParam());
            const std::vector<std::string> before = boot.state();
            ASSERT_EQ(before.at(before.size() - 2), "True");

            inject(boot.host);
            EXPECT_EQ(boot.run(command), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
            boot.host.user().clear_faults();
            boot.host.firmware().clear_faults();
            EXPECT_EQ(boot.state(), before);
            boot.library.restart();
            EXPECT_EQ(boot.state(), before);
        }
    }
}

// A release whose clearing of the mark the firmware refuses changes nothing, and gives the reason of every change of
// the mark.
TEST_P(BootMark, AReleaseWhoseMarkIsNotClearedSaysSo)
{
    for (const char* command : {"Logout", "DeleteTarget", "DeleteTargetPortal"}) {
        SCOPED_TRACE(command);
        ClosedBootSession boot(GetParam());
        const std::vector<std::string> before = boot.state();
        boot.host.firmware().fail(initiator::set_boot_target, sim::illegal_request);
        const Result result = command == std::string("DeleteTargetPortal")
                                  ? boot.library.run(boot.target + "/DeleteTargetPortal", {{"InstanceNumber", "0"}})
                                  : boot.run(command);
        boot.host.firmware().clear_faults();
        EXPECT_EQ(result, failure(KOVA_STATUS_SET_BOOT_TARGET));
        EXPECT_EQ(boot.state(), before);
    }
}

// A logout or a deletion of an Orvale boot session reads the boot region once, in the removal of its boot target, and
// writes it once.
TEST(BootRelease, ReadsTheFlashOnceForALogoutOrADeletion)
{
    for (const char* command : {"Logout", "DeleteTarget"}) {
        SCOPED_TRACE(command);
        ClosedBootSession boot(ChipKind::orvale, Access::management);
        boot.host.firmware().forget_received();
        EXPECT_EQ(boot.run(command), ok());
        EXPECT_EQ(boot.host.firmware().received(op::common::read_object).size(), 1U);
        EXPECT_EQ(boot.host.firmware().received(op::common::write_object).size(), 1U);
        EXPECT_EQ(boot.host.firmware().received(initiator::set_boot_target).size(), 1U);
    }
}

// What a change killed after it took the mark off leaves: the session unmarked, its boot target out of the flash, and
// its line in the note, with the priority (Secondary) and the number (1) that the boot target had.
struct NotedBootSession : ClosedBootSession {
    explicit NotedBootSession(Layout layout = Layout::plain)
        : ClosedBootSession(ChipKind::orvale, Access::management, layout)
    {
        marked = state();
        flash = host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);
        size_t at = header_size;
        while (at + 3 <= flash.size() && flash[at] != tlv_boot_target)
            at += 3 + sim::record_at<uint16_t>(flash, at + 1);
        const auto boot_target = sim::record_at<ISCSI_TGT_BOOT_TLV>(flash, at);
        EXPECT_EQ(boot_target.priority, BootPriority::secondary);
        EXPECT_EQ(library.run(target + "/Session0/ConfigureBootTarget", {{"iSCSIBoot", "False"}}), ok());
        EXPECT_NE(state(), marked);
        note = session_key() + ",2," + std::to_string(boot_target.target_num);
        host.files.write(note_file(), note + "\n", 0600);
    }

    std::string note_file() const { return on_host(note_path); }

    std::string session_key()
    {
        for (const Fields& fields : records_in(host, on_host(target_file_path)))
            if (fields.at(3) == boot_name && !fields.at(6).empty())
                return fields.at(0) + "," + fields.at(1) + "," + fields.at(2) + "," + fields.at(3) + "," +
                       fields.at(4) + "," + fields.at(5) + "," + fields.at(6);
        ADD_FAILURE() << "no session record";
        return {};
    }

    static constexpr char note_path[] = "/scratch/config/NVQ/kova/bootrel.txt";
    std::vector<std::string> marked;
    Bytes flash;
    std::string note;
};

// A start gives the noted session its mark and its boot target back, on a plain host and on the hypervisor's layout,
// where the configuration folder lies behind absolute links.
TEST(NotedBootRelease, AStartGivesTheMarkBackOnEveryLayout)
{
    for (const Layout layout : {Layout::plain, Layout::hypervisor}) {
        SCOPED_TRACE(layout == Layout::plain ? "plain host" : "hypervisor's layout");
        NotedBootSession boot(layout);
        boot.library.restart();
        EXPECT_EQ(boot.state(), boot.marked);
        EXPECT_EQ(boot.host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region), boot.flash);
        EXPECT_FALSE(boot.host.files.exists(boot.note_file()));
    }
}

// A damaged line of the note is set aside as those of the other record files are, and the sound one is applied.
TEST(NotedBootRelease, ADamagedLineIsSetAsideAndTheSoundOneApplied)
{
    NotedBootSession boot;
    boot.host.set_library_log_level(3);
    const std::string key = boot.session_key();
    const std::string other_key = key.substr(0, key.rfind(',') + 1) + "77";
    const std::string damaged[] = {
        other_key + ",2",                               // a field short
        other_key + ",2,1," + std::string(100000, 'x'), // past any record
        other_key + ",2," + std::string(1, '\0'),       // a NUL
        other_key + ",x,1",                             // a priority that is no number
        other_key + ",99,250",                          // a priority out of range
        other_key + ",1,300",                           // a number that the flash cannot hold
        other_key + ",-1,1",
    };
    std::string content = boot.note + "\n";
    std::string set_aside;
    for (const std::string& line : damaged) {
        content += line + "\n";
        set_aside += line + "\n";
    }
    boot.host.files.write(NotedBootSession::note_path, content, 0600);

    boot.library.restart();
    EXPECT_EQ(boot.state(), boot.marked);
    EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
    const std::string side = std::string(NotedBootSession::note_path) + ".damaged";
    EXPECT_EQ(boot.host.files.read(side), set_aside);
    EXPECT_EQ(boot.host.files.mode(side), 0600);
    EXPECT_THAT(boot.host.library_log(),
                testing::HasSubstr(std::string(NotedBootSession::note_path) +
                                   " corrupted. So keeping its sound lines, and moving the damaged ones (7) to " +
                                   side));
}

// A read that fails is no empty note. A start that cannot read the records or the note keeps the note for the next
// start, which gives the mark back; a deletion of another target that cannot read the note keeps its line.
TEST(NotedBootRelease, AReadThatFailsKeepsTheNote)
{
    for (const char* file : {"savetgt.txt", "bootrel.txt"}) {
        for (int skip = 0;; ++skip) {
            SCOPED_TRACE(testing::Message() << file << ", read " << skip);
            NotedBootSession boot;
            Host::user().inject(
                {.calls = user::file_open | user::file_read, .subject = std::string("/kova/") + file, .skip = skip});
            boot.library.restart();
            const bool struck = Host::user().faults_struck() > 0;
            Host::user().clear_faults();
            if (boot.host.files.exists(boot.note_file())) {
                EXPECT_EQ(boot.host.files.read(boot.note_file()), boot.note + "\n");
                boot.library.restart();
            }
            EXPECT_EQ(boot.state(), boot.marked);
            EXPECT_FALSE(boot.host.files.exists(boot.note_file()));
            if (!struck)
                break;
        }
    }

    NotedBootSession boot;
    Host::user().inject(
        {.calls = user::file_open | user::file_read, .subject = "/kova/bootrel.txt", .times = user::Fault::always});
    EXPECT_EQ(boot.library.run(logical_hba + "/DeleteTarget", {{"InstanceNumber", "1"}}), ok());
    Host::user().clear_faults();
    EXPECT_EQ(boot.host.files.read(boot.note_file()), boot.note + "\n");
    boot.library.restart();
    EXPECT_TRUE(boot.firmware_marked());
}

// A line stays until the mark is back, and goes with its session: a target deleted and added again as no boot target
// is not marked by a note of the session that it had.
TEST(NotedBootRelease, ALineStaysUntilItsMarkIsBackAndGoesWithItsSession)
{
    NotedBootSession boot;
    boot.host.firmware().inject(
        {.opcode = initiator::set_boot_target, .times = sim::Fault::always, .status = sim::illegal_request});
    boot.library.restart();
    boot.host.firmware().clear_faults();
    EXPECT_EQ(boot.host.files.read(NotedBootSession::note_path), boot.note + "\n");
    EXPECT_FALSE(boot.firmware_marked());

    ASSERT_EQ(boot.run("DeleteTarget"), ok());
    EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
    ASSERT_EQ(add_target(boot.library, ClosedBootSession::boot_name), ok());
    ASSERT_TRUE(boot.note.starts_with(boot.session_key() + ",")); // the same key again
    boot.library.restart();
    EXPECT_FALSE(boot.firmware_marked());
}

// The user's own change of the mark voids the note: a start does not give back a mark that the user took away.
TEST(NotedBootRelease, AChangeOfTheMarkDropsTheLine)
{
    NotedBootSession boot;
    const std::string session = boot.target + "/Session0";
    ASSERT_EQ(boot.library.run(session + "/ConfigureBootTarget", {{"iSCSIBoot", "True"}}), ok());
    ASSERT_EQ(boot.library.run(session + "/ConfigureBootTarget", {{"iSCSIBoot", "False"}}), ok());
    EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
    boot.library.restart();
    EXPECT_FALSE(boot.firmware_marked());
}

// A logout whose way back fails keeps its note, from which the next start gives the mark and the boot target back.
TEST(NotedBootRelease, ALogoutThatCannotGiveTheMarkBackKeepsTheNote)
{
    ClosedBootSession boot(ChipKind::orvale, Access::management);
    const std::vector<std::string> before = boot.state();
    boot.host.firmware().fail(initiator::delete_persistent_login, sim::illegal_request);
    boot.host.firmware().inject(
        {.opcode = initiator::set_boot_target, .skip = 1, .times = sim::Fault::always, .status = sim::illegal_request});
    EXPECT_EQ(boot.run("Logout"), failure(KOVA_STATUS_DEL_PERSIST_FAILED));
    boot.host.firmware().clear_faults();
    EXPECT_FALSE(boot.firmware_marked());
    EXPECT_TRUE(boot.host.files.exists(NotedBootSession::note_path));
    boot.library.restart();
    EXPECT_EQ(boot.state(), before);
    EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
}

// Two boot sessions of one target, through its two portals: a change that ends drops the lines of the sessions that it
// noted, and not the line that an earlier change kept for the other, which the next start still needs.
TEST(NotedBootRelease, AChangeDropsOnlyTheLinesOfTheSessionsThatItNoted)
{
    constexpr char second_address[] = "192.0.2.11";
    ClosedBootSession boot(ChipKind::orvale, Access::management);
    serve_target(boot.host, ClosedBootSession::boot_name, second_address);
    ASSERT_EQ(boot.library.run(boot.target + "/AddTargetPortal", {{"IPAddress", second_address}}), ok());
    ASSERT_EQ(boot.library.run(boot.target + "/Session1/ConfigureBootTarget",
                               {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}}),
              ok());
    const auto marked = [&](const char* address) {
        for (const sim::Session& session : firmware_sessions(boot.host))
            if (session.key.target_name == ClosedBootSession::boot_name && session.key.portal.address.text() == address)
                return (session.flags & session_flag_boot) != 0;
        return false;
    };
    ASSERT_TRUE(marked(disk_address) && marked(second_address));

    // The first session's logout cannot give its mark back, and keeps its line.
    boot.host.firmware().fail(initiator::delete_persistent_login, sim::illegal_request);
    boot.host.firmware().inject(
        {.opcode = initiator::set_boot_target, .skip = 1, .times = sim::Fault::always, .status = sim::illegal_request});
    EXPECT_EQ(boot.library.run(boot.target + "/Logout", {{"InstanceNumber", "0"}}),
              failure(KOVA_STATUS_DEL_PERSIST_FAILED));
    boot.host.firmware().clear_faults();
    ASSERT_FALSE(marked(disk_address));
    const std::string kept = boot.host.files.read(NotedBootSession::note_path);
    ASSERT_THAT(kept, testing::HasSubstr(disk_address));

    // The second session's mark comes off and back on, and that change ends: the first session's line stays.
    const std::string second = boot.target + "/Session1";
    ASSERT_EQ(boot.library.get(second + "/iSCSIBoot"), "True");
    ASSERT_EQ(
        boot.library.run(
            boot.target + "/TargetLoginOptions/Authentication/ConfigureCHAP",
            {{"AuthenticationMethod", "One-Way CHAP"}, {"TargetCHAPName", "array"}, {"TargetSecret", "twelve-chars"}}),
        ok());
    EXPECT_TRUE(marked(second_address));
    EXPECT_EQ(boot.host.files.read(NotedBootSession::note_path), kept);

    boot.library.restart();
    EXPECT_TRUE(marked(disk_address));
    EXPECT_TRUE(marked(second_address));
    EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
}

// A start gives a noted session its boot target back only where no other session holds its priority now. A session
// made the boot target in that place since is the later choice: it keeps its mark and the flash, the line goes, and
// the log says why. A boot target in another place does not stop the give-back.
TEST(NotedBootRelease, AGiveBackLeavesThePlaceThatAnotherSessionTookSince)
{
    const struct {
        const char* taken; // by the other target's session, after the kill
        bool given_back;
    } cases[] = {{"Secondary", false}, {"Primary", true}};
    for (const auto& [taken, given_back] : cases) {
        SCOPED_TRACE(std::string("the other session took ") + taken);
        NotedBootSession boot;
        boot.host.set_library_log_level(4);
        ASSERT_EQ(boot.library.run(boot.session_of(ClosedBootSession::other_name) + "/ConfigureBootTarget",
                                   {{"iSCSIBoot", "True"}, {"BootTargetPriority", taken}}),
                  ok());
        const Bytes chosen = boot.host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region);

        boot.library.restart();
        EXPECT_EQ(boot.firmware_marked(), given_back);
        EXPECT_TRUE(boot.firmware_marked(ClosedBootSession::other_name));
        EXPECT_EQ(boot.library.get(boot.session_of(ClosedBootSession::other_name) + "/iSCSIBoot"), "True");
        EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
        if (given_back)
            continue;
        EXPECT_EQ(boot.host.firmware().topic<sim::IscsiBoot>().region(0, iscsi_boot_region), chosen);
        EXPECT_EQ(boot.library.get(boot.session_of(ClosedBootSession::other_name) + "/BootTargetPriority"), taken);
        EXPECT_EQ(boot.library.get(boot.session_of(ClosedBootSession::boot_name) + "/iSCSIBoot"), "False");
        EXPECT_THAT(boot.host.library_log(), testing::HasSubstr("does not get its mark back: another session was "
                                                                "made a boot target with its priority since."));
    }
}

// The give-back judges by the boot sessions that the firmware holds when it gives back: another process that makes a
// session the boot target in the noted place while the start builds its model takes the place, and a mark that the
// noted session still carries without its boot target goes with the line, as after a logout killed before its mark
// was cleared.
TEST(NotedBootRelease, AGiveBackLeavesThePlaceToAChoiceThatTheStartDidNotSee)
{
    constexpr char lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";
    const auto take_secondary = [](NotedBootSession& boot, const std::string& session) {
        return static_cast<bool>(boot.library.run(session + "/ConfigureBootTarget",
                                                  {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Secondary"}}));
    };

    // The call of a start at which the give-back asks for the records' lock: the last one that finds it free before
    // the mark is given back.
    int give_back_lock = -1;
    {
        NotedBootSession boot;
        const size_t marks_before = boot.host.firmware().received(initiator::set_boot_target).size();
        int calls = 0;
        Host::user().inject(
            {.calls = user::file_lock, .subject = lock_path, .times = user::Fault::always, .error = 0, .first = [&] {
                 if (!boot.host.files.is_locked(lock_path) &&
                     boot.host.firmware().received(initiator::set_boot_target).size() == marks_before)
                     give_back_lock = calls;
                 ++calls;
             }});
        boot.library.restart();
        Host::user().clear_faults();
        ASSERT_TRUE(boot.firmware_marked());
        ASSERT_GE(give_back_lock, 0);
    }

    for (const bool still_marked : {false, true}) {
        SCOPED_TRACE(still_marked ? "the noted session still marked" : "the other choice made during the start");
        NotedBootSession boot;
        const std::string other = boot.session_of(ClosedBootSession::other_name);
        if (still_marked) {
            for (auto& [handle, session] :
                 boot.host.firmware().topic<sim::IscsiSessions>().of(first_iscsi_function).sessions)
                if (session.key.target_name == ClosedBootSession::boot_name)
                    session.flags |= session_flag_boot;
            ASSERT_TRUE(boot.firmware_marked());
            ASSERT_TRUE(take_secondary(boot, other));
            boot.library.restart();
        } else {
            Child elsewhere(
                boot.host, [&] { return take_secondary(boot, other); }, Reach::socket);
            Host::user().inject(
                {.calls = user::file_lock, .subject = lock_path, .skip = give_back_lock, .error = 0, .first = [&] {
                     elsewhere.run_until_it_waits_for(lock_path);
                 }});
            boot.library.restart();
            Host::user().clear_faults();
            EXPECT_EQ(elsewhere.wait(), 0);
        }
        EXPECT_FALSE(boot.firmware_marked());
        EXPECT_TRUE(boot.firmware_marked(ClosedBootSession::other_name));
        EXPECT_FALSE(boot.host.files.exists(NotedBootSession::note_path));
        EXPECT_EQ(boot.library.get(boot.session_of(ClosedBootSession::other_name) + "/iSCSIBoot"), "True");
        EXPECT_EQ(boot.library.get(boot.session_of(ClosedBootSession::other_name) + "/BootTargetPriority"),
                  "Secondary");
        boot.library.restart();
        EXPECT_FALSE(boot.firmware_marked());
    }
}

// Two processes that make two sessions the Primary boot target at once: the one that comes second finds the priority
// taken, and changes nothing.
TEST(BootPriority, TwoProcessesCannotBothTakeOne)
{
    constexpr char lock_path[] = "/scratch/config/NVQ/kova/savetgt.txt.lock";
    constexpr char second_name[] = "iqn.2020-01.com.example:second";
    Host host{board(ChipKind::orvale), {.nic = Access::none}};
    serve_target(host);
    serve_target(host, second_name);
    Library library{host};
    ASSERT_EQ(add_target(library), ok());
    ASSERT_EQ(add_target(library, second_name), ok());
    const auto take_primary = [&](const std::string& target) {
        return library.run(target + "/Session0/ConfigureBootTarget",
                           {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Primary"}});
    };

    // The other process comes in once this one's change holds the records' lock, and runs until it waits for it.
    Child other(
        host, [&] { return static_cast<bool>(take_primary(logical_hba + "/Target1")); }, Reach::socket);
    bool let_run = false;
    bool waited = false;
    Host::user().inject({.calls = user::management_call, .times = user::Fault::always, .error = 0, .first = [&] {
                             if (let_run || !host.files.is_locked(lock_path))
                                 return;
                             let_run = true;
                             waited = other.run_until_it_waits_for(lock_path);
                         }});
    const Result first = take_primary(target0);
    Host::user().clear_faults();
    ASSERT_TRUE(let_run);
    EXPECT_TRUE(waited);
    EXPECT_EQ(first, ok());
    EXPECT_NE(other.wait(), 0) << "both took the priority";

    std::vector<std::string> marked;
    for (const sim::Session& session : firmware_sessions(host))
        if (session.flags & session_flag_boot)
            marked.push_back(session.key.target_name);
    EXPECT_THAT(marked, testing::ElementsAre(disk_name));
    library.restart();
    EXPECT_EQ(library.get(target0 + "/Session0/BootTargetPriority"), "Primary");
}

// A logout or a deletion of a closed boot session killed at any point, with the disk full or not: after a restart the
// mark, the flash entry, the registration, the records and the model are all as they were or all as the change leaves
// them. Each kind of call that it is killed at is swept on its own, and the file calls, which are many, in slices.
struct KilledBootRelease {
    ChipKind chip;
    const char* change;
    bool full_disk;
    uint32_t calls;
    int part; // of the kill points, for the file calls
};

constexpr int release_file_call_parts = 2;

struct BootSessionKills : testing::TestWithParam<KilledBootRelease> {};

INSTANTIATE_TEST_SUITE_P(, BootSessionKills, testing::ValuesIn([] {
                             std::vector<KilledBootRelease> swept;
                             for (const ChipKind chip : {ChipKind::orvale, ChipKind::korrin})
                                 for (const bool full_disk : {false, true})
                                     for (const char* change : {"DeleteTarget", "Logout"}) {
                                         for (int part = 0; part < release_file_call_parts; ++part)
                                             swept.push_back({chip, change, full_disk, user::any_file_call, part});
                                         swept.push_back({chip, change, full_disk, user::management_call, 0});
                                     }
                             return swept;
                         }()),
                         [](const testing::TestParamInfo<KilledBootRelease>& param) {
                             return std::string(param.param.chip == ChipKind::orvale ? "orvale" : "korrin") +
                                    param.param.change + (param.param.full_disk ? "OnAFullDisk" : "") +
                                    (param.param.calls == user::management_call
                                         ? std::string("AtManagementCalls")
                                         : "At" + slice_name("FileCall", param.param.part, release_file_call_parts));
                         });

TEST_P(BootSessionKills, LeaveEveryViewOldOrNew)
{
    const auto [chip, change, full_disk, calls, part] = GetParam();
    ClosedBootSession boot(chip, Access::management);
    const std::vector<std::string> before = boot.state();
    std::vector<std::string> after;
    std::vector<std::pair<std::string, std::vector<std::string>>> killed_states;
    const Swept swept =
        sweep_kills(boot.host, {.prepare = [&] { boot.put_back(before); },
                                .change =
                                    [&] {
                                        if (full_disk)
                                            Host::user().inject({.calls = user::file_write,
                                                                 .subject = "temp_tgt",
                                                                 .times = user::Fault::always,
                                                                 .error = ENOSPC});
                                        boot.run(change);
                                    },
                                .check =
                                    [&](const KillPoint& point, bool killed) {
                                        boot.library.restart();
                                        if (killed)
                                            killed_states.emplace_back(testing::PrintToString(point), boot.state());
                                        else
                                            after = boot.state();
                                    },
                                .kinds = calls,
                                .parts = calls == user::any_file_call ? release_file_call_parts : 1,
                                .part = part});
    if (calls == user::any_file_call)
        EXPECT_GT(swept.file_calls, 3) << swept;
    else
        EXPECT_GT(swept.management_calls, 3) << swept;
    EXPECT_EQ(after == before, full_disk);
    for (const auto& [point, state] : killed_states)
        EXPECT_TRUE(state == before || state == after)
            << "killed at " << point << ": " << testing::PrintToString(state);
}

// A release killed at any firmware command, after which another session is given the released place before the next
// start: the later choice stands, and the released session gets no mark back beside it, whether or not the kill came
// before the place was taken out of the flash.
TEST(KilledBootReleases, LeaveThePlaceToAChoiceMadeBeforeTheNextStart)
{
    for (const char* change : {"DeleteTarget", "Logout"}) {
        SCOPED_TRACE(change);
        ClosedBootSession boot(ChipKind::orvale, Access::management);
        const std::vector<std::string> before = boot.state();
        int taken = 0;
        const Swept swept =
            sweep_kills(boot.host, {.prepare = [&] { boot.put_back(before); },
                                    .change = [&] { boot.run(change); },
                                    .check =
                                        [&](const KillPoint& point, bool killed) {
                                            if (!killed)
                                                return;
                                            const bool given = static_cast<bool>(boot.library.run(
                                                boot.session_of(ClosedBootSession::other_name) + "/ConfigureBootTarget",
                                                {{"iSCSIBoot", "True"}, {"BootTargetPriority", "Secondary"}}));
                                            taken += given;
                                            boot.library.restart();
                                            EXPECT_EQ(boot.firmware_marked(ClosedBootSession::other_name), given)
                                                << "killed at " << point;
                                            EXPECT_FALSE(given && boot.firmware_marked()) << "killed at " << point;
                                        },
                                    .kinds = user::management_call});
        EXPECT_GT(swept.management_calls, 3) << swept;
        EXPECT_GT(taken, 0);
    }
}

} // namespace
