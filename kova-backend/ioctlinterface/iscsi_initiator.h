// The commands for the iSCSI initiator's name and statistics.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/iscsi_initiator.h"

inline constexpr Command<ISCSI_HBA_NAME_PARAMS> ioctl_save_initiator_name_params_v1{op::iscsi_initiator::set_name,
                                                                                    Path::iscsi, version_1};
inline constexpr Command<ISCSI_HBA_NAME_PARAMS> ioctl_save_initiator_name_params{op::iscsi_initiator::set_name,
                                                                                 Path::iscsi};
inline constexpr Command<ISCSI_HBA_NAME_PARAMS> ioctl_fetch_initiator_name_params_v1{op::iscsi_initiator::get_name,
                                                                                     Path::iscsi, version_1};
inline constexpr Command<ISCSI_HBA_NAME_PARAMS> ioctl_fetch_initiator_name_params{op::iscsi_initiator::get_name,
                                                                                  Path::iscsi};
inline constexpr Command<GET_ISCSI_NODE_ATTRIB_PARAMS> ioctl_get_node_params{op::iscsi_common::get_node_attributes,
                                                                             Path::iscsi};
inline constexpr Command<MIB_INTR_LOGIN_STATISTICS> ioctl_get_login_params{op::iscsi_initiator::get_login_statistics,
                                                                           Path::iscsi};
inline constexpr Command<MIB_INITIATOR_INSTANCE_STATISTICS> ioctl_get_intr_inst_params{
    op::iscsi_initiator::get_instance_statistics, Path::iscsi};
inline constexpr Command<MGMT_PCIE_INFO> ioctl_get_pcie_info{op::iscsi_initiator::get_pcie_info, Path::iscsi};
