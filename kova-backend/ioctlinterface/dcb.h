// The commands for LLDP and DCBX.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/dcb.h"

inline constexpr Command<LLDP_GET_LLDP_CFG_PARAMS> ioctl_get_lldp_params{op::lldp::get_config, Path::caller};
inline constexpr Command<LLDP_SET_LLDP_CFG_PARAMS> ioctl_set_lldp_params{op::lldp::set_config, Path::caller};
inline constexpr Command<LLDP_GET_LLDP_STATS> ioctl_get_lldp_stats{op::lldp::get_statistics, Path::caller};
inline constexpr Command<DCBX_GET_DCBX_CFG_PARAMS> ioctl_get_dcbx_cfg_params{op::dcbx::get_config, Path::caller};
inline constexpr Command<DCBX_SET_DCBX_CFG_PARAMS> ioctl_set_dcbx_cfg_params{op::dcbx::set_config, Path::caller};
inline constexpr Command<DCBX_GET_DCBX_CFG_PARAMS_V1> ioctl_get_dcbx_cfg_params_v1{op::dcbx::get_config, Path::caller,
                                                                                   version_1};
inline constexpr Command<DCBX_SET_DCBX_CFG_PARAMS_V1> ioctl_set_dcbx_cfg_params_v1{op::dcbx::set_config, Path::caller,
                                                                                   version_1};
inline constexpr Command<DCBX_GET_DCBX_MODE_PARAMS> ioctl_get_dcbx_mode{op::dcbx::get_mode, Path::caller};
inline constexpr Command<DCBX_SET_DCBX_MODE_PARAMS> ioctl_set_dcbx_mode{op::dcbx::set_mode, Path::caller};
inline constexpr Command<GET_DCBX_MIB_INFO_PARAMS> ioctl_get_dcbx_mib_params{op::dcbx::get_mib_info, Path::caller};
inline constexpr Command<KORRIN_IOCTL_GET_DCBX_MIB_INFO_PARAMS> ioctl_korrin_get_dcbx_mib_params{op::dcbx::get_mib_info,
                                                                                                 Path::caller};
inline constexpr SizedCommand<GET_OPERATING_PARAMS> ioctl_get_opg_params{op::common::get_operating_parameters,
                                                                         Path::caller};
