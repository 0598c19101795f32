// The commands that read, write and erase flash regions and objects.
#pragma once

#include "kova-backend/ioctlinterface/command.h"
#include "wire/flash.h"

inline constexpr Command<FLASHROM_PARAMS> ioctl_erase_ROM{op::common::write_flash, Path::caller};
inline constexpr SizedCommand<READ_OBJECT_PARAMS> ioctl_common_read_object_version1{op::common::read_object,
                                                                                    Path::caller, version_1};
inline constexpr SizedCommand<WRITE_OBJECT_PARAMS> ioctl_common_write_object_version1{op::common::write_object,
                                                                                      Path::caller, version_1};
inline constexpr SizedCommand<KORRIN_IOCTL_COMMON_READ_OBJECT_PARAMS_V1> ioctl_common_read_object_v1{
    op::common::read_object, Path::caller, version_1};
inline constexpr SizedCommand<KORRIN_IOCTL_COMMON_WRITE_OBJECT_PARAMS_V1> ioctl_common_write_object_v1{
    op::common::write_object, Path::caller, version_1};

// What is to be written to one region.
struct FlashRegionImage {
    uint32_t op_type;
    uint32_t offset;
    std::span<const uint8_t> data;
};

// These two return the firmware's status as it is, not mapped, or the transport's result when nothing was delivered.
//
// The first reads four bytes into `data_buffer`, and leaves the record untouched on any failure. The second sends an
// image in chunks, of which the last commits it; in the offset mode each chunk names its own place in the flash.
KOVA_status_t ioctl_get_flash_component_details(const Address& to, FLASHROM_PARAMS& record);
KOVA_status_t ioctl_upgrade_flash(const Address& to, const FlashRegionImage& image, bool offset_supported);

// Reads `data_buffer_size` bytes.
inline KOVA_status_t ioctl_get_flash_dump(const Address& to, Payload<FLASHROM_PARAMS>& dump)
{
    return dump ? send_with_data({op::common::read_flash, Path::nic}, to, dump, dump->data_buffer_size)
                : KOVA_STATUS_FAILURE;
}
