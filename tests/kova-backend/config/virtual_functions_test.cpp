#include "kova-backend/backend/common/network_text.h"
#include "tests/kova-backend/config/configured_adapter.h"

namespace {

const std::string vf2 = nic1 + "NICLogicalHBA2/";

// The second NIC function has three virtual functions, and the host's `ip` is a script that notes its arguments.
class VirtualFunctions : public testing::Test {
protected:
    using Arguments = std::vector<std::string>;

    VirtualFunctions() { install_ip(0); }

    void install_ip(int exit_status)
    {
        const std::string script = "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.arguments\"\nexit ";
        host.files.write(ip, script + std::to_string(exit_status) + "\n", 0755);
    }

    // Takes the arguments of the last run, and asks of the driver what the real tool would.
    Arguments apply_ip_request()
    {
        enum { slot_interface = 2, slot_vf = 4, slot_setting, slot_value };
        const Arguments arguments = host.files.lines(ip + ".arguments");
        if (arguments.empty())
            return arguments;
        host.files.remove(ip + ".arguments");

        kernel::Device& device = host.device(std::stoul(arguments.at(slot_interface).substr(strlen("vmnic"))));
        const auto vf = static_cast<uint16_t>(std::stoi(arguments.at(slot_vf)));
        if (arguments.at(slot_setting) == "mac") {
            vmk_NetPTOpVFSetMacArgs request{.vf = vf};
            std::ranges::copy(parse_mac(arguments.at(slot_value).c_str()).value(), request.mac);
            EXPECT_EQ(device.vf_operation(VMK_NETPTOP_VF_SET_MAC, &request), VMK_OK);
        } else {
            const auto id = static_cast<uint16_t>(std::stoi(arguments.at(slot_value)));
            vmk_NetPTOpVFSetDefaultVlanArgs request{.vf = vf, .enable = id != 0, .vid = id};
            EXPECT_EQ(device.vf_operation(VMK_NETPTOP_VF_SET_DEFAULT_VLAN, &request), VMK_OK);
        }
        return arguments;
    }

    size_t listed() const { return library.instances("Tidewell0/NICPhysicalHBA1", "NICLogicalHBA").size(); }

    const std::string ip = "/sbin/ip";
    Host host{board(ChipKind::orvale).with_vfs(8), {.parameters = {"max_vfs=0,3"}}};
    Library library{host};
};

TEST_F(VirtualFunctions, FollowTheDriverOnARefresh)
{
    EXPECT_EQ(listed(), 3u);
    EXPECT_EQ(library.get(vf2 + "VLANID"), "0");
    EXPECT_EQ(library.get(vf2 + "LinkStatus"), "Up");
    EXPECT_EQ(library.get(vf2 + "TxRate"), "10000");

    ASSERT_EQ(host.stop_driver(), VMK_OK);
    ASSERT_EQ(host.start_driver(module_path(), {"max_vfs=0,1"}), VMK_OK);
    library.refresh("Tidewell0/NICPhysicalHBA1");
    EXPECT_EQ(listed(), 1u);

    ASSERT_EQ(host.uplink(1).set_mtu(9000), VMK_OK);
    EXPECT_EQ(library.get(nic1 + "MTUSize"), "9000");
}

TEST_F(VirtualFunctions, AreSetThroughIpAndReadBackFromTheDriver)
{
    EXPECT_EQ(library.set(vf2 + "MACAddress", "02-AB-00-00-00-07"), ok());
    EXPECT_EQ(apply_ip_request(), (Arguments{"link", "set", "vmnic1", "vf", "2", "mac", "02:ab:00:00:00:07"}));
    EXPECT_EQ(library.get(vf2 + "MACAddress"), "02:ab:00:00:00:07");

    EXPECT_EQ(library.set(vf2 + "TxRate", "1000"), ok());
    EXPECT_EQ(apply_ip_request(), (Arguments{"link", "set", "vmnic1", "vf", "2", "vlan", "0", "rate", "1000"}));

    EXPECT_EQ(library.set(vf2 + "VLANID", "0x64"), ok());
    EXPECT_EQ(apply_ip_request(), (Arguments{"link", "set", "vmnic1", "vf", "2", "vlan", "100"}));
    EXPECT_EQ(library.get(vf2 + "VLANID"), "100");
    EXPECT_EQ(library.get(nic1 + "NICLogicalHBA1/VLANID"), "0");

    EXPECT_EQ(library.set(vf2 + "TxRate", "50"), ok());
    EXPECT_EQ(apply_ip_request(), (Arguments{"link", "set", "vmnic1", "vf", "2", "vlan", "100", "rate", "50"}));
}

TEST_F(VirtualFunctions, ReportWhatDidNotWork)
{
    EXPECT_EQ(library.set(vf2 + "MACAddress", "02:00;reboot;0:07"), failure(KOVA_STATUS_API_INVALID_VALUE));
    EXPECT_EQ(apply_ip_request(), Arguments{});

    install_ip(2);
    EXPECT_EQ(library.set(vf2 + "VLANID", "5"), failure());
    host.files.remove(ip);
    EXPECT_EQ(library.set(vf2 + "MACAddress", "02:00:00:00:00:07"), failure());
}

} // namespace
