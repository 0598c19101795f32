// Virtual functions, as their physical function sets them up and serves them.
#include "sim/chip/chip.h"
#include "sim/firmware/domains.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/mac_addresses.h"
#include "sim/firmware/profiles.h"
#include "tests/support/bring_up.h"

namespace {

using Macs = std::vector<sim::Mac>;

constexpr uint8_t bus = 0x3b;
constexpr uint16_t vfs_in_profile = 8;
constexpr sim::Mac guest_mac{0x02, 0, 0, 0, 0, 0x31};

// The VFs are those of function 1, so that its number shows in their addresses.
class VfHost : public ColdHost {
public:
    static constexpr uint8_t pf = 1;

    explicit VfHost(ChipKind chip) : ColdHost(board_for(chip)) {}

    // The parameter has one number for each function. start_with(4) passes "max_vfs=0,4": none for
    // function 0 and four for function 1.
    vmk_Status start_with(int vfs) { return start({"max_vfs=0," + std::to_string(vfs)}); }
    // Fixed bytes, then bus, physical function and VF. VF 2 gets 02:4e:56:3b:01:02.
    static sim::Mac default_mac(uint8_t vf) { return {0x02, 0x4e, 0x56, bus, pf, vf}; }

    sim::FunctionInterfaces& interfaces() { return topic<sim::Interfaces>().of(pf); }
    // Domain 0 belongs to the physical function, so VF 0 is domain 1. The same shift applies to
    // every lookup by domain here.
    sim::Domain& domain_of(uint8_t vf) { return topic<sim::Domains>().of(pf, vf + 1); }
    std::vector<uint32_t> interface_ids_of(uint8_t vf) { return interfaces().ids_in(vf + 1); }
    std::optional<uint16_t> port_vlan_of(uint8_t vf)
    {
        // Both at() calls throw if the VF has no interface, so an absent VF is not mistaken for
        // one without a port VLAN.
        return interfaces().interfaces.at(interface_ids_of(vf).at(0)).port_vlan;
    }
    bool manages_filters(uint8_t vf) { return domain_of(vf).privileges & privilege_filter_management; }

    Macs macs_of(uint8_t vf)
    {
        // The Tidewell chips hold a VF's address on its interface and the others in a list for its
        // domain. Hiding this lets the tests compare with one expected list on every chip.
        return firmware().board().is_tidewell() ? interfaces().macs_of(interface_ids_of(vf).at(0))
                                                : topic<sim::MacAddresses>().list(pf, vf + 1);
    }

    vmk_Status set_mac(uint16_t vf, const sim::Mac& mac)
    {
        vmk_NetPTOpVFSetMacArgs arguments{.vf = vf};
        // An address given as {} is copied as six zero bytes, which is how a test asks for the
        // default address back.
        std::ranges::copy(mac, arguments.mac);
        return device(pf).vf_operation(VMK_NETPTOP_VF_SET_MAC, &arguments);
    }

    vmk_Status set_vlan(uint16_t vf, bool enable, uint16_t id)
    {
        vmk_NetPTOpVFSetDefaultVlanArgs arguments{.vf = vf, .enable = enable, .vid = id};
        return device(pf).vf_operation(VMK_NETPTOP_VF_SET_DEFAULT_VLAN, &arguments);
    }

private:
    static sim::Board board_for(ChipKind chip)
    {
        sim::Board plugged = board(chip).nic_only().with_vfs(vfs_in_profile);
        plugged.bus = bus;
        return plugged;
    }
};

SUITE_ON_EVERY_CHIP(Sriov);

TEST_P(Sriov, EachVfGetsItsInterfaceMacAndPrivilegesAndDetachRemovesThem)
{
    constexpr uint8_t granted = 3;
    VfHost host{GetParam()};
    // The platform grants three of the four VFs asked for below. The driver has to go on with
    // three, and nothing may be set up for the fourth.
    host.device(host.pf).limits.vfs = granted;
    ASSERT_EQ(host.start_with(4), VMK_OK);

    EXPECT_EQ(host.device(0).enabled_vfs(), 0U);
    EXPECT_EQ(host.device(host.pf).registered_vfs(), granted);
    for (uint8_t vf = 0; vf < granted; ++vf) {
        ASSERT_EQ(host.interface_ids_of(vf).size(), 1U);
        EXPECT_EQ(host.macs_of(vf), Macs{host.default_mac(vf)});
        EXPECT_EQ(host.domain_of(vf).privileges, sim::privilege_link_query);
        EXPECT_EQ(host.domain_of(vf).enabled, GetParam() == ChipKind::korrin);
        // The limit is set on Tidewell3 alone and remains 0 on the other chips, as enabled above
        // is set on Korrin alone.
        EXPECT_EQ(host.domain_of(vf).nic_bandwidth_limit, GetParam() == ChipKind::tidewell3 ? 1000U : 0U);
    }
    EXPECT_TRUE(host.interface_ids_of(granted).empty());
    EXPECT_TRUE(carries_traffic(host, host.pf));

    // Disabling the VFs would drop their interfaces anyway, so the commands tell.
    host.firmware().forget_received();
    ASSERT_EQ(host.stop_driver(), VMK_OK);
    std::vector<unsigned> destroyed;
    for (const sim::Received& command : host.firmware().received(op::common::destroy_interface))
        if (command.header.domain != 0 && command.status == sim::success)
            destroyed.push_back(command.header.domain);
    EXPECT_EQ(destroyed, (std::vector<unsigned>{1, 2, 3}));
    EXPECT_EQ(host.device(host.pf).enabled_vfs(), 0U);
    EXPECT_TRUE(host.interfaces().interfaces.empty());
}

TEST_P(Sriov, MacChangesReachTheFirmware)
{
    VfHost host{GetParam()};
    ASSERT_EQ(host.start_with(2), VMK_OK);

    EXPECT_EQ(host.set_mac(1, guest_mac), VMK_OK);
    EXPECT_EQ(host.macs_of(1), Macs{guest_mac});

    // These refusals cover an address in use by either VF, one with the group bit set (the lowest
    // bit of 0x03) and a VF index equal to the count. The check after them shows that VF 0 kept
    // its default.
    EXPECT_EQ(host.set_mac(0, guest_mac), VMK_FAILURE) << "another VF's";
    EXPECT_EQ(host.set_mac(1, guest_mac), VMK_FAILURE) << "its own";
    EXPECT_EQ(host.set_mac(0, {0x03, 0, 0, 0, 0, 0x32}), VMK_FAILURE) << "a group address";
    EXPECT_EQ(host.set_mac(2, {0x02, 0, 0, 0, 0, 0x32}), VMK_FAILURE) << "no such VF";
    EXPECT_EQ(host.macs_of(0), Macs{host.default_mac(0)});

    // Zeros do not become the address: they bring back the default of this VF.
    EXPECT_EQ(host.set_mac(1, {}), VMK_OK);
    EXPECT_EQ(host.macs_of(1), Macs{host.default_mac(1)});
}

TEST_P(Sriov, VlanChangesReachTheFirmware)
{
    VfHost host{GetParam()};
    ASSERT_EQ(host.start_with(2), VMK_OK);

    const struct {
        bool enable;
        uint16_t id;
        vmk_Status status;
        std::optional<uint16_t> port_vlan;
        bool manages_filters;
    } steps[] = {
        {true, 4094, VMK_OK, 4094, false},
        {true, 4095, VMK_FAILURE, 4094, false},
        {false, 4095, VMK_OK, std::nullopt, true},
        {true, 0, VMK_OK, std::nullopt, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.id);
        EXPECT_EQ(host.set_vlan(1, step.enable, step.id), step.status);
        EXPECT_EQ(host.port_vlan_of(1), step.port_vlan);
        EXPECT_EQ(host.manages_filters(1), step.manages_filters);
        // VF 0 is looked at after each step, to show that the changes stay with VF 1.
        EXPECT_EQ(host.port_vlan_of(0), std::nullopt);
    }
    EXPECT_EQ(host.set_vlan(2, true, 7), VMK_FAILURE) << "no such VF";

    // The first write clears the port VLAN and the second sets it.
    host.firmware().inject({.opcode = op::common::set_switch_config, .skip = 1, .status = sim::illegal_field});
    EXPECT_EQ(host.set_vlan(1, true, 7), VMK_FAILURE);
    EXPECT_TRUE(host.log().contains("nrvnet_cmdSetHswConfig Failed for vf_idx(=1) with status 0x3"));
}

TEST_P(Sriov, OnlyKorrinIsResetWithVfsAndConfiguresThemAgain)
{
    VfHost host{GetParam()};
    ASSERT_EQ(host.start_with(2), VMK_OK);
    ASSERT_EQ(host.set_mac(0, guest_mac), VMK_OK);

    const bool korrin = GetParam() == ChipKind::korrin;
    EXPECT_EQ(host.uplink(host.pf).reset(), VMK_OK);
    EXPECT_EQ(host.log().contains("adapter reset successfully"), korrin);
    // Korrin sets its VFs up from scratch and so loses the guest's address. The other chips report
    // success but leave the VFs alone, so the address survives.
    EXPECT_EQ(host.macs_of(0), Macs{korrin ? host.default_mac(0) : guest_mac});
    EXPECT_TRUE(carries_traffic(host, host.pf));
}

TEST(Vfs, DefaultMacThatWasRefusedAtFirstCanStillBeRestored)
{
    VfHost host{ChipKind::orvale};
    // Refuses the first address list, the one with the default. The driver must not take that
    // default for the address in force, or asking for it later would look like no change.
    host.firmware().inject({.opcode = op::common::set_mac_list, .status = sim::failed(FW_DETAIL_NONE)});
    ASSERT_EQ(host.start_with(1), VMK_OK);
    ASSERT_TRUE(host.log().contains("Failed to assign default MAC for vf_idx(=0)"));

    EXPECT_EQ(host.set_mac(0, guest_mac), VMK_OK);
    EXPECT_EQ(host.set_mac(0, {}), VMK_OK);
    EXPECT_EQ(host.macs_of(0), Macs{host.default_mac(0)});
}

TEST(Vfs, OtherOperationsAreRefused)
{
    VfHost host{ChipKind::orvale};
    ASSERT_EQ(host.start_with(1), VMK_OK);
    vmk_NetPTOpVFSetRxModeArgs arguments{};
    kernel::Device& device = host.device(host.pf);
    // Known operations that the driver does not offer get a different status from a number that is
    // no operation at all, such as 99.
    EXPECT_EQ(device.vf_operation(VMK_NETPTOP_VF_GET_STATS, &arguments), VMK_NOT_SUPPORTED);
    EXPECT_EQ(device.vf_operation(VMK_NETPTOP_VF_SET_RX_MODE, &arguments), VMK_NOT_SUPPORTED);
    EXPECT_EQ(device.vf_operation(vmk_NetPTOp{99}, &arguments), VMK_FAILURE);
}

// A count that is cut says so in the log, once for each limit that cuts it.
TEST(Vfs, CountFollowsParameterProfileAndChannelMode)
{
    const struct {
        int parameter;
        MultiChannelType mode;
        unsigned vfs;
        std::vector<const char*> lines;
    } cases[] = {
        {100,
         mc_type_none,
         vfs_in_profile,
         {"[0000:3b:00.1] Module param value (100) for max_vfs[1] exceeds the limit. Reducing VFs to 64\n",
          "[0000:3b:00.1] Reducing VFs to 8, the most that the profile allows\n"}},
        {-1, mc_type_none, 0, {"Invalid module param value (-1) for max_vfs[1]"}},
        {2, mc_type_qsweave, 2, {}},
        {2, mc_type_qmx, 0, {}},
    };
    for (const auto& row : cases) {
        VfHost host{ChipKind::orvale};
        // The mode has to be in place before the start, since that is when the VFs are counted and
        // registered.
        host.topic<sim::Profiles>().set_channel(host.pf, row.mode, 0);
        ASSERT_EQ(host.start_with(row.parameter), VMK_OK);
        EXPECT_EQ(host.device(host.pf).registered_vfs(), row.vfs) << row.parameter;
        for (const char* line : row.lines)
            EXPECT_EQ(host.log().count(line), 1U) << line;
        if (row.lines.empty()) {
            EXPECT_FALSE(host.log().contains("Reducing VFs")) << host.log().text();
        }
    }
}

TEST(Vfs, Tidewell3TakesAtMost30AndSaysSo)
{
    // The profile offers 32 and 31 are asked for, so neither of these limits bites and the cut to
    // 30 is the chip's alone.
    ColdHost host{board(ChipKind::tidewell3).nic_only().with_vfs(32)};
    ASSERT_EQ(host.start({"max_vfs=0,31"}), VMK_OK);
    EXPECT_EQ(host.device(1).registered_vfs(), 30U);
    EXPECT_EQ(host.log().count("[0000:0a:00.1] Reducing VFs to 30, the most that this chip allows\n"), 1U)
        << host.log().text();
}

TEST(Vfs, OrvaleSharesItsPoolOutUntilDetach)
{
    VfHost host{ChipKind::orvale};
    // A reference, so the same name shows the value of the moment: 2 while the driver is loaded
    // and 8 again after it has stopped.
    const uint16_t& provided_for = host.topic<sim::Profiles>().of(host.pf).vfs_provided_for;
    ASSERT_EQ(host.start_with(2), VMK_OK);
    EXPECT_EQ(provided_for, 2);
    host.stop_driver();
    EXPECT_EQ(provided_for, vfs_in_profile);
}

TEST(Vfs, FailedRegistrationTakesTheEarlierOnesBack)
{
    VfHost host{ChipKind::tidewell3};
    // The third registration fails when two VFs are already registered. Those two must go as well,
    // so the result is none and not two.
    host.faults().fail("vmk_PCIRegisterVF", 3);
    ASSERT_EQ(host.start_with(4), VMK_OK);

    EXPECT_TRUE(host.log().contains("register_vfs failed"));
    EXPECT_EQ(host.device(host.pf).registered_vfs(), 0U);
    // Every interface that is left belongs to domain 0, so nothing of the VFs remains, while the
    // physical function still works.
    EXPECT_EQ(host.interfaces().interfaces.size(), host.interfaces().ids_in(0).size());
    EXPECT_TRUE(carries_traffic(host, host.pf));
}

} // namespace
