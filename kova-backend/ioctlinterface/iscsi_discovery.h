// The commands that find targets.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/iscsi_discovery.h"

inline constexpr Command<DISCOVERY_PARAMS> ioctl_set_discoveryparams{op::iscsi_common::set_discovery_parameters,
                                                                     Path::iscsi};
inline constexpr Command<DISCOVERY_PARAMS> ioctl_get_discoveryparams{op::iscsi_common::get_discovery_parameters,
                                                                     Path::iscsi};
inline constexpr SizedCommand<ISCSI_SEND_TARGETS_PARAMS> ioctl_sendtargets{op::iscsi_initiator::send_targets,
                                                                           Path::iscsi};
inline constexpr SizedCommand<ISCSI_RETRIEVE_PARSED_TARGET_INFO_PARAMS> ioctl_sendtargets_info{
    op::iscsi_initiator::retrieve_parsed_targets, Path::iscsi};
inline constexpr SizedCommand<GET_ALL_DISCOVERED_TARGET_ID_PARAMS> ioctl_get_all_tgt_id{
    op::iscsi_initiator::get_all_target_ids, Path::iscsi};
inline constexpr SizedCommand<REPORT_A_TARGET_PARAMS> ioctl_get_a_target{op::iscsi_initiator::report_target,
                                                                         Path::iscsi};

inline constexpr Probe ioctl_get_sendtargetsresponsesize{ioctl_sendtargets};
inline constexpr Probe ioctl_get_all_tgt_id_buffer_size{ioctl_get_all_tgt_id};
inline constexpr Probe ioctl_get_a_target_size{ioctl_get_a_target};
