#include "kova-backend/backend/common/network_text.h"
#include "sim/firmware/boot_code.h"
#include "tests/kova-backend/config/configured_adapter.h"
#include "wire/resources.h"

namespace {

const Result awaits_reboot = ok(KOVA_STATUS_CONFIG_STATE_CHANGED);
const std::string new_mac = "02-ab-00-00-00-07";

std::string factory_mac(const sim::Firmware& firmware, uint8_t function)
{
    return mac_text(firmware.board().factory_mac(*firmware.board().find_function(function))).c_str();
}

SUITE_ON_CHIPS(PermanentMac, ChipKind::tidewell2, ChipKind::tidewell3, ChipKind::orvale);
SUITE_ON_EVERY_CHIP(FactoryMac);

TEST_P(FactoryMac, IsKnownFromTheStart)
{
    const ConfiguredAdapter adapter(board(GetParam()));
    EXPECT_EQ(adapter.library.get(nic1 + "FactoryDefaultMACAddress"), factory_mac(adapter.firmware, second_nic));
    EXPECT_EQ(adapter.library.get(iscsi_nic1 + "FactoryDefaultMACAddress"),
              factory_mac(adapter.firmware, second_iscsi));
    EXPECT_EQ(adapter.library.set(nic1 + "MACAddress", new_mac), failure(KOVA_STATUS_SET_NOT_SUPPORTED));
}

TEST_P(PermanentMac, TakesEffectAfterARebootAndCanBeReset)
{
    const bool legacy = GetParam() == ChipKind::tidewell2;
    for (const auto& [group, function] : {std::pair{nic1, second_nic}, {iscsi_nic1, second_iscsi}}) {
        SCOPED_TRACE(group);
        ConfiguredAdapter adapter(board(GetParam()), [function = function](sim::Configuration& configuration) {
            configuration.functions.at(function).channel.bw_max = 40;
        });
        const std::string factory = factory_mac(adapter.firmware, function);

        EXPECT_EQ(adapter.library.set(group + "PermanentMACAddress", "02:AB:00:00:00:07"), awaits_reboot);
        EXPECT_EQ(adapter.sent(op::common::set_profile_config), legacy ? 0u : 1u);
        EXPECT_EQ(adapter.sent(op::common::set_configuration_and_resources), legacy ? 1u : 0u);
        EXPECT_EQ(adapter.values(group, {"PermanentMACAddress", "MACAddress"}), new_mac + " " + factory);

        reboot(adapter.host, adapter.library);
        EXPECT_EQ(adapter.values(group, {"MACAddress", "FactoryDefaultMACAddress"}), new_mac + " " + factory);
        EXPECT_EQ(adapter.library.get(nic0 + "PermanentMACAddress"), factory_mac(adapter.firmware, 0));
        EXPECT_EQ(adapter.profiles.of(function).channel.bw_max, 40u);

        EXPECT_EQ(adapter.library.run(group + "ResetMACAddress"), awaits_reboot);
        EXPECT_EQ(adapter.library.get(group + "PermanentMACAddress"), factory);
    }
}

TEST_P(PermanentMac, NamesWhatFailed)
{
    const bool legacy = GetParam() == ChipKind::tidewell2;
    ConfiguredAdapter adapter(board(GetParam()));
    const std::string permanent = nic1 + "PermanentMACAddress";
    EXPECT_EQ(adapter.library.set(permanent, "02-ab-00-00-00-0g"), failure(KOVA_STATUS_API_INVALID_VALUE));

    adapter.firmware.fail(legacy ? op::common::get_configuration_and_resources : op::common::get_profile_config,
                          sim::illegal_field);
    EXPECT_EQ(adapter.library.read(permanent),
              failure(legacy ? KOVA_STATUS_GET_LAST_MAC : KOVA_STATUS_GET_PROFILE_CONFIG_FAILED));
    adapter.firmware.fail(legacy ? op::common::set_configuration_and_resources : op::common::set_profile_config,
                          sim::illegal_field);
    EXPECT_EQ(adapter.library.set(permanent, new_mac), failure(KOVA_STATUS_SET_LAST_MAC));
    adapter.firmware.fail(op::common::query_mac, sim::illegal_field);
    EXPECT_EQ(adapter.library.run(nic1 + "ResetMACAddress"), failure(KOVA_STATUS_MAC_QUERY_SEEPROM));
    EXPECT_FALSE(adapter.profiles.reset_needed());
}

TEST(KorrinPermanentMac, IsRefusedWithAReasonAndNothingSent)
{
    ConfiguredAdapter adapter(board(ChipKind::korrin));
    for (const std::string& group : {nic1, iscsi_nic1}) {
        SCOPED_TRACE(group);
        for (const Result& result : {adapter.library.run(group + "ResetMACAddress"),
                                     adapter.library.set(group + "PermanentMACAddress", new_mac)}) {
            EXPECT_EQ(result, failure(KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN));
            EXPECT_EQ(result.message, "This operation is not supported on this controller.");
        }
    }
    EXPECT_EQ(adapter.sent(op::common::set_profile_config), 0u);
    EXPECT_FALSE(adapter.profiles.reset_needed());
}

TEST(LegacyPermanentMac, ReachesItsOwnAdapter)
{
    // The second adapter's NIC rows lie beyond its iSCSI rows, which carry the command.
    const sim::Board plugged = board(ChipKind::tidewell2);
    Host host{{plugged.nic_only(), plugged, plugged}};
    const Library library{host};
    for (const std::string& adapter : library.instances("", "Tidewell")) {
        const std::string nic = adapter + "/NICPhysicalHBA1/";
        EXPECT_EQ(library.get(nic + "PermanentMACAddress"), library.get(nic + "FactoryDefaultMACAddress")) << adapter;
        EXPECT_EQ(library.set(nic + "PermanentMACAddress", new_mac), awaits_reboot) << adapter;
    }
    for (size_t adapter = 0; adapter < host.adapter_count(); ++adapter)
        EXPECT_EQ(host.firmware(adapter).received(op::common::set_configuration_and_resources).size(), 1u) << adapter;
}

TEST(LegacyPermanentMac, IsNeverAnotherFunctions)
{
    ConfiguredAdapter adapter(board(ChipKind::tidewell2));
    const std::string permanent = nic1 + "PermanentMACAddress";
    uint32_t listed = 0;
    adapter.tamper<uint32_t>(op::common::get_configuration_and_resources, [&](uint32_t& count) { count = listed; });

    listed = 2; // only the first function's two entries
    EXPECT_EQ(adapter.library.get(permanent), "00:00:00:00:00:00");
    EXPECT_EQ(adapter.library.set(permanent, new_mac), failure());
    listed = 3; // the function's PCIe entry is the last
    EXPECT_EQ(adapter.library.read(permanent), failure());
    EXPECT_EQ(adapter.library.set(permanent, new_mac), failure());
    EXPECT_EQ(adapter.sent(op::common::set_configuration_and_resources), 0u);
}

TEST(FactoryMacList, EndsAtTheEighthFunction)
{
    sim::Board plugged = board(ChipKind::orvale).nic_only();
    plugged.functions.back().number = 9;
    const ConfiguredAdapter adapter(plugged);
    EXPECT_EQ(adapter.library.run(nic1 + "ResetMACAddress"), failure(KOVA_STATUS_MAC_QUERY_SEEPROM));
}

TEST(VolatileMac, IsComparedWithWhatTheFirmwareHas)
{
    ConfiguredAdapter adapter(board(ChipKind::orvale));
    const std::string property = nic1 + "NetworkBootConfiguration/VolatileMACAddress";
    const sim::Mac& held = adapter.firmware.topic<sim::BootCode>().of(second_nic).volatile_mac;
    ASSERT_EQ(adapter.library.set(property, new_mac), ok());
    EXPECT_EQ(adapter.library.get(property), new_mac);

    adapter.firmware.forget_received();
    EXPECT_EQ(adapter.library.set(property, "02-AB-00-00-00-07"), ok());
    EXPECT_EQ(adapter.sent(op::oem::exec_config), 1u);

    // There and back again, with no read between.
    EXPECT_EQ(adapter.library.set(property, "02-00-00-00-00-01"), ok());
    EXPECT_EQ(adapter.library.set(property, new_mac), ok());
    EXPECT_EQ(held, (sim::Mac{2, 0xAB, 0, 0, 0, 7}));

    adapter.firmware.fail(op::oem::exec_config, sim::not_supported);
    EXPECT_EQ(adapter.library.set(property, "02-00-00-00-00-01"), ok());
    EXPECT_EQ(held, (sim::Mac{2, 0, 0, 0, 0, 1}));
    adapter.firmware.fail(op::oem::exec_config, sim::illegal_field, 2);
    EXPECT_EQ(adapter.library.set(property, new_mac), failure(KOVA_STATUS_SET_VOLATILE_MAC_FAILED));
    EXPECT_EQ(adapter.library.set(property, "not a MAC address"), failure(KOVA_STATUS_API_INVALID_VALUE));
}

TEST(VolatileMac, IsNotApplicableOnTidewell2)
{
    const ConfiguredAdapter adapter(board(ChipKind::tidewell2));
    const std::string boot = nic1 + "NetworkBootConfiguration/";
    EXPECT_EQ(adapter.values(boot, {"VolatileMACAddress", "VLANId", "VLANPriority"}), "N/A N/A N/A");
    EXPECT_EQ(adapter.library.set(boot + "VolatileMACAddress", new_mac), failure(KOVA_STATUS_OPERATION_NOT_SUPPORTED));
}

} // namespace
