// The commands of a physical port, and those for MAC addresses.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/mac.h"
#include "wire/ports.h"

inline constexpr Command<LINK_STATUS_QUERY_PARAMS> ioctl_get_NIC_link_params{op::common::query_link_status,
                                                                             Path::caller};
inline constexpr Command<LINK_STATUS_QUERY_PARAMS_V1> ioctl_get_link_status_v1{op::common::query_link_status,
                                                                               Path::caller, version_1};
inline constexpr Command<GET_LINK_SPEED_PARAMS> ioctl_get_link_speed{op::common::get_link_speed, Path::caller};
inline constexpr Command<SET_LINK_SPEED_PARAMS_V1> ioctl_set_port_speed{op::common::set_link_speed, Path::caller,
                                                                        version_1};
inline constexpr Command<GET_PHY_DETAILS_PARAMS> ioctl_get_phy_details{op::common::get_phy_details, Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_PORT_STATUS_PARAMS> ioctl_get_port_state{op::common::get_port_state,
                                                                                   Path::caller};
inline constexpr Command<IOCTL_COMMON_ENABLE_DISABLE_PORT_PARAMS> ioctl_set_port_state{op::common::set_port_state,
                                                                                       Path::caller};
inline constexpr Command<KORRIN_IOCTL_COMMON_GET_PORT_STATUS_PARAMS> ioctl_korrin_get_port_state{
    op::common::get_port_state, Path::caller, version_1};
inline constexpr Command<KORRIN_IOCTL_COMMON_SET_PORT_STATUS_PARAMS> ioctl_korrin_set_port_state{
    op::common::set_port_state, Path::caller, version_1};
inline constexpr Command<IOCTL_COMMON_GET_PORT_NAME_PARAMS> ioctl_get_port_name{op::common::get_port_name,
                                                                                Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_PORT_NAME_PARAMS_V1> ioctl_get_port_name_v1{op::common::get_port_name,
                                                                                      Path::caller, version_1};
inline constexpr Command<IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS> ioctl_read_trans_recv{
    op::common::read_transceiver, Path::caller};
inline constexpr Command<KOVA_IOCTL_COMMON_READ_TRANSRECEIVER_DATA_PARAMS> ioctl_korrin_read_trans_recv{
    op::common::read_transceiver, Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_BEACON_STATE_PARAMS> ioctl_get_beacon_state{op::common::get_beacon_state,
                                                                                      Path::caller};
inline constexpr Command<IOCTL_COMMON_ENABLE_DISABLE_BEACON_PARAMS> ioctl_set_beacon_state{op::common::set_beacon,
                                                                                           Path::caller};
inline constexpr Command<GET_TX_THROTTLE_PARAMS> ioctl_get_tx_throttel{op::common::get_tx_throttle, Path::caller};
inline constexpr Command<SET_TX_THROTTLE_PARAMS> ioctl_set_tx_throttel{op::common::set_tx_throttle, Path::caller};
inline constexpr SizedCommand<GET_RECONFIG_LINK_INFO_PARAMS> ioctl_get_link_reconfig{op::common::get_link_reconfig,
                                                                                     Path::chip};
inline constexpr Command<SET_RECONFIG_LINK_ID_PARAMS> ioctl_set_link_reconfig{op::common::set_link_reconfig,
                                                                              Path::chip};

inline constexpr SizedCommand<NTWK_MAC_QUERY_PARAMS> ioctl_get_mac{op::common::query_mac, Path::caller};
inline constexpr Command<NTWK_MAC_QUERY_PARAMS> ioctl_get_mac_query{op::common::query_mac, Path::caller};
inline constexpr Command<NTWK_MAC_SET_PARAMS> ioctl_set_mac{op::common::set_mac, Path::nic};
inline constexpr Command<NTWK_GET_MAC_LIST_PARAMS> ioctl_get_mac_list{op::common::get_mac_list, Path::caller};
inline constexpr Command<OEM_EXEC_CFG_CMD_PARAMS> ioctl_get_oem_exec_cfg{op::oem::exec_config, Path::nic};
inline constexpr Command<OEM_EXEC_CFG_CMD_PARAMS> ioctl_set_oem_exec_cfg{op::oem::exec_config, Path::nic};

// The MAC list of any function of the adapter, by its plain number. The header counts functions from 1.
inline KOVA_status_t ioctl_get_macaddress_list(const Address& to, NTWK_GET_MAC_LIST_PARAMS& record, int pf_num)
{
    return ioctl_get_mac_list.route.send(to, &record, sizeof record, static_cast<int8_t>(pf_num + 1));
}

// These two records start with a header of their own, which is neither sent nor changed.
inline KOVA_status_t ioctl_common_get_flow_control(const Address& to, IOCTL_COMMON_GET_FLOW_CONTROL& record)
{
    return Route{op::common::get_flow_control, Path::caller}.send(to, &record.response, sizeof record.response);
}

inline KOVA_status_t ioctl_mgmt_flow_control(const Address& to, IOCTL_COMMON_MANAGE_FLOW_CONTROL& record)
{
    return Route{op::common::manage_flow_control, Path::nic}.send(to, &record.request, sizeof record.request);
}
