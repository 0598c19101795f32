// The commands for profiles, and for the resources of the chips that have none.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/profiles.h"
#include "wire/resources.h"

inline constexpr SizedCommand<GET_COMMON_PROFILE_CONFIG_PARAMS> ioctl_get_common_profile_config{
    op::common::get_profile_config, Path::chip};
inline constexpr SizedCommand<SET_COMMON_PROFILE_CONFIG_PARAMS> ioctl_set_common_profile_config{
    op::common::set_profile_config, Path::chip};
inline constexpr SizedCommand<GET_PROFILE_CONFIG_PARAMS> ioctl_get_profile_config{op::common::get_profile_config,
                                                                                  Path::caller, version_1};
inline constexpr SizedCommand<SET_PROFILE_CONFIG_PARAMS> ioctl_set_profile_config{op::common::set_profile_config,
                                                                                  Path::caller, version_1};
inline constexpr SizedCommand<GET_PROFILE_LIST_PARAMS> ioctl_get_profile_list{op::common::get_profile_list, Path::chip};
inline constexpr SizedCommand<GET_PROFILE_CAPACITIES_PARAMS> ioctl_get_profile_cap{op::common::get_profile_capacities,
                                                                                   Path::chip, version_1};
inline constexpr Command<GET_ACTIVE_PROFILE_PARAMS> ioctl_get_active_profile{op::common::get_active_profile,
                                                                             Path::chip};
inline constexpr Command<SET_ACTIVE_PROFILE_PARAMS> ioctl_set_active_profile{op::common::set_active_profile,
                                                                             Path::chip};
inline constexpr Command<SET_FACTORY_PROFILE_CONFIG_PARAMS> ioctl_set_factory_profile_config{
    op::common::set_factory_profile_config, Path::caller};
inline constexpr Command<SET_FACTORY_PROFILE_CONFIG_PARAMS_V1> ioctl_set_factory_profile_config_v1{
    op::common::set_factory_profile_config, Path::caller, version_1};

inline constexpr SizedCommand<GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS> ioctl_get_tw_conf{
    op::common::get_configuration_and_resources, Path::chip};
inline constexpr SizedCommand<SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS> ioctl_set_tw_conf{
    op::common::set_configuration_and_resources, Path::chip};
inline constexpr SizedCommand<GET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1> ioctl_get_tw_conf_V1{
    op::common::get_configuration_and_resources, Path::caller, version_1};
inline constexpr SizedCommand<SET_TW_CONFIGURATION_AND_RESOURCES_PARAMS_V1> ioctl_set_tw_conf_V1{
    op::common::set_configuration_and_resources, Path::caller, version_1};
