// The commands for booting through the adapter.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/boot.h"

inline constexpr Command<IOCTL_COMMON_GET_BOOT_CONFIG_PARAMS> ioctl_get_boot_config{op::common::get_boot_config,
                                                                                    Path::caller};
inline constexpr Command<IOCTL_COMMON_SET_BOOT_CONFIG_PARAMS> ioctl_set_boot_config{op::common::set_boot_config,
                                                                                    Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_PCI_FUNCTION_MAPPING_PARAMS> ioctl_get_pci_func_mapping{
    op::common::get_pci_function_mapping, Path::caller};
inline constexpr Command<BIOS_PARAMS> ioctl_get_bios_cfg{op::iscsi_initiator::get_bios_config, Path::iscsi};
inline constexpr Command<BIOS_PARAMS> ioctl_set_bios_cfg{op::iscsi_initiator::set_bios_config, Path::iscsi};
inline constexpr Command<GET_BOOT_TARGET_OUT> ioctl_get_boot_target_params{op::iscsi_initiator::get_boot_target,
                                                                           Path::iscsi};
inline constexpr Command<SET_BOOT_TARGET_IN> ioctl_set_boot_target_params{op::iscsi_initiator::set_boot_target,
                                                                          Path::iscsi};
inline constexpr Command<GET_BOOT_LUN> ioctl_get_boot_lun{op::iscsi_initiator::get_boot_lun, Path::iscsi};
inline constexpr Command<SET_BOOT_LUN_IN> ioctl_set_boot_lun{op::iscsi_initiator::set_boot_lun, Path::iscsi};
