// The commands of an iSCSI function's TCP/IP stack.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/iscsi_network.h"

inline constexpr SizedCommand<NIC_CONFIG_PARAMS> ioctl_get_NIC_params{op::iscsi_common::get_nic_config, Path::iscsi};
inline constexpr SizedCommand<GET_ALL_IF_ID_PARAMS> ioctl_get_all_if_id{op::iscsi_common::get_all_interface_ids,
                                                                        Path::iscsi};
inline constexpr SizedCommand<GET_IF_INFO_PARAMS> ioctl_get_if_info_params{op::iscsi_common::get_interface_info,
                                                                           Path::iscsi};
inline constexpr SizedCommand<GET_IF_INFO_PARAMS_V1> ioctl_get_if_info_params_v1{op::iscsi_common::get_interface_info,
                                                                                 Path::iscsi, version_1};
inline constexpr SizedCommand<ISCSI_IP_ADDR_RECORD_PARAMS> ioctl_fetch_ip_entry{op::iscsi_common::modify_ip_address,
                                                                                Path::iscsi};
inline constexpr SizedCommand<ISCSI_IP_ADDR_RECORD_PARAMS> ioctl_modify_ip_entry{op::iscsi_common::modify_ip_address,
                                                                                 Path::iscsi};
inline constexpr Command<CONFIGURE_STATELESS_IP_ADDR_PARAMS_IN> ioctl_config_dhcp{
    op::iscsi_common::configure_stateless_address, Path::iscsi};
inline constexpr Command<RELEASE_STATELESS_IP_ADDR_PARAMS_IN> ioctl_release_dhcp{
    op::iscsi_common::release_stateless_address, Path::iscsi};
inline constexpr Command<VLAN_SET_PARAMS_IN> ioctl_set_vlan_params{op::iscsi_common::set_vlan, Path::iscsi};
inline constexpr Command<GET_DEFAULT_ROUTE_PARAMS> ioctl_get_default_gateway{op::iscsi_common::get_default_gateway,
                                                                             Path::iscsi};
inline constexpr Command<MODIFY_DEFAULT_ROUTE_PARAMS_IN> ioctl_set_default_gateway{
    op::iscsi_common::set_default_gateway, Path::iscsi};
inline constexpr SizedCommand<GET_ARP_TABLE_PARAMS> ioctl_Fetch_ARP_Table{op::iscsi_common::get_arp_table, Path::iscsi};
inline constexpr Command<EDIT_ARP_TABLE_PARAMS> ioctl_Save_Arp_Table{op::iscsi_common::edit_arp_table, Path::iscsi};
inline constexpr SizedCommand<GET_ROUTE_TABLE_PARAMS> ioctl_Fetch_Route_Table{op::iscsi_common::get_route_table,
                                                                              Path::iscsi};
inline constexpr Command<EDIT_ROUTE_TABLE_PARAMS> ioctl_Save_Route_Table{op::iscsi_common::edit_route_table,
                                                                         Path::iscsi};
inline constexpr Command<PING_PARAMS> ioctl_ping{op::iscsi_common::ping, Path::iscsi};
