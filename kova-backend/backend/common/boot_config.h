// The configuration of a function's boot code, through whichever driver serves the function.
#pragma once

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/boot.h"

inline constexpr Reason cannot_get_boot_status{KOVA_STATUS_GET_BOOT_CONFIG,
                                               "Unable to obtain boot status. Application internal error occurred. "
                                               "Please check kova2d.log file for more information."};
inline constexpr Reason cannot_set_boot_status{KOVA_STATUS_SET_BOOT_CONFIG,
                                               "Cannot set boot status. Application internal error occurred. Please "
                                               "check kova2d.log file for more information."};

// Both set the last status when they fail.
inline std::optional<MGMT_BOOT_CONFIG> read_boot_config(node* n)
{
    IOCTL_COMMON_GET_BOOT_CONFIG_PARAMS config{};
    if (or_fail(ioctl_get_boot_config(function_address(n), config), cannot_get_boot_status) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return config.response;
}

inline KOVA_status_t write_boot_config(node* n, const MGMT_BOOT_CONFIG& wanted)
{
    IOCTL_COMMON_SET_BOOT_CONFIG_PARAMS config{wanted};
    return or_fail(ioctl_set_boot_config(function_address(n), config), cannot_set_boot_status);
}
