// The commands that say how an adapter presents its PCI functions.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/functions.h"

inline constexpr Command<IOCTL_COMMON_GET_PHYSICAL_FUNCTION_CONFIG_PARAMS> ioctl_get_vnic_function_stats{
    op::common::get_physical_function_config, Path::caller};
inline constexpr Command<IOCTL_COMMON_GET_FUNCTION_NAME_INFO_PARAMS> ioctl_get_vnic_function_name{
    op::common::get_function_name, Path::caller};
inline constexpr Command<GET_QOS_PARAMS> ioctl_qos_get{op::common::get_qos, Path::caller};
inline constexpr Command<SET_QOS_PARAMS> ioctl_qos_set{op::common::set_qos, Path::caller};
inline constexpr Command<GET_HSW_CONFIG_PARAMS> ioctl_get_hsw_config{op::common::get_switch_config, Path::nic};
inline constexpr Command<SET_HSW_CONFIG_PARAMS> ioctl_set_hsw_config{op::common::set_switch_config, Path::nic};
inline constexpr Command<IOCTL_COMMON_GET_CAPABILITY_PARAMS> ioctl_get_capabilities{op::common::get_capabilities,
                                                                                    Path::chip};
inline constexpr Command<IOCTL_COMMON_SET_SWITCH_TYPE_PARAMS> ioctl_set_switch_type{op::common::set_switch_type,
                                                                                    Path::chip};
inline constexpr Command<GET_ARI_SETTINGS_PARAMS> ioctl_get_ari_settings{op::common::get_ari_settings, Path::caller};
inline constexpr Command<SET_ARI_SETTINGS> ioctl_set_ari_settings{op::common::set_ari_settings, Path::caller};
inline constexpr Command<GET_DOMAIN_CONFIG_PARAMS> ioctl_get_domain{op::common::get_domain_config, Path::iscsi};
inline constexpr Command<ENABLE_DISABLE_DOMAINS_PARAMS> ioctl_enable_disable_domains{op::common::enable_disable_domains,
                                                                                     Path::iscsi};

// The sizes of the envelopes for the two personality queries.
inline constexpr size_t available_personalities_size = sizeof(IOCTL_HEADER) + 512;
inline constexpr size_t configured_personality_size = sizeof(IOCTL_HEADER) + 8;

// Each takes a whole, cleared envelope, and leaves the response header and the text in it.
KOVA_status_t ioctl_get_available_personalities(const Address& to,
                                                Payload<IOCTL_COMMON_GET_AVAILABLE_PERSONALITIES>& envelope);
KOVA_status_t ioctl_get_configured_personality(const Address& to,
                                               Payload<IOCTL_COMMON_GET_CONFIGURED_PERSONALITY>& envelope);
