// Time, in the milliseconds in which the driver counts it.
#pragma once

#include "vmk/vmkapi.h"

#include <cstdint>

inline constexpr uint64_t NRVNET_MS_PER_MINUTE = 60 * VMK_MSEC_PER_SEC;

// VMK_OK when the whole time has passed.
inline vmk_Status nrvnet_sleepMs(uint32_t milliseconds)
{
    return vmk_WorldSleep(milliseconds * VMK_USEC_PER_MSEC);
}
