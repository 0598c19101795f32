// The failures that many handlers share, and the form in which a topic lists its own.
#pragma once

#include "kova/last_status.h"

// A last status with its message: `return fail(unsupported_on_korrin);`.
struct Reason {
    KOVA_status_t code;
    const char* message;
};

inline KOVA_status_t fail(const Reason& reason)
{
    return fail(reason.code, "%s", reason.message);
}

// For a change that worked but that the client should hear about, such as one that needs a reboot.
inline KOVA_status_t succeed_with(const Reason& reason)
{
    return succeed_with(reason.code, "%s", reason.message);
}

// Passes a success on, and fails for this reason otherwise: `return or_fail(ioctl_set_qos(to, qos), cannot_set_qos);`.
inline KOVA_status_t or_fail(KOVA_status_t status, const Reason& reason)
{
    return status == KOVA_STATUS_SUCCESS ? status : fail(reason);
}

// The same, but a failure keeps the status of the step that failed.
inline KOVA_status_t with_reason(KOVA_status_t status, const Reason& reason)
{
    or_fail(status, reason);
    return status;
}

// The row for a command's status, where some statuses have a message of their own.
inline const Reason& reason_for(KOVA_status_t status, std::span<const Reason> table, const Reason& otherwise)
{
    for (const Reason& reason : table)
        if (reason.code == status)
            return reason;
    return otherwise;
}

inline constexpr Reason out_of_memory{KOVA_STATUS_INSUFFICIENT_MEMORY,
                                      "Memory allocation failed. Please check for low memory conditions."};
inline constexpr Reason insufficient_buffer{
    KOVA_STATUS_INSUFFICIENT_BUFFER, "Insufficient buffer space obtained for the operation. Application internal error "
                                     "occurred. Please check kova2d.log file for more information."};
inline constexpr Reason invalid_value{KOVA_STATUS_API_INVALID_VALUE, "Invalid value. Please use valid value."};
inline constexpr Reason invalid_instance_number{KOVA_STATUS_INVALID_INSTANCE_NUM,
                                                "Invalid instance number. Please use valid instance number."};
inline constexpr Reason reboot_immediately{KOVA_STATUS_IMMEDIATE_REBOOT_REQUIRED,
                                           "The operation completed successfully. Please reboot the machine "
                                           "immediately in order to avoid inconsistent behaviour."};
inline constexpr Reason unsupported_on_korrin{KOVA_STATUS_NOT_SUPPORTED_FOR_KORRIN,
                                              "This operation is not supported on this controller."};
inline constexpr Reason unsupported_on_adapter{
    KOVA_STATUS_OPERATION_NOT_SUPPORTED,
    "Failed to execute the command. Because operation is not supported on this adapter."};
inline constexpr Reason ipv6_not_supported{KOVA_STATUS_IPV6_NOT_SUPPORTED,
                                           "IPv6 configuration is not supported on given adapter."};

// Set for good once a NIC function turns out to be an SR-IOV virtual function.
inline bool vm_flag = false;

inline KOVA_status_t refuse_in_virtual_function()
{
    return fail(KOVA_STATUS_OPERATION_NOT_SUPPORTED_ON_VM,
                "Performed operation is not supported on a SR-IOV virtual function.");
}

// For a property. Neither changes its cached value.
inline KOVA_status_t answer_not_applicable(char* value)
{
    copy_value(value, "N/A");
    return KOVA_STATUS_SUCCESS;
}

inline KOVA_status_t refuse_in_virtual_function(char* value)
{
    answer_not_applicable(value);
    return refuse_in_virtual_function();
}
