// The commands that tell what an adapter is, and its adapter-wide settings.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/controller.h"
#include "wire/ncsi.h"
#include "wire/vpd.h"

inline constexpr Command<MGMT_CONTROLLER_ATTRIBUTES> ioctl_fetch_controller_attribs{
    op::common::get_controller_attributes, Path::caller};
inline constexpr Command<GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS> ioctl_get_cnt_additional_attribs{
    op::common::get_additional_attributes, Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS> ioctl_get_oem_params{op::common::get_oem_attributes,
                                                                                      Path::chip};
inline constexpr Command<TW_FW_CFG> ioctl_get_fw_config{op::common::query_firmware_config, Path::caller};
inline constexpr Command<GET_RESET_NEEDED_PARAMS> ioctl_get_reset_needed{op::common::get_reset_needed, Path::chip};
inline constexpr Command<IOCTL_COMMON_READ_PCI_CONFIG_SPACE_PARAMS> ioctl_read_pci_conf{op::common::read_pci_config,
                                                                                        Path::caller};
inline constexpr Command<SET_FEATURES_PARAMS> ioctl_set_features{op::common::set_features, Path::chip};
inline constexpr PlainCommand<0> ioctl_start_management_service{op::common::start_management_service, Path::caller};

inline constexpr SizedCommand<COMMON_GET_VPD_DATA_PARAMS> ioctl_get_vpd_data{op::common::get_vpd, Path::caller};
inline constexpr SizedCommand<KORRIN_COMMON_GET_VPD_DATA_PARAMS_V1> ioctl_get_korrin_vpd_data{op::common::get_vpd,
                                                                                              Path::caller, version_1};
inline constexpr SizedCommand<READ_FRU_EEPROM_PARAMS> ioctl_read_fruvpd_data{op::vendor_data::read_fru_eeprom,
                                                                             Path::caller};
inline constexpr Command<MANAGE_FFV_PARAMS> ioctl_ffv_params{op::vendor_data::manage_ffv, Path::chip};

inline constexpr Command<IOCTL_COMMON_GET_NCSI_CONFIGURATION_PARAMS> ioctl_get_ncsi_attributes{
    op::common::get_ncsi_config, Path::chip};
inline constexpr Command<IOCTL_COMMON_SET_NCSI_DYNAMIC_CONFIGURATION_PARAMS> ioctl_set_ncsi_attributes{
    op::common::set_ncsi_config, Path::chip};

// The signature guards the iSCSI configuration. An adapter with only NIC functions has none, and both succeed unsent.
inline KOVA_status_t ioctl_get_config_sign(const Address& to, IOCTL_COMMON_GET_CONFIG_SIGNATURE_PARAMS& record)
{
    if (get_the_protocol(to.adapter) == Driver::nic)
        return KOVA_STATUS_SUCCESS;
    return Route{op::common::get_config_signature, Path::iscsi}.send(to, &record, sizeof record);
}

inline KOVA_status_t ioctl_set_config_sign(const Address& to, IOCTL_COMMON_SET_CONFIG_SIGNATURE_PARAMS& record)
{
    if (get_the_protocol(to.adapter) == Driver::nic)
        return KOVA_STATUS_SUCCESS;
    return Route{op::common::set_config_signature, Path::chip}.send(to, &record, sizeof record);
}
