// A port's DCBX groups: their order, PFC, priority groups, QCN, the mode and the counters.
#include "sim/firmware/identity.h"
#include "tests/kova-backend/config/dcb_host.h"
#include "wire/controller.h"

namespace {

const std::string dcbx = "Tidewell0/PortDiscoveryAndConfiguration1/DCBX/";
const std::string variables = dcbx + "DCBXPortVars/";
const std::string admin_pfc = dcbx + "PFC/AdministratorPFCSetting";
const std::string admin_pg = dcbx + "PriorityGroups/AdministratorPGSetting";
const std::string operational_pg = dcbx + "PriorityGroups/OperationalPGSettings";
const std::string admin_qcn = dcbx + "QCN/AdministratorQCNSetting";

// A switch that insists on its own settings.
sim::DcbxPeer firm_switch()
{
    // The state bytes lack the willing bit, which is 4: setting Willing to No further down turns 7
    // into 3. This peer therefore offers its settings and accepts none. PFC is on for priority 3
    // alone, which reads as 0x08. Priorities 6 and 7 are missing from the list and so
    // zero-initialised into group 0, whose members 0, 1, 2, 4, 6 and 7 read as 0xd7. Priority 3
    // alone in group 1 reads as 0x08, and priority 5 in group 15 as 0x20.
    sim::DcbxPeer peer;
    DcbxConfig& config = peer.config;
    config.pg_state = config.pfc_state = config.qcn_state = dcbx_feature_enabled | dcbx_feature_advertise;
    config.pfc.pfc_settings[3] = 1;
    config.priority_in_bwg = {{60, 40}, {{0}, {0}, {0}, {1}, {0}, {15}}};
    config.qcn_cnpv_bv = 0x28;
    config.qcn_ready_priority_bv = 0x09;
    return peer;
}

// Every test gets a fresh host and library through DcbHost, whose default board is an orvale.
// Since admin and exchange refer into the simulated firmware, a test can plant a state without
// sending a command and can inspect what a command left behind.
struct Dcbx : testing::Test, DcbHost {
    // Both arguments stay text, so that malformed input such as "6x" reaches the library's own
    // parser. Nothing is asserted here; the caller compares the Result.
    Result configure(int group, const char* members, const char* bandwidth)
    {
        return library.run(admin_pg + "/PG" + std::to_string(group) + "/ConfigurePGSettings",
                           {{"PriorityMembership", members}, {"Bandwidth", bandwidth}});
    }

    // Reads the simulated firmware directly, so that an error the library makes alike in writing
    // and in reading back still shows. Entry i is the group of priority i.
    std::vector<int> group_of_each_priority() const
    {
        std::vector<int> groups;
        for (const DCBX_PG_SETTINGS& priority : admin.priority_in_bwg.pg_up_settings)
            groups.push_back(priority.bwg_id);
        return groups;
    }
};

// The tests of this suite run with each chip kind as GetParam() and build their own host from it,
// because the Dcbx fixture is tied to one chip.
SUITE_ON_EVERY_CHIP(DcbxOnEveryChip);

TEST_P(DcbxOnEveryChip, StartUpBuildsTheGroupsOfEachPortInOrder)
{
    const DcbHost on{board(GetParam())};
    const Texts eight{"PG0", "PG1", "PG2", "PG3", "PG4", "PG5", "PG6", "PG7"};
    // Each path is appended to the port's own path, so the empty one stands for the port itself.
    // The lists are compared element by element, which makes a changed order fail as well as a
    // missing group.
    const std::pair<std::string, Texts> groups[] = {
        {"", {"ChannelManagement", "BaseT10G", "LLDP", "DCBX"}},
        {"/LLDP", {"LocalConfiguration", "PeerConfiguration", "LLDPStatistics"}},
        {"/DCBX", {"DCBXPortVars", "DCBXStatistics", "PFC", "PriorityGroups", "ApplicationTLVGroups", "QCN"}},
        {"/DCBX/PFC", {"AdministratorPFCSetting", "PeerPFCSetting", "OperationalPFCSettings"}},
        {"/DCBX/PriorityGroups", {"AdministratorPGSetting", "PeerPGSetting", "OperationalPGSettings"}},
        {"/DCBX/PriorityGroups/AdministratorPGSetting", eight},
        {"/DCBX/PriorityGroups/PeerPGSetting", eight},
        {"/DCBX/PriorityGroups/OperationalPGSettings", eight},
        {"/DCBX/ApplicationTLVGroups", {"AdministratorTLVSetting", "PeerTLVSetting", "OperationalTLVSettings"}},
        {"/DCBX/QCN", {"AdministratorQCNSetting", "PeerQCNSetting", "OperationalQCNSettings"}},
    };
    const Texts ports = on.library.instances("Tidewell0", "PortDiscoveryAndConfiguration");
    // Without this check an empty list of ports would let the loops below pass without comparing
    // anything.
    ASSERT_EQ(ports.size(), 2U);
    for (const std::string& port : ports)
        for (const auto& [path, children] : groups)
            EXPECT_EQ(on.library.children(port + path), children) << port << path;
}

TEST_P(DcbxOnEveryChip, CountersAndTheFeaturesOfOrvaleAlone)
{
    DcbHost on{board(GetParam())};
    // Every counter gets a different number, so that a property wired to the wrong field shows.
    // The second block is planted as 9, 8, 7 and expected as 7, 8, 9, because its properties come
    // in the opposite order to its fields.
    on.exchange.at(1).counters = {{.port_operating_version = 1,
                                   .port_max_version = 2,
                                   .sequence_number = 3,
                                   .ack_number = 4,
                                   .Peer_sequence_number = 5,
                                   .peer_ack_number = 6},
                                  {9, 8, 7},
                                  {10, 0x8000'0000, 99, 12}};
    EXPECT_EQ(on.values(dcbx + "DCBXPortVars"),
              (Texts{"1", "2", "Enabled", "Auto-IEEE", "3", "4", "5", "6", "7", "8", "9"}));
    // The planted 99 appears in no property: the third one is expected to stay 0. The second
    // counter has its top bit set and must print as 2147483648, which a signed conversion would
    // turn negative.
    EXPECT_EQ(on.values(dcbx + "DCBXStatistics"), (Texts{"10", "2147483648", "0", "12", "0"}));

    const bool orvale = GetParam() == ChipKind::orvale;
    // Reading and setting must agree: both work on orvale and both give the same QCN refusal on
    // the other chips. The PG15 map below instead reads as "N/A" there.
    const Result qcn = orvale ? ok() : failure(KOVA_STATUS_QCN_NOT_SUPPORTED);
    EXPECT_EQ(on.library.read(admin_qcn + "/Enabled"), qcn);
    EXPECT_EQ(on.library.set(admin_qcn + "/Enabled", "Yes"), qcn);
    EXPECT_EQ(on.library.get(admin_pg + "/PG15PriorityMemberShip"), orvale ? "0x00" : "N/A");

    // This comes last because the capability bit changes what DCBXState reads: it was "Enabled" on
    // every chip above and is now "N/A" except on korrin. The library is not restarted, so the new
    // capability must be noticed while it is open.
    on.firmware.topic<sim::Identity>().function_caps |= function_caps_fixed_configuration;
    EXPECT_EQ(on.library.get(variables + "DCBXState"), GetParam() == ChipKind::korrin ? "Enabled" : "N/A");
}

TEST_F(Dcbx, EachSideHasItsOwnPropertiesAndOnlyTheAdministratorsAreSettable)
{
    // The number is how many of the listed properties are writable. Peer and operational groups
    // have none, while the administrator's QCN and priority group settings each keep one property
    // read-only, hence 3 of 4 and 4 of 5.
    const std::tuple<std::string, Texts, size_t> settings[] = {
        {"PFC/AdministratorPFCSetting", {"Advertise", "Enabled", "PriorityBitMap", "Willing"}, 4},
        {"PFC/PeerPFCSetting", {"Advertise", "Enabled", "Error", "PriorityBitMap", "Willing"}, 0},
        {"PFC/OperationalPFCSettings", {"Error", "OperationalMode", "PriorityBitMap", "Synced"}, 0},
        {"QCN/AdministratorQCNSetting", {"Advertise", "Enabled", "CNPVBitMap", "Willing"}, 3},
        {"QCN/PeerQCNSetting", {"Advertise", "Enabled", "Error", "CNPVBitMap", "Willing", "ReadyBitMap"}, 0},
        {"QCN/OperationalQCNSettings", {"Error", "OperationalMode", "CNPVBitMap", "Synced", "ReadyBitMap"}, 0},
        {"PriorityGroups/AdministratorPGSetting",
         {"PG15PriorityMemberShip", "Advertise", "Enabled", "Willing", "NumPGSupported"},
         4},
        {"PriorityGroups/OperationalPGSettings",
         {"PG15PriorityMemberShip", "Error", "OperationalMode", "Synced", "NumPGSupported"},
         0},
        {"ApplicationTLVGroups/PeerTLVSetting", {"Advertise", "Enabled", "Error", "Willing"}, 0},
    };
    for (const auto& [group, properties, settable] : settings) {
        EXPECT_EQ(library.children(dcbx + group, KOVA_SELECT_PROPERTIES), properties) << group;
        EXPECT_EQ(library.children(dcbx + group, KOVA_SELECT_WRITABLE).size(), settable) << group;
    }
}

TEST_F(Dcbx, AChangeReachesOnlyItsOwnFieldOfItsOwnPort)
{
    // No row below changes this map, so its survival shows that a write carries the untouched part
    // of the configuration along. It must still read 0x20 after the restart.
    admin.qcn_cnpv_bv = 0x20;
    struct Change {
        std::string property;
        const char* value;
        size_t offset;
        sim::Bytes bytes;
    };
    // The rows run in order on one port and build on each other: Willing ends as 0x03 because the
    // row before it left 0x07. Bitmaps follow the C number prefixes. 0x1F is bits 0 to 4, stored
    // as one byte for each priority, and 0201 is octal for 129, or 0x81, which is bits 0 and 7.
    const Change changes[] = {
        {admin_qcn + "/Enabled", "Yes", 12, {0x07}},
        {admin_pg + "/Advertise", "No", 4, {0x05}},
        {admin_pfc + "/Enabled", "yes", 8, {0x07}},
        {admin_pfc + "/Willing", "No", 8, {0x03}},
        {admin_pfc + "/PriorityBitMap", "0x1F", 64, {1, 1, 1, 1, 1, 0, 0, 0}},
        {admin_pfc + "/PriorityBitMap", "0201", 64, {1, 0, 0, 0, 0, 0, 0, 1}},
        {admin_pg + "/PG15PriorityMemberShip", "0x80", 60, {15}},
        {dcbx + "ApplicationTLVGroups/AdministratorTLVSetting/Enabled", "No", 16, {0x06}},
        {variables + "DCBXState", "Disabled", 0, {0}},
    };
    for (const auto& [property, value, offset, bytes] : changes) {
        // The expected image is the live configuration with the row's bytes laid over it, so it
        // has to be taken before the set. Comparing the whole structure then catches any other
        // byte that the write disturbed. A row's offset plus its length must stay inside the
        // structure, as the copy goes through a bare pointer.
        sim::Bytes expected;
        sim::append(expected, admin);
        std::ranges::copy(bytes, &expected[offset]);
        EXPECT_EQ(library.set(property, value), ok()) << property;
        EXPECT_TRUE(std::ranges::equal(sim::bytes_of(admin), expected)) << property;
    }
    // Adding 0 hands EXPECT_EQ a temporary value instead of a reference to the field itself.
    EXPECT_EQ(exchange.at(0).counters.port_vars.sequence_number + 0, 0U);

    // Trailing characters, a sign and a prefix without digits are all refused. The map still reads
    // 0x81 below, so none of them left a partial value behind.
    for (const char* bitmap : {"12z", "-1", "0x"})
        EXPECT_EQ(library.set(admin_pfc + "/PriorityBitMap", bitmap), failure(KOVA_STATUS_INVALID_VALUE)) << bitmap;
    library.restart();
    EXPECT_EQ(values(admin_pfc), (Texts{"Yes", "Yes", "0x81", "No"}));
    EXPECT_EQ(values(admin_qcn), (Texts{"Yes", "Yes", "0x20", "Yes"}));
    EXPECT_EQ(library.get(variables + "DCBXState"), "Disabled");
}

TEST_F(Dcbx, AWillingPortOperatesWithWhatItsPeerSent)
{
    const std::string operational_pfc = dcbx + "PFC/OperationalPFCSettings";
    EXPECT_EQ(values(operational_pfc), (Texts{"No", "False", "N/A", "No"}));

    // The priority groups need no such step: their state byte has the enabled bit from the start.
    ASSERT_TRUE(library.set(admin_pfc + "/Enabled", "Yes") && library.set(admin_qcn + "/Enabled", "Yes"));
    exchange.announce(1, firm_switch());
    EXPECT_EQ(values(dcbx + "PFC/PeerPFCSetting"), (Texts{"Yes", "Yes", "No", "0x08", "No"}));
    EXPECT_EQ(values(operational_pfc), (Texts{"No", "True", "0x08", "Yes"}));
    EXPECT_EQ(values(dcbx + "QCN/PeerQCNSetting"), (Texts{"Yes", "Yes", "No", "0x28", "No", "0x9"}));
    // The last value is the overlap of the peer's two maps: 0x28 and 0x09 share only bit 3, which
    // gives 0x8.
    EXPECT_EQ(values(dcbx + "QCN/OperationalQCNSettings"), (Texts{"No", "True", "0x28", "Yes", "0x8"}));
    EXPECT_EQ(values(operational_pg), (Texts{"0x20", "No", "True", "Yes", "4"}));
    EXPECT_EQ(values(operational_pg + "/PG1"), (Texts{"40", "0x08"}));
    EXPECT_EQ(values(dcbx + "PriorityGroups/PeerPGSetting/PG0"), (Texts{"60", "0xd7"}));
    // The administrator's own groups keep their values; only the operational view has taken over
    // the peer's.
    EXPECT_EQ(values(admin_pg + "/PG0"), (Texts{"100", "0xff"}));

    // Now neither side is willing, so nobody gives way. The operational view must report an error
    // and drop the map it showed a moment ago, although the peer has sent nothing new.
    ASSERT_TRUE(library.set(admin_pfc + "/Willing", "No"));
    EXPECT_EQ(values(operational_pfc), (Texts{"Yes", "False", "N/A", "No"}));
}

TEST_F(Dcbx, APriorityMovesFromAHigherGroupToALowerOne)
{
    // Group 2 holds priorities 0 and 1, which is 0x03, and group 15 holds 3, 4 and 7, which is 8 +
    // 16 + 128 = 0x98. Group 3 has the value 255, which means no limit and stays out of the sum of
    // shares.
    admin.priority_in_bwg = {{30, 0, 20, 255}, {{2}, {2}, {0}, {15}, {15}, {1}, {3}, {15}}};
    EXPECT_EQ(values(admin_pg + "/PG2"), (Texts{"20", "0x03"}));
    EXPECT_EQ(library.get(admin_pg + "/PG15PriorityMemberShip"), "0x98");

    // The shares would be 30 + 51 + 20 = 101, one over the 100 allowed; 50 fits exactly below.
    // Both this refusal and the malformed map must come before any set command is sent.
    EXPECT_EQ(configure(1, "0x06", "51"), failure(KOVA_STATUS_CANNOT_SET_BWG));
    EXPECT_EQ(configure(1, "6x", "50"), failure(KOVA_STATUS_INVALID_VALUE));
    EXPECT_TRUE(firmware.received(op::dcbx::set_config).empty());

    EXPECT_EQ(configure(1, "0x06", "50"), ok());
    // Priority 1 leaves group 2 and priority 2 leaves group 0 for group 1. Priority 5 was in group
    // 1 but is not in the new map, so it falls to group 15. The others stay where they were.
    EXPECT_EQ(group_of_each_priority(), (std::vector{2, 1, 1, 15, 15, 15, 3, 15}));
    EXPECT_EQ(values(admin_pg + "/PG1"), (Texts{"50", "0x06"}));
    EXPECT_EQ(values(admin_pg + "/PG2"), (Texts{"20", "0x01"}));

    // A group without a limit is accepted whatever the others hold.
    admin.priority_in_bwg.bwg_percentage[7] = 90;
    // The other groups now add up to 30 + 50 + 90 = 170, so a sum check on this request would
    // refuse it.
    EXPECT_EQ(configure(2, "", "255"), ok());
    EXPECT_EQ(values(admin_pg + "/PG2"), (Texts{"255", "0x00"}));
}

TEST(PriorityGroupMode, ComesFromTheNicFunctionOfTheSameAdapter)
{
    // The NIC-only adapter is first in the NIC driver's table, and the other one first in the iSCSI driver's.
    Host host{{board(ChipKind::orvale).nic_only(), board(ChipKind::orvale)}};
    const Library library{host};
    const std::string mode = operational_pg + "/OperationalMode";
    // Tidewell0 is the second board here, as its index follows the iSCSI driver's table. A lookup
    // by the same index in the NIC driver's table would ask this first board, so its mode is set
    // to differ, and the empty command list proves that it was not asked.
    host.firmware(0).topic<sim::Dcbx>().at(1).qos_mode = 0;
    EXPECT_EQ(library.get(mode), "True");
    EXPECT_TRUE(host.firmware(0).received(op::common::get_operating_parameters).empty());

    host.firmware(1).topic<sim::Dcbx>().at(1).qos_mode = 0x2;
    EXPECT_EQ(library.get(mode), "N/A");

    // A count that runs past the answer ends with it.
    host.firmware(1).inject({.opcode = op::common::get_operating_parameters,
                             .tamper = [](sim::Command& command) { std::ranges::fill(command.payload, 0x07); }});
    // The second board's own mode is still 0x2, which read "N/A" just before, so "True" can only
    // come from the overwritten answer. Its count is overwritten too and must not lead the reader
    // beyond the payload.
    EXPECT_EQ(library.get(mode), "True");
}

TEST(PriorityGroupMode, IsNotApplicableOnceChannelsAreConfigured)
{
    const DcbHost adapter(board(ChipKind::tidewell3));
    const std::string mode = operational_pg + "/OperationalMode";
    ASSERT_EQ(adapter.library.get(mode), "True");
    ASSERT_TRUE(adapter.library.run("Tidewell0/ChannelManagement/ConfigureChannelManagement",
                                    {{"ChannelState", "Enabled"}, {"ChannelType", "QMX"}}));
    // There is neither a reboot nor a restart in between, so the configured channels count as soon
    // as the command has succeeded.
    EXPECT_EQ(adapter.library.get(mode), "N/A");
}

TEST_F(Dcbx, ANewModeTakesEffectAfterAReboot)
{
    const std::string peer_enabled = dcbx + "PFC/PeerPFCSetting/Enabled";
    exchange.announce(1, firm_switch());
    // This is the current mode in other letter case. It is accepted without a command and without
    // the reboot notice.
    EXPECT_EQ(library.set(variables + "DCBXMode", "auto-ieee"), ok());
    EXPECT_TRUE(firmware.received(op::dcbx::set_mode).empty());

    // The new mode reads back at once, but what the peer sent stays visible until the reboot.
    EXPECT_EQ(library.set(variables + "DCBXMode", "cin"), ok(KOVA_STATUS_DCBX_CHANGED_REBOOT));
    EXPECT_EQ(firmware.received(op::dcbx::set_mode).at(0).payload, (sim::Bytes{0, 1}));
    EXPECT_EQ(library.get(variables + "DCBXMode"), "CIN");
    EXPECT_EQ(library.get(peer_enabled), "Yes");

    host.reboot();
    library.restart();
    EXPECT_EQ(library.get(peer_enabled), "No");
}

TEST_F(Dcbx, ErasingAPortRestoresItsDefaultsAtTheNextReboot)
{
    // One setting from the DCBX block and one from the LLDP block, both moved away from their
    // defaults on both ports, so that an erase covering only one block or hitting the wrong port
    // shows.
    const Texts changed{"DCBX/PFC/AdministratorPFCSetting/Willing", "LLDP/LocalConfiguration/TxState"};
    const std::string other = "Tidewell0/PortDiscoveryAndConfiguration0/";
    for (const std::string& each : {port, other})
        ASSERT_TRUE(library.set(each + changed[0], "No") && library.set(each + changed[1], "Disabled"));
    ASSERT_TRUE(library.run(port + "ErasePortandDiscoveryConfiguration"));
    host.reboot();
    library.restart();
    EXPECT_EQ((Texts{library.get(port + changed[0]), library.get(port + changed[1])}), (Texts{"Yes", "Enabled"}));
    // The other port keeps its changed values across the same reboot, so it is the erase and not
    // the reboot that brought the defaults back.
    EXPECT_EQ((Texts{library.get(other + changed[0]), library.get(other + changed[1])}), (Texts{"No", "Disabled"}));
}

TEST_F(Dcbx, ARefusedCommandGivesItsStatusAndItsReason)
{
    // A null value means a read and any other value a set. Setting a DCBX property reads the
    // configuration first, which is why a failing get_config gives the reason of the read even for
    // a set.
    const std::tuple<Opcode, std::string, const char*, KOVA_status_t> cases[] = {
        {op::dcbx::get_config, admin_pfc + "/Enabled", nullptr, KOVA_STATUS_GET_DCBX_FAILED},
        {op::dcbx::get_config, admin_pfc + "/Enabled", "Yes", KOVA_STATUS_GET_DCBX_FAILED},
        {op::dcbx::set_config, admin_pfc + "/Enabled", "Yes", KOVA_STATUS_SET_DCBX_FAILED},
        {op::dcbx::get_config, admin_qcn + "/Enabled", nullptr, KOVA_STATUS_GET_DCBX_FAILED},
        {op::dcbx::set_config, admin_qcn + "/Enabled", "Yes", KOVA_STATUS_SET_DCBX_FAILED},
        {op::dcbx::get_mode, variables + "DCBXMode", nullptr, KOVA_STATUS_GET_DCBX_MODE_FAILED},
        {op::dcbx::set_mode, variables + "DCBXMode", "CEE", KOVA_STATUS_SET_DCBX_MODE_FAILED},
        {op::dcbx::get_mib_info, variables + "AckNumber", nullptr, KOVA_STATUS_GET_DCBX_MIB_FAILED},
        {op::lldp::get_config, port + "LLDP/PeerConfiguration/TTL", nullptr, KOVA_STATUS_GET_LLDP_FAILED},
        {op::lldp::set_config, port + "LLDP/LocalConfiguration/RxState", "Disabled", KOVA_STATUS_SET_LLDP_FAILED},
        {op::lldp::get_statistics, port + "LLDP/LLDPStatistics/RxPacketCount", nullptr,
         KOVA_STATUS_GET_LLDP_STATS_FAILED},
    };
    for (const auto& [opcode, property, value, reason] : cases) {
        // A fault is used up by the command it hits. The third row relies on this: its set reaches
        // set_config only because get_config works again.
        firmware.fail(opcode, internal_error);
        EXPECT_EQ(value ? library.set(property, value) : library.read(property), passed_on(reason)) << property;
    }
}

TEST(DcbxInAGuest, MostReadsAreRefusedUnsent)
{
    sim::Board adapter = board(ChipKind::orvale).nic_only();
    adapter.seen_from_guest = true;
    const DcbHost on{adapter};
    // Opening the library talks to the firmware, so the record is cleared to leave only what the
    // calls below send.
    on.firmware.forget_received();
    const Result refused = failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM);
    // The last element is spelled out as a std::string because the loop deduces one element type
    // for the whole braced list.
    for (const std::string& property :
         {variables + "DCBXState", variables + "DCBXMode", variables + "AckNumber", admin_pfc + "/Enabled",
          admin_pg + "/PG15PriorityMemberShip", admin_pg + "/PG0/Bandwidth", on.port + "LLDP/PeerConfiguration/TTL",
          on.port + "LLDP/LLDPStatistics/TxPacketCount", std::string("Tidewell0/NCSI/NCSIVersion")})
        EXPECT_EQ(on.library.read(property), refused) << property;
    EXPECT_EQ(on.library.set(admin_qcn + "/Enabled", "Yes"), refused);
    on.library.refresh(dcbx + "ApplicationTLVGroups/PeerTLVSetting");
    // The refusals alone could also come after a failed command; the empty record shows that the
    // library decides before sending. It covers the set and the refresh as well.
    EXPECT_TRUE(on.firmware.received().empty());
}

} // namespace
