// The kernel log.
#pragma once

#include "vmk/types.h"

#include <stdarg.h>

using vmk_LogComponent = struct vmk_LogComponentRecord*;

enum vmk_LogUrgency : uint32_t { VMK_LOG_URGENCY_NORMAL, VMK_LOG_URGENCY_WARNING, VMK_LOG_URGENCY_ALERT };

struct vmk_LogProperties {
    vmk_Name name;
    vmk_ModuleID module;
    vmk_HeapID heap;
    int32_t defaultLevel;
};

VMK_API vmk_Status vmk_LogRegister(const vmk_LogProperties* properties, vmk_LogComponent* component);
VMK_API void vmk_LogUnregister(vmk_LogComponent component);
VMK_API const char* vmk_LogGetName(vmk_LogComponent component);
VMK_API int32_t vmk_LogGetCurrentLogLevel(vmk_LogComponent component);
VMK_API void vmk_LogSetCurrentLogLevel(vmk_LogComponent component, int32_t level);

// Show a message whose level is not above the component's current one.
VMK_API void vmk_LogLevel(vmk_LogUrgency urgency, vmk_LogComponent component, int32_t level, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
VMK_API void vmk_VLogLevel(vmk_LogUrgency urgency, vmk_LogComponent component, int32_t level, const char* format,
                           va_list arguments) __attribute__((format(printf, 4, 0)));

// Always shown, and needs no component.
VMK_API void vmk_LogNoLevel(vmk_LogUrgency urgency, const char* format, ...) __attribute__((format(printf, 2, 3)));

VMK_API void vmk_LogBacktraceMessage();

// Stops the system.
VMK_API __attribute__((noreturn)) void vmk_Panic(const char* message);
