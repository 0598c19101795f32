// The firmware's commands by name, and the statuses that it answers them with.
#pragma once

#include "wire/command_header.h"

#include <cstdint>

// A number means something only within its subsystem, so the two travel together.
struct Opcode {
    Subsystem subsystem;
    uint8_t number;

    constexpr bool operator==(const Opcode&) const = default;
};

constexpr Opcode opcode_of(const IOCTL_REQUEST_HEADER& header)
{
    return {header.subsystem, header.opcode};
}

namespace op::common {
inline constexpr Opcode query_mac{Subsystem::common, 1};
inline constexpr Opcode set_mac{Subsystem::common, 2};
inline constexpr Opcode configure_vlan{Subsystem::common, 4};
inline constexpr Opcode query_link_status{Subsystem::common, 5};
inline constexpr Opcode read_flash{Subsystem::common, 6};
inline constexpr Opcode write_flash{Subsystem::common, 7};
inline constexpr Opcode create_cq{Subsystem::common, 12};
inline constexpr Opcode create_eq{Subsystem::common, 13};
inline constexpr Opcode set_emi_canceller{Subsystem::common, 13}; // told from create_eq by its length
inline constexpr Opcode create_mcc{Subsystem::common, 21};
inline constexpr Opcode get_qos{Subsystem::common, 27};
inline constexpr Opcode set_qos{Subsystem::common, 28};
inline constexpr Opcode read_seeprom{Subsystem::common, 30};
inline constexpr Opcode get_controller_attributes{Subsystem::common, 32};
inline constexpr Opcode configure_rx_filter{Subsystem::common, 34};
inline constexpr Opcode get_firmware_version{Subsystem::common, 35};
inline constexpr Opcode set_flow_control{Subsystem::common, 36};
inline constexpr Opcode get_flow_control{Subsystem::common, 37};
inline constexpr Opcode modify_eq_delay{Subsystem::common, 41};
inline constexpr Opcode enable_disable_domains{Subsystem::common, 43};
inline constexpr Opcode get_domain_config{Subsystem::common, 44};
inline constexpr Opcode create_interface{Subsystem::common, 50};
inline constexpr Opcode destroy_interface{Subsystem::common, 51};
inline constexpr Opcode destroy_mcc{Subsystem::common, 53};
inline constexpr Opcode destroy_cq{Subsystem::common, 54};
inline constexpr Opcode destroy_eq{Subsystem::common, 55};
inline constexpr Opcode set_link_speed{Subsystem::common, 57};
inline constexpr Opcode query_firmware_config{Subsystem::common, 58};
inline constexpr Opcode add_pmac{Subsystem::common, 59};
inline constexpr Opcode delete_pmac{Subsystem::common, 60};
inline constexpr Opcode reset_function{Subsystem::common, 61};
inline constexpr Opcode set_port_state{Subsystem::common, 62};
inline constexpr Opcode get_physical_function_config{Subsystem::common, 64};
inline constexpr Opcode get_boot_config{Subsystem::common, 66};
inline constexpr Opcode set_boot_config{Subsystem::common, 67};
inline constexpr Opcode manage_fat{Subsystem::common, 68};
inline constexpr Opcode set_beacon{Subsystem::common, 69};
inline constexpr Opcode get_beacon_state{Subsystem::common, 70};
inline constexpr Opcode get_port_state{Subsystem::common, 71};
inline constexpr Opcode read_pci_config{Subsystem::common, 72};
inline constexpr Opcode read_transceiver{Subsystem::common, 73};
inline constexpr Opcode get_oem_attributes{Subsystem::common, 76};
inline constexpr Opcode get_port_name{Subsystem::common, 77};
inline constexpr Opcode get_config_signature{Subsystem::common, 78};
inline constexpr Opcode set_config_signature{Subsystem::common, 79};
inline constexpr Opcode set_logical_link{Subsystem::common, 80};
inline constexpr Opcode get_configuration_and_resources{Subsystem::common, 81};
inline constexpr Opcode set_configuration_and_resources{Subsystem::common, 82};
inline constexpr Opcode get_pci_function_mapping{Subsystem::common, 83};
inline constexpr Opcode get_reset_needed{Subsystem::common, 84};
inline constexpr Opcode get_ncsi_config{Subsystem::common, 86};
inline constexpr Opcode set_ncsi_config{Subsystem::common, 87};
inline constexpr Opcode start_management_service{Subsystem::common, 88};
inline constexpr Opcode set_interrupt_enable{Subsystem::common, 89};
inline constexpr Opcode create_mcc_extended{Subsystem::common, 90};
inline constexpr Opcode get_vpd{Subsystem::common, 91};
inline constexpr Opcode get_ari_settings{Subsystem::common, 94};
inline constexpr Opcode set_ari_settings{Subsystem::common, 95};
inline constexpr Opcode set_function_privileges{Subsystem::common, 100};
inline constexpr Opcode get_phy_details{Subsystem::common, 102};
inline constexpr Opcode set_function_capabilities{Subsystem::common, 103};
inline constexpr Opcode get_operating_parameters{Subsystem::common, 108};
inline constexpr Opcode get_available_personalities{Subsystem::common, 113};
inline constexpr Opcode get_configured_personality{Subsystem::common, 114};
inline constexpr Opcode get_function_name{Subsystem::common, 120};
inline constexpr Opcode get_additional_attributes{Subsystem::common, 121};
inline constexpr Opcode get_capabilities{Subsystem::common, 123};
inline constexpr Opcode set_switch_type{Subsystem::common, 124};
inline constexpr Opcode get_ext_fat_capabilities{Subsystem::common, 125};
inline constexpr Opcode set_ext_fat_capabilities{Subsystem::common, 126};
inline constexpr Opcode configure_ext_fat_snapshot{Subsystem::common, 127};
inline constexpr Opcode retrieve_ext_fat_snapshot{Subsystem::common, 128};
inline constexpr Opcode read_ext_fat_string_table{Subsystem::common, 130};
inline constexpr Opcode set_tx_throttle{Subsystem::common, 132};
inline constexpr Opcode get_tx_throttle{Subsystem::common, 133};
inline constexpr Opcode get_link_speed{Subsystem::common, 134};
inline constexpr Opcode add_queue_filter{Subsystem::common, 145};
inline constexpr Opcode delete_queue_filter{Subsystem::common, 146};
inline constexpr Opcode get_mac_list{Subsystem::common, 147};
inline constexpr Opcode set_mac_list{Subsystem::common, 148};
inline constexpr Opcode get_switch_config{Subsystem::common, 152};
inline constexpr Opcode set_switch_config{Subsystem::common, 153};
inline constexpr Opcode get_function_config{Subsystem::common, 160};
inline constexpr Opcode get_profile_capacities{Subsystem::common, 161};
inline constexpr Opcode get_profile_config{Subsystem::common, 164};
inline constexpr Opcode set_profile_config{Subsystem::common, 165};
inline constexpr Opcode get_profile_list{Subsystem::common, 166};
inline constexpr Opcode get_active_profile{Subsystem::common, 167};
inline constexpr Opcode set_active_profile{Subsystem::common, 168};
inline constexpr Opcode set_factory_profile_config{Subsystem::common, 169};
inline constexpr Opcode get_function_privileges{Subsystem::common, 170};
inline constexpr Opcode read_object{Subsystem::common, 171};
inline constexpr Opcode write_object{Subsystem::common, 172};
inline constexpr Opcode delete_object{Subsystem::common, 174};
inline constexpr Opcode set_features{Subsystem::common, 191};
inline constexpr Opcode manage_interface_filters{Subsystem::common, 193};
inline constexpr Opcode enable_virtual_function{Subsystem::common, 196};
inline constexpr Opcode get_link_reconfig{Subsystem::common, 201};
inline constexpr Opcode set_link_reconfig{Subsystem::common, 202};
inline constexpr Opcode manage_flow_control{Subsystem::common, 205};
inline constexpr Opcode migrate_pmac{Subsystem::common, 206};
} // namespace op::common

namespace op::iscsi_common {
inline constexpr Opcode ping{Subsystem::iscsi_common, 6};
inline constexpr Opcode get_nic_config{Subsystem::iscsi_common, 7};
inline constexpr Opcode get_arp_table{Subsystem::iscsi_common, 8};
inline constexpr Opcode edit_arp_table{Subsystem::iscsi_common, 9};
inline constexpr Opcode get_route_table{Subsystem::iscsi_common, 10};
inline constexpr Opcode edit_route_table{Subsystem::iscsi_common, 11};
inline constexpr Opcode set_vlan{Subsystem::iscsi_common, 14};
inline constexpr Opcode configure_stateless_address{Subsystem::iscsi_common, 17};
inline constexpr Opcode release_stateless_address{Subsystem::iscsi_common, 18};
inline constexpr Opcode modify_ip_address{Subsystem::iscsi_common, 21};
inline constexpr Opcode get_default_gateway{Subsystem::iscsi_common, 22};
inline constexpr Opcode set_default_gateway{Subsystem::iscsi_common, 23};
inline constexpr Opcode get_all_interface_ids{Subsystem::iscsi_common, 24};
inline constexpr Opcode get_interface_info{Subsystem::iscsi_common, 25};
inline constexpr Opcode get_discovery_parameters{Subsystem::iscsi_common, 28};
inline constexpr Opcode set_discovery_parameters{Subsystem::iscsi_common, 29};
inline constexpr Opcode get_node_attributes{Subsystem::iscsi_common, 30};
inline constexpr Opcode clear_event_log{Subsystem::iscsi_common, 62};
inline constexpr Opcode read_event_log{Subsystem::iscsi_common, 63};
} // namespace op::iscsi_common

namespace op::nic {
inline constexpr Opcode configure_rss{Subsystem::nic, 1};
inline constexpr Opcode get_statistics{Subsystem::nic, 4};
inline constexpr Opcode create_tx_queue{Subsystem::nic, 7};
inline constexpr Opcode create_rx_queue{Subsystem::nic, 8};
inline constexpr Opcode destroy_tx_queue{Subsystem::nic, 9};
inline constexpr Opcode destroy_rx_queue{Subsystem::nic, 10};
inline constexpr Opcode configure_wake_on_lan{Subsystem::nic, 12};
inline constexpr Opcode get_port_statistics{Subsystem::nic, 18};
} // namespace op::nic

namespace op::iscsi_initiator {
inline constexpr Opcode get_name{Subsystem::iscsi_initiator, 6};
inline constexpr Opcode set_name{Subsystem::iscsi_initiator, 7};
inline constexpr Opcode get_session{Subsystem::iscsi_initiator, 14};
inline constexpr Opcode get_session_config{Subsystem::iscsi_initiator, 16};
inline constexpr Opcode set_session_config{Subsystem::iscsi_initiator, 17};
inline constexpr Opcode login{Subsystem::iscsi_initiator, 23};
inline constexpr Opcode logout{Subsystem::iscsi_initiator, 24};
inline constexpr Opcode query_persistent_login{Subsystem::iscsi_initiator, 25};
inline constexpr Opcode add_persistent_login{Subsystem::iscsi_initiator, 27};
inline constexpr Opcode delete_persistent_login{Subsystem::iscsi_initiator, 28};
inline constexpr Opcode get_all_session_ids{Subsystem::iscsi_initiator, 29};
inline constexpr Opcode get_all_target_ids{Subsystem::iscsi_initiator, 30};
inline constexpr Opcode report_target{Subsystem::iscsi_initiator, 32};
inline constexpr Opcode send_targets{Subsystem::iscsi_initiator, 33};
inline constexpr Opcode retrieve_parsed_targets{Subsystem::iscsi_initiator, 34};
inline constexpr Opcode get_instance_statistics{Subsystem::iscsi_initiator, 46};
inline constexpr Opcode get_login_statistics{Subsystem::iscsi_initiator, 47};
inline constexpr Opcode get_session_attributes{Subsystem::iscsi_initiator, 48};
inline constexpr Opcode get_boot_target{Subsystem::iscsi_initiator, 52};
inline constexpr Opcode set_boot_target{Subsystem::iscsi_initiator, 53};
inline constexpr Opcode get_boot_lun{Subsystem::iscsi_initiator, 54};
inline constexpr Opcode set_boot_lun{Subsystem::iscsi_initiator, 55};
inline constexpr Opcode get_bios_config{Subsystem::iscsi_initiator, 57};
inline constexpr Opcode set_bios_config{Subsystem::iscsi_initiator, 58};
inline constexpr Opcode scsi_pass_through{Subsystem::iscsi_initiator, 59};
inline constexpr Opcode get_all_persistent_logins{Subsystem::iscsi_initiator, 60};
inline constexpr Opcode get_pcie_info{Subsystem::iscsi_initiator, 62};
} // namespace op::iscsi_initiator

namespace op::low_level {
inline constexpr Opcode host_ddr_dma{Subsystem::low_level, 17};
inline constexpr Opcode loopback_test{Subsystem::low_level, 18};
inline constexpr Opcode set_loopback_mode{Subsystem::low_level, 19};
inline constexpr Opcode get_loopback_mode{Subsystem::low_level, 20};
inline constexpr Opcode get_coredump_properties{Subsystem::low_level, 21};
inline constexpr Opcode get_coredump_component_properties{Subsystem::low_level, 22};
inline constexpr Opcode get_coredump_segment_properties{Subsystem::low_level, 23};
inline constexpr Opcode get_coredump_segment{Subsystem::low_level, 24};
} // namespace op::low_level

namespace op::lldp {
inline constexpr Opcode get_config{Subsystem::lldp, 1};
inline constexpr Opcode set_config{Subsystem::lldp, 2};
inline constexpr Opcode get_statistics{Subsystem::lldp, 3};
} // namespace op::lldp

namespace op::dcbx {
inline constexpr Opcode get_config{Subsystem::dcbx, 1};
inline constexpr Opcode set_config{Subsystem::dcbx, 2};
inline constexpr Opcode get_mib_info{Subsystem::dcbx, 3};
inline constexpr Opcode get_mode{Subsystem::dcbx, 4};
inline constexpr Opcode set_mode{Subsystem::dcbx, 5};
} // namespace op::dcbx

namespace op::phy_diagnostics {
inline constexpr Opcode get_statistics{Subsystem::phy_diagnostics, 8};
inline constexpr Opcode run_self_test{Subsystem::phy_diagnostics, 9};
inline constexpr Opcode set_nvp{Subsystem::phy_diagnostics, 10};
inline constexpr Opcode run_tdr{Subsystem::phy_diagnostics, 11};
inline constexpr Opcode get_nvp{Subsystem::phy_diagnostics, 12};
} // namespace op::phy_diagnostics

namespace op::vendor_data {
inline constexpr Opcode manage_ffv{Subsystem::vendor_data, 2};
inline constexpr Opcode read_fru_eeprom{Subsystem::vendor_data, 3};
} // namespace op::vendor_data

namespace op::oem {
inline constexpr Opcode exec_config{Subsystem::oem, 4};
} // namespace op::oem

// The `status` of a response header and of a completion.
enum FirmwareStatus : uint8_t {
    FW_STATUS_SUCCESS = 0,
    FW_STATUS_FAILED = 1,
    FW_STATUS_ILLEGAL_REQUEST = 2,
    FW_STATUS_ILLEGAL_FIELD = 3,
    FW_STATUS_INSUFFICIENT_BUFFER = 4,
    FW_STATUS_UNAUTHORIZED = 5,
    FW_STATUS_TOO_MANY_TARGETS = 20,
    FW_STATUS_IMAGE_REJECTED = 23,
    FW_STATUS_RESET_PENDING = 30,
    FW_STATUS_INVALID_SESSION = 31,
    FW_STATUS_REBOOT_REQUIRED = 44,
    FW_STATUS_NO_IP_CONFIGURATION = 46,
    FW_STATUS_IO_PENDING = 49,
    FW_STATUS_NOT_SUPPORTED = 66,
    FW_STATUS_INVALID_LENGTH = 68,
};

// The `additional_status` that says why a command failed.
enum AdditionalStatus : uint16_t {
    FW_DETAIL_NONE = 0,
    FW_DETAIL_SESSIONS_ACTIVE = 16,
    FW_DETAIL_SESSION_ALREADY_OPEN = 17,
    FW_DETAIL_SESSION_CLOSED = 18,
    FW_DETAIL_HOST_UNREACHABLE = 19,
    FW_DETAIL_TCP_CONNECT_FAILED = 21,
    FW_DETAIL_INSUFFICIENT_RESOURCES = 22,
    FW_DETAIL_LINK_DOWN = 23,
    FW_DETAIL_DHCP_FAILED = 24,
    FW_DETAIL_INVALID_OPCODE = 30,
    FW_DETAIL_INITIATOR_ERROR = 43,
    FW_DETAIL_AUTHENTICATION_FAILED = 44,
    FW_DETAIL_AUTHORIZATION_FAILED = 45,
    FW_DETAIL_TARGET_NOT_FOUND = 46,
    FW_DETAIL_SERVICE_UNAVAILABLE = 56,
    FW_DETAIL_SECRETS_EQUAL = 58,
    FW_DETAIL_INVALID_SECRET_LENGTH = 59,
    FW_DETAIL_INVALID_REQUEST = 75,
    FW_DETAIL_FLASH_CRC_MISMATCH = 77,
    FW_DETAIL_UNKNOWN_PERSONALITY = 79,
    FW_DETAIL_PERSONALITY_NOT_SUPPORTED = 81,
    FW_DETAIL_LOOPBACK_NOT_SUPPORTED = 83,
    FW_DETAIL_ALREADY_IN_LOOPBACK = 84,
    FW_DETAIL_LOOPBACK_NOT_SET = 85,
    FW_DETAIL_SIGNATURE_INVALID = 86,
    FW_DETAIL_SIGNATURE_MISSING = 87,
    FW_DETAIL_INSUFFICIENT_PRIVILEGE = 96,
    FW_DETAIL_NO_TRANSCEIVER = 99,
    FW_DETAIL_DIGEST_REJECTED = 100,
    FW_DETAIL_BEACON_ALREADY_ACTIVE = 103,
    FW_DETAIL_QMX_ENABLED = 104,
    FW_DETAIL_UNSUPPORTED_VERSION = 105,
    FW_DETAIL_INCOMPATIBLE_IMAGE = 162,
};
