// Every wrapper of the catalogue, against the numbers that the firmware knows its commands by.
#include "kova-backend/ioctlinterface/boot.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/dcb.h"
#include "kova-backend/ioctlinterface/diagnostics.h"
#include "kova-backend/ioctlinterface/flash.h"
#include "kova-backend/ioctlinterface/functions.h"
#include "kova-backend/ioctlinterface/iscsi_discovery.h"
#include "kova-backend/ioctlinterface/iscsi_initiator.h"
#include "kova-backend/ioctlinterface/iscsi_network.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"
#include "kova-backend/ioctlinterface/logs.h"
#include "kova-backend/ioctlinterface/ports.h"
#include "kova-backend/ioctlinterface/profiles.h"
#include "tests/kova-backend/ioctlinterface/adapters.h"

namespace {

using Send = std::function<KOVA_status_t(const Address&)>;

// The payload length of the commands whose callers choose it.
constexpr uint32_t chosen = 2000;

// Each sends a wrapper with a cleared record.
template <typename Record>
Send bare(const Command<Record>& command)
{
    // The lambda keeps a reference to the command and not a copy, so the command must outlive the
    // returned Send; one built on the spot as the argument would dangle. The payload is a
    // temporary of the whole call expression and so lives until the wrapper has returned.
    return [&](const Address& to) { return command(to, *Payload<Record>(sizeof(Record))); };
}

// Plain functions need an overload of their own: Record is deduced here from the signature of the
// function, and above from the template argument of the Command object.
template <typename Record>
Send bare(KOVA_status_t (&wrapper)(const Address&, Record&))
{
    return [&](const Address& to) { return wrapper(to, *Payload<Record>(sizeof(Record))); };
}

template <typename Record>
Send bare(const SizedCommand<Record>& command)
{
    // A SizedCommand takes the whole payload instead of one record, so the buffer decides the
    // request length. The rows for such commands expect 2000, and a wrapper that sent the size of
    // its record instead would fail there.
    return [&](const Address& to) {
        Payload<Record> payload(chosen);
        return command(to, payload);
    };
}

template <typename Record>
Send bare(const Probe<Record>& probe)
{
    // The probe reports through needed how long an answer would be, and the number is dropped
    // because the rows look at the sent command alone. Probe and read share an opcode but not a
    // length: opcode 29 of subsystem 6 goes out with 12 bytes from
    // ioctl_get_activesessionidbuffersize and with 2000 from ioctl_get_activesessionid.
    return [&](const Address& to) {
        uint32_t needed = 0;
        return probe(to, needed);
    };
}

template <size_t Size>
Send bare(const PlainCommand<Size>& command)
{
    // The command needs nothing but the address, so it already has the shape of a Send. The
    // std::function stores a copy of it, unlike the overloads above, which refer to the original.
    return command;
}

KOVA_status_t upgrade_one_byte(const Address& to)
{
    // An image of one byte gives exactly one command, as the table requires. Its length is still
    // that of a full chunk: 20 bytes in front of the data plus 32768 make the 32788 of the row.
    const uint8_t image[] = {1};
    return ioctl_upgrade_flash(to, {.data = image}, false);
}

KOVA_status_t dump_flash(const Address& to)
{
    Payload<FLASHROM_PARAMS> dump(chosen);
    // The request length follows this field and not the 2000 bytes of the buffer: 20 fixed bytes
    // plus 100 give the 120 of the row.
    dump->data_buffer_size = 100;
    return ioctl_get_flash_dump(to, dump);
}

KOVA_status_t retrieve_fat(const Address& to)
{
    Payload<IOCTL_COMMON_MANAGE_FAT_PARAMS> log(chosen);
    // Here too the record decides the length: 100 bytes of log behind 20 fixed ones give 120,
    // while ioctl_clear_fat sends the same opcode with the 20 bytes alone.
    log->request.read_log_length = 100;
    return ioctl_retrieve_fat(to, log);
}

// The wrapper takes a function number besides its record, so no overload of bare fits. Function 0
// is not the same as naming no function, a difference that the test of version and function number
// below relies on.
KOVA_status_t mac_list_of_function_0(const Address& to)
{
    NTWK_GET_MAC_LIST_PARAMS list{};
    return ioctl_get_macaddress_list(to, list, 0);
}

KOVA_status_t available_personalities(const Address& to)
{
    // The buffer holds the whole envelope, header included, and the wrapper is a function that
    // takes it as a Payload, for which bare has no overload. The answer comes back in this same
    // buffer, behind the header.
    Payload<IOCTL_COMMON_GET_AVAILABLE_PERSONALITIES> envelope(available_personalities_size);
    return ioctl_get_available_personalities(to, envelope);
}

KOVA_status_t configured_personality(const Address& to)
{
    Payload<IOCTL_COMMON_GET_CONFIGURED_PERSONALITY> envelope(configured_personality_size);
    return ioctl_get_configured_personality(to, envelope);
}

// One expectation: send makes the call, and the other fields are compared with the header and the
// carrier of the command that results. A wrapper added here must send exactly one command and
// report success when the firmware does, even with a cleared record.
struct Row {
    Send send;
    int subsystem;
    int opcode;
    // Counts the bytes behind the header, so it can be smaller than the record:
    // ioctl_common_get_flow_control has a record of 20 bytes and a length of 4. Zero is a valid
    // length, as for ioctl_start_management_service.
    uint32_t length;
    // Tells which driver has to carry the command: the one named in the address (caller), the one
    // that depends on the adapter (chip), or a fixed one (iscsi and nic).
    Path path;
    // Rows that leave this out expect version 0, so a wrapper that sends another version without a
    // row saying so fails the test.
    uint32_t version = 0;
};

using enum Path;

// All but the signature pair, whose path has a rule and a test of its own.
const Row rows[] = {
    {bare(ioctl_get_flash_component_details), 1, 6, 24, caller},
    {upgrade_one_byte, 1, 7, 32788, caller},
    {bare(ioctl_erase_ROM), 1, 7, 20, caller},
    {dump_flash, 1, 6, 120, nic},
    {bare(ioctl_common_write_object_v1), 1, 172, chosen, caller, 1},
    {bare(ioctl_common_read_object_v1), 1, 171, chosen, caller, 1},
    {bare(ioctl_common_read_object_version1), 1, 171, chosen, caller, 1},
    {bare(ioctl_common_write_object_version1), 1, 172, chosen, caller, 1},
    {bare(ioctl_fetch_controller_attribs), 1, 32, 540, caller},
    {bare(ioctl_get_cnt_additional_attribs), 1, 121, 612, caller},
    {bare(ioctl_get_oem_params), 1, 76, 44, chip},
    {bare(ioctl_get_fw_config), 1, 58, 156, caller},
    {bare(ioctl_start_management_service), 1, 88, 0, caller},
    {retrieve_fat, 1, 68, 120, chip},
    {bare(ioctl_clear_fat), 1, 68, 20, chip},
    {bare(ioctl_set_extfat_capabilites), 1, 126, chosen, chip},
    {bare(ioctl_get_extfat_capabilites), 1, 125, chosen, chip},
    {bare(ioctl_configure_extfat_snapshot), 1, 127, 4, chip},
    {bare(ioctl_retrieve_extfat_snapshot), 1, 128, chosen, chip},
    {bare(ioctl_read_extfat_string_table), 1, 130, chosen, chip},
    {bare(ioctl_get_reset_needed), 1, 84, 4, chip},
    {bare(ioctl_read_pci_conf), 1, 72, 264, caller},
    {bare(ioctl_read_fruvpd_data), 19, 3, chosen, caller},
    {bare(ioctl_get_vpd_data), 1, 91, chosen, caller},
    {bare(ioctl_get_korrin_vpd_data), 1, 91, chosen, caller, 1},
    {bare(ioctl_ffv_params), 19, 2, 36, chip},
    {bare(ioctl_set_features), 1, 191, 16, chip},
    {bare(ioctl_get_link_status_v1), 1, 5, 12, caller, 1},
    {bare(ioctl_get_NIC_link_params), 1, 5, 12, caller},
    {bare(ioctl_get_link_speed), 1, 134, 4, caller},
    {bare(ioctl_get_phy_details), 1, 102, 24, caller},
    {bare(ioctl_set_port_speed), 1, 57, 8, caller, 1},
    {bare(ioctl_set_mac), 1, 2, 12, nic},
    {bare(ioctl_get_mac), 1, 1, chosen, caller},
    {bare(ioctl_get_mac_query), 1, 1, 72, caller},
    {mac_list_of_function_0, 1, 147, 532, caller},
    {bare(ioctl_get_mac_list), 1, 147, 532, caller},
    {bare(ioctl_get_beacon_state), 1, 70, 4, caller},
    {bare(ioctl_set_beacon_state), 1, 69, 4, caller},
    {bare(ioctl_get_tx_throttel), 1, 133, 4, caller},
    {bare(ioctl_set_tx_throttel), 1, 132, 4, caller},
    {bare(ioctl_get_port_state), 1, 71, 4, caller},
    {bare(ioctl_korrin_get_port_state), 1, 71, 4, caller, 1},
    {bare(ioctl_korrin_set_port_state), 1, 62, 4, caller, 1},
    {bare(ioctl_set_port_state), 1, 62, 4, caller},
    {bare(ioctl_get_port_name), 1, 77, 4, caller},
    {bare(ioctl_get_port_name_v1), 1, 77, 4, caller, 1},
    {bare(ioctl_read_trans_recv), 1, 73, 264, caller},
    {bare(ioctl_korrin_read_trans_recv), 1, 73, 264, caller},
    {bare(ioctl_common_get_flow_control), 1, 37, 4, caller},
    {bare(ioctl_mgmt_flow_control), 1, 205, 8, nic},
    {bare(ioctl_get_link_reconfig), 1, 201, chosen, chip},
    {bare(ioctl_set_link_reconfig), 1, 202, 4, chip},
    {bare(ioctl_qos_get), 1, 27, 32, caller},
    {bare(ioctl_qos_set), 1, 28, 36, caller},
    {available_personalities, 1, 113, 512, caller},
    {configured_personality, 1, 114, 8, caller},
    {bare(ioctl_set_factory_profile_config), 1, 169, 4, caller},
    {bare(ioctl_set_factory_profile_config_v1), 1, 169, 4, caller, 1},
    {bare(ioctl_get_vnic_function_stats), 1, 64, 24, caller},
    {bare(ioctl_get_vnic_function_name), 1, 120, 92, caller},
    {bare(ioctl_get_tw_conf), 1, 81, chosen, chip},
    {bare(ioctl_get_tw_conf_V1), 1, 81, chosen, caller, 1},
    {bare(ioctl_set_tw_conf_V1), 1, 82, chosen, caller, 1},
    {bare(ioctl_set_tw_conf), 1, 82, chosen, chip},
    {bare(ioctl_get_common_profile_config), 1, 164, chosen, chip},
    {bare(ioctl_set_common_profile_config), 1, 165, chosen, chip},
    {bare(ioctl_get_profile_list), 1, 166, chosen, chip},
    {bare(ioctl_get_profile_cap), 1, 161, chosen, chip, 1},
    {bare(ioctl_get_active_profile), 1, 167, 4, chip},
    {bare(ioctl_set_active_profile), 1, 168, 4, chip},
    {bare(ioctl_get_profile_config), 1, 164, chosen, caller, 1},
    {bare(ioctl_set_profile_config), 1, 165, chosen, caller, 1},
    {bare(ioctl_get_node_params), 2, 30, 760, iscsi},
    {bare(ioctl_get_NIC_params), 2, 7, chosen, iscsi},
    {bare(ioctl_get_default_gateway), 2, 22, 24, iscsi},
    {bare(ioctl_set_default_gateway), 2, 23, 28, iscsi},
    {bare(ioctl_config_dhcp), 2, 17, 16, iscsi},
    {bare(ioctl_release_dhcp), 2, 18, 8, iscsi},
    {bare(ioctl_fetch_ip_entry), 2, 21, chosen, iscsi},
    {bare(ioctl_modify_ip_entry), 2, 21, chosen, iscsi},
    {bare(ioctl_get_if_info_params_v1), 2, 25, chosen, iscsi, 1},
    {bare(ioctl_get_if_info_params), 2, 25, chosen, iscsi},
    {bare(ioctl_get_all_if_id), 2, 24, chosen, iscsi},
    {bare(ioctl_set_vlan_params), 2, 14, 8, iscsi},
    {bare(ioctl_Fetch_ARP_Table), 2, 8, chosen, iscsi},
    {bare(ioctl_Fetch_Route_Table), 2, 10, chosen, iscsi},
    {bare(ioctl_Save_Arp_Table), 2, 9, 48, iscsi},
    {bare(ioctl_Save_Route_Table), 2, 11, 72, iscsi},
    {bare(ioctl_ping), 2, 6, 24, iscsi},
    {bare(ioctl_set_discoveryparams), 2, 29, 888, iscsi},
    {bare(ioctl_get_discoveryparams), 2, 28, 888, iscsi},
    {bare(ioctl_get_eventlogbuffersize), 2, 63, 72, chip},
    {bare(ioctl_get_eventlog_entries), 2, 63, chosen, chip},
    {bare(ioctl_clear_event_log), 2, 62, 16, chip},
    {bare(ioctl_get_SsnAttr_params_size), 6, 48, 1284, iscsi},
    {bare(ioctl_get_SsnAttr_params), 6, 48, chosen, iscsi},
    {bare(ioctl_logout_target), 6, 24, 4, iscsi},
    {bare(ioctl_login_target), 6, 23, 1420, iscsi},
    {bare(ioctl_get_a_session_size), 6, 14, 1164, iscsi},
    {bare(ioctl_get_a_session), 6, 14, chosen, iscsi},
    {bare(ioctl_get_session_conf), 6, 16, chosen, iscsi},
    {bare(ioctl_set_session_conf), 6, 17, 280, iscsi},
    {bare(ioctl_get_sendtargetsresponsesize), 6, 33, 264, iscsi},
    {bare(ioctl_get_sessionconfig_size), 6, 16, 276, iscsi},
    {bare(ioctl_get_all_tgt_id_buffer_size), 6, 30, 12, iscsi},
    {bare(ioctl_get_all_tgt_id), 6, 30, chosen, iscsi},
    {bare(ioctl_get_a_target_size), 6, 32, 816, iscsi},
    {bare(ioctl_get_a_target), 6, 32, chosen, iscsi},
    {bare(ioctl_get_activesessionidbuffersize), 6, 29, 12, iscsi},
    {bare(ioctl_get_activesessionid), 6, 29, chosen, iscsi},
    {bare(ioctl_get_persistentlogins), 6, 25, 900, iscsi},
    {bare(ioctl_get_plogintgtidbuffersize), 6, 60, 40, iscsi},
    {bare(ioctl_get_plogintgtid), 6, 60, chosen, iscsi},
    {bare(ioctl_sendtargets), 6, 33, chosen, iscsi},
    {bare(ioctl_sendtargets_info), 6, 34, chosen, iscsi},
    {bare(ioctl_add_persistent_target), 6, 27, 1420, iscsi},
    {bare(ioctl_del_persistent_target), 6, 28, 480, iscsi},
    {bare(ioctl_scsi_passthru), 6, 59, chosen, iscsi},
    {bare(ioctl_get_loopbackmode), 11, 20, 4, caller},
    {bare(ioctl_set_loopbackmode), 11, 19, 4, caller},
    {bare(ioctl_loop_back_test), 11, 18, 28, caller},
    {bare(ioctl_ddr_dma_test), 11, 17, 8208, chip},
    {bare(ioctl_get_coredump_props), 11, 21, 20, caller},
    {bare(ioctl_get_coredump_comp_props), 11, 22, 8, caller},
    {bare(ioctl_get_coredump_seg_props), 11, 23, 16, caller},
    {bare(ioctl_get_coredump_seg), 11, 24, chosen, caller},
    {bare(ioctl_get_lldp_params), 15, 1, 1576, caller},
    {bare(ioctl_set_lldp_params), 15, 2, 8, caller},
    {bare(ioctl_get_lldp_stats), 15, 3, 48, caller},
    {bare(ioctl_get_dcbx_mib_params), 16, 3, 108, caller},
    {bare(ioctl_korrin_get_dcbx_mib_params), 16, 3, 60, caller},
    {bare(ioctl_get_dcbx_cfg_params), 16, 1, 312, caller},
    {bare(ioctl_get_opg_params), 1, 108, chosen, caller},
    {bare(ioctl_set_dcbx_cfg_params), 16, 2, 312, caller},
    {bare(ioctl_get_dcbx_cfg_params_v1), 16, 1, 368, caller, 1},
    {bare(ioctl_set_dcbx_cfg_params_v1), 16, 2, 368, caller, 1},
    {bare(ioctl_set_dcbx_mode), 16, 5, 4, caller},
    {bare(ioctl_get_dcbx_mode), 16, 4, 4, caller},
    {bare(ioctl_get_nvp_value), 18, 12, 4, caller},
    {bare(ioctl_set_nvp_value), 18, 10, 8, caller},
    {bare(ioctl_get_baseT_stats), 18, 8, 84, caller},
    {bare(ioctl_get_baseT_stats_v1), 18, 8, 112, caller, 1},
    {bare(ioctl_run_tdr_test), 18, 11, 24, caller},
    {bare(ioctl_run_selftest), 18, 9, 555, caller},
    {bare(ioctl_get_oem_exec_cfg), 21, 4, 48, nic},
    {bare(ioctl_set_oem_exec_cfg), 21, 4, 48, nic},
    {bare(ioctl_get_ncsi_attributes), 1, 86, 72, chip},
    {bare(ioctl_set_ncsi_attributes), 1, 87, 32, chip},
    {bare(ioctl_get_hsw_config), 1, 152, 16, nic},
    {bare(ioctl_set_hsw_config), 1, 153, 20, nic},
    {bare(ioctl_get_capabilities), 1, 123, 12, chip},
    {bare(ioctl_set_switch_type), 1, 124, 8, chip},
    {bare(ioctl_get_ari_settings), 1, 94, 4, caller},
    {bare(ioctl_set_ari_settings), 1, 95, 4, caller},
    {bare(ioctl_enable_disable_domains), 1, 43, 4, iscsi},
    {bare(ioctl_get_domain), 1, 44, 4, iscsi},
    {bare(ioctl_set_boot_config), 1, 67, 8, caller},
    {bare(ioctl_get_boot_config), 1, 66, 8, caller},
    {bare(ioctl_get_pci_func_mapping), 1, 83, 68, caller},
    {bare(ioctl_get_login_params), 6, 47, 520, iscsi},
    {bare(ioctl_get_intr_inst_params), 6, 46, 264, iscsi},
    {bare(ioctl_get_pcie_info), 6, 62, 4, iscsi},
    {bare(ioctl_save_initiator_name_params_v1), 6, 7, 260, iscsi, 1},
    {bare(ioctl_save_initiator_name_params), 6, 7, 260, iscsi},
    {bare(ioctl_fetch_initiator_name_params_v1), 6, 6, 260, iscsi, 1},
    {bare(ioctl_fetch_initiator_name_params), 6, 6, 260, iscsi},
    {bare(ioctl_get_boot_target_params), 6, 52, 8, iscsi},
    {bare(ioctl_set_boot_target_params), 6, 53, 528, iscsi},
    {bare(ioctl_get_bios_cfg), 6, 57, 20, iscsi},
    {bare(ioctl_set_bios_cfg), 6, 58, 20, iscsi},
    {bare(ioctl_get_boot_lun), 6, 54, 8, iscsi},
    {bare(ioctl_set_boot_lun), 6, 55, 12, iscsi},
};

// Here of_caller is the driver named in the address and of_chip the one that chip-wide commands
// take on the adapter. For a NIC caller on the converged adapter, the paths caller, chip, iscsi
// and nic give nic, iscsi, iscsi, nic. For an iSCSI caller on the NIC-only adapter they give
// iscsi, nic, iscsi, nic. No two paths give the same pair.
Driver expected_carrier(Path path, Driver of_caller, Driver of_chip)
{
    if (path == caller || path == chip)
        return path == caller ? of_caller : of_chip;
    // The two paths left over ignore both the caller and the adapter.
    return path == iscsi ? Driver::iscsi : Driver::nic;
}

using Catalogue = TwoAdapters;

TEST_F(Catalogue, EveryCommandArrivesAsItsRowSays)
{
    // A handler could refuse a cleared record for its content. With one fixed answer for every
    // command, the result of a row does not depend on what the record holds.
    answer_all_with(sim::success);

    // Between them, the two cases tell all four paths apart.
    for (const auto& [driver, adapter, of_chip] :
         {std::tuple{Driver::nic, converged, Driver::iscsi}, {Driver::iscsi, nic_only, Driver::nic}}) {
        // Domain 3 and port 1 differ from zero, so a header whose fields were never filled in
        // cannot pass the checks below. The port number has to lie inside the driver tables, or
        // the wrapper would fail before it sends.
        const Address to{.tw_port_number = 1, .domain = 3, .phba_port = 1, .driver = driver, .adapter = adapter};
        for (const Row& row : rows) {
            // The index is needed besides the opcode because rows share opcodes: 71 belongs to
            // ioctl_get_port_state as well as to ioctl_korrin_get_port_state, and only the version
            // tells the two apart.
            SCOPED_TRACE(testing::Message() << "row " << &row - rows << ", opcode " << row.opcode);
            EXPECT_EQ(row.send(to), KOVA_STATUS_SUCCESS);

            // Taking the commands after every row empties the record of the firmware, so the count
            // below belongs to this row alone.
            const std::vector<sim::Received> sent = take_commands();
            // This check has to be fatal, since sent[0] is read next and does not exist when a
            // wrapper sent nothing. The rows after such a failure are not run.
            ASSERT_EQ(sent.size(), 1U);
            const IOCTL_REQUEST_HEADER header = sent[0].header;
            EXPECT_EQ(static_cast<int>(header.subsystem), row.subsystem);
            EXPECT_EQ(header.opcode, row.opcode);
            // The unary plus makes a plain value of the field, so the macro binds its reference to
            // a temporary and not to the field inside the header.
            EXPECT_EQ(+header.request_length, row.length);
            EXPECT_EQ(uint32_t{header.version}, row.version);
            EXPECT_EQ(header.domain, to.domain);
            EXPECT_EQ(header.port_number, to.phba_port);
            EXPECT_EQ(carrier_of(sent[0]), expected_carrier(row.path, driver, of_chip));
        }
    }
}

TEST_F(Catalogue, NoCommandIsSentForAPortOutsideTheTables)
{
    // Port numbers start at 1, so -1 and 0 lie below the range and MAX_DRIVER_PORTS + 1 is the
    // first one above it. The wrapper has to refuse each of them before it picks a device.
    for (const int port : {-1, 0, MAX_DRIVER_PORTS + 1})
        for (const Row& row : rows)
            EXPECT_EQ(row.send({.tw_port_number = port, .driver = Driver::iscsi}), KOVA_STATUS_FAILURE) << row.opcode;
    // One check after the loops is enough: a command sent by any row on any of the three ports
    // would still be waiting here.
    EXPECT_TRUE(take_commands().empty());
}

TEST_F(Catalogue, ChipWideReadPrefersTheIscsiDriver)
{
    answer_all_with(sim::success);
    for (const auto& [adapter, driver] : {std::pair{converged, Driver::iscsi}, {nic_only, Driver::nic}}) {
        Address to = address_of(adapter, driver);
        // The address starts out complete for its adapter and then loses its driver, so the
        // wrapper has to find one by itself. The converged adapter offers both and must give
        // iSCSI; the other one leaves only the NIC driver.
        to.driver = Driver::none;
        EXPECT_EQ(bare(ioctl_get_reset_needed)(to), KOVA_STATUS_SUCCESS);

        // The commands are read from the firmware of the adapter in question, so one command is
        // expected in both rounds although nothing is cleared between them.
        const auto sent = host.firmware(adapter).received();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(carrier_of(sent[0]), driver);
    }
}

TEST_F(Catalogue, SignatureGoesOnlyThroughTheIscsiDriver)
{
    answer_all_with(sim::success);
    const Send read = bare(ioctl_get_config_sign);
    const Send write = bare(ioctl_set_config_sign);

    // For the signature pair, an adapter without the iSCSI driver is no error: both wrappers
    // report success and send nothing. A caller cannot tell from the status alone whether a
    // signature was read or written.
    EXPECT_EQ(read(address_of(nic_only, Driver::nic)), KOVA_STATUS_SUCCESS);
    EXPECT_EQ(write(address_of(nic_only, Driver::nic)), KOVA_STATUS_SUCCESS);
    EXPECT_TRUE(take_commands().empty());

    for (const auto& [send, opcode] : {std::pair{read, 78}, {write, 79}}) {
        // The address names the NIC driver, which the wrappers have to override. With the iSCSI
        // driver named here, the check of the carrier would prove nothing.
        EXPECT_EQ(send({.tw_port_number = 1, .driver = Driver::nic, .adapter = converged}), KOVA_STATUS_SUCCESS);
        const auto sent = take_commands();
        ASSERT_EQ(sent.size(), 1U);
        EXPECT_EQ(sent[0].header.opcode, opcode);
        EXPECT_EQ(+sent[0].header.request_length, 132U);
        EXPECT_EQ(carrier_of(sent[0]), Driver::iscsi);
    }

    // Of an adapter that neither driver serves, only the read is tried.
    const Address unknown{.tw_port_number = 1, .adapter = MAX_ADAPTERS - 1};
    EXPECT_EQ(write(unknown), KOVA_STATUS_FAILURE);
    EXPECT_EQ(read(unknown), KOVA_STATUS_SUCCESS);
    // The count covers both calls. The write has failed without sending, so the single command is
    // the one of the read.
    EXPECT_EQ(take_commands().size(), 1U);
}

TEST_F(Catalogue, VersionAndFunctionNumberHoldForOneCommand)
{
    // Version and function number must be dropped after a command that failed just as after one
    // that succeeded; a leftover would end up in the header of the next command that sets neither.
    for (const sim::Status status : {sim::success, sim::invalid_opcode}) {
        answer_all_with(status);
        // The order matters: a command with a version and one with a function number are each
        // followed by a query that has neither and would show what was left behind. The nic passed
        // to them is an address, not the Path value of the same name in the rows.
        for (const Send& send : {bare(ioctl_get_link_status_v1), Send(available_personalities),
                                 Send(mac_list_of_function_0), Send(available_personalities)})
            send(nic);

        std::vector<std::pair<int, int>> version_and_function;
        for (const sim::Received& command : take_commands())
            version_and_function.emplace_back(+command.header.version, +command.header.pfnumber);
        // Function 0 travels as 1, which keeps it apart from the 0 of a command that names no
        // function. Only the third pair, the one of the MAC list, has it.
        EXPECT_EQ(version_and_function, (std::vector<std::pair<int, int>>{{1, 0}, {0, 0}, {0, 1}, {0, 0}}));
    }
}

TEST_F(Catalogue, FlowControlFillsOnlyTheBytesBehindTheHeader)
{
    // Record is deduced from the wrapper passed in, so one lambda serves both record types.
    const auto check = [&]<typename Record>(KOVA_status_t (&wrapper)(const Address&, Record&),
                                            const sim::Bytes& answer) {
        Payload<Record> record(sizeof(Record));
        // A cleared record would hide a header that was overwritten with zeros. With 0xEE, a byte
        // that the wrapper changed stands out.
        std::ranges::fill(record.bytes(), 0xEE);
        answer_next_with(sim::success, answer);
        EXPECT_EQ(wrapper(nic, *record), KOVA_STATUS_SUCCESS);

        // The 16 header bytes must keep their fill and the answer must follow directly. The
        // comparison covers the size as well, so the records have to measure 20 and 24 bytes for
        // answers of 4 and 8.
        sim::Bytes expected(16, 0xEE);
        std::ranges::copy(answer, std::back_inserter(expected));
        EXPECT_TRUE(std::ranges::equal(record.bytes(), expected));
    };
    check(ioctl_common_get_flow_control, {1, 2, 3, 4});
    check(ioctl_mgmt_flow_control, {1, 2, 3, 4, 5, 6, 7, 8});
}

TEST_F(Catalogue, PersonalityQueriesAnswerInTheCallersEnvelope)
{
    const auto check = [&]<typename Record>(KOVA_status_t (&query)(const Address&, Payload<Record>&), size_t size) {
        Payload<Record> envelope(size);
        answer_next_with(sim::success, {'N', 'I', 'C'});
        EXPECT_EQ(query(nic, envelope), KOVA_STATUS_SUCCESS);
        // The header in the envelope has to give the length of the answer, 3 bytes here, and not
        // that of the buffer. The text begins at byte 16, right behind the header.
        EXPECT_EQ(+envelope->header.response.response_length, 3U);
        EXPECT_EQ(std::string(envelope.bytes().begin() + 16, envelope.bytes().begin() + 19), "NIC");

        // The first query has left its answer in the envelope. A fresh one keeps the second case
        // from starting with old response fields.
        envelope = Payload<Record>(size);
        // This detail code has a result of its own, so a caller can tell an unsupported
        // personality from other failures.
        answer_next_with(sim::failed(FW_DETAIL_UNKNOWN_PERSONALITY), {});
        EXPECT_EQ(query(nic, envelope), KOVA_STATUS_PERSONALITY_NOT_SUPPORTED);
    };
    check(ioctl_get_available_personalities, available_personalities_size);
    check(ioctl_get_configured_personality, configured_personality_size);
}

} // namespace
