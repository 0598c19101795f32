// The commands behind the firmware's logs.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/logs.h"

inline constexpr Command<IOCTL_COMMON_MANAGE_FAT_PARAMS> ioctl_clear_fat{op::common::manage_fat, Path::chip};
inline constexpr SizedCommand<GET_EXT_FAT_CAPABILITES_PARAMS> ioctl_get_extfat_capabilites{
    op::common::get_ext_fat_capabilities, Path::chip};
inline constexpr SizedCommand<SET_EXT_FAT_CAPABILITES_PARAMS> ioctl_set_extfat_capabilites{
    op::common::set_ext_fat_capabilities, Path::chip};
inline constexpr Command<ARM_LOG_CREATE_SNAPSHOT_PARAMS> ioctl_configure_extfat_snapshot{
    op::common::configure_ext_fat_snapshot, Path::chip};
inline constexpr SizedCommand<EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS> ioctl_retrieve_extfat_snapshot{
    op::common::retrieve_ext_fat_snapshot, Path::chip};
inline constexpr SizedCommand<EXT_FAT_READ_STRING_TABLE> ioctl_read_extfat_string_table{
    op::common::read_ext_fat_string_table, Path::chip};
inline constexpr SizedCommand<READ_EVENT_LOG_PARAMS> ioctl_get_eventlog_entries{op::iscsi_common::read_event_log,
                                                                                Path::chip};
inline constexpr PlainCommand<16> ioctl_clear_event_log{op::iscsi_common::clear_event_log, Path::chip};

inline constexpr Probe ioctl_get_eventlogbuffersize{ioctl_get_eventlog_entries};

// Sends room for `read_log_length` bytes of the log.
inline KOVA_status_t ioctl_retrieve_fat(const Address& to, Payload<IOCTL_COMMON_MANAGE_FAT_PARAMS>& log)
{
    return log ? send_with_data({op::common::manage_fat, Path::chip}, to, log, log->request.read_log_length)
               : KOVA_STATUS_FAILURE;
}
