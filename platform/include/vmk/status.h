// The results of platform calls, in the kernel and in user space.
#pragma once

#include <stdint.h>

// A plain integer, because drivers pass their own codes and negated statuses through the same results.
using vmk_Status = int32_t;

inline constexpr vmk_Status VMK_OK = 0;
inline constexpr vmk_Status VMK_FAILURE = 0x0bad0001;
inline constexpr vmk_Status VMK_NOT_FOUND = 0x0bad0003;
inline constexpr vmk_Status VMK_BUSY = 0x0bad0004;
inline constexpr vmk_Status VMK_EXISTS = 0x0bad0005;
inline constexpr vmk_Status VMK_LIMIT_EXCEEDED = 0x0bad0006;
inline constexpr vmk_Status VMK_BAD_PARAM = 0x0bad0007;
inline constexpr vmk_Status VMK_IO_ERROR = 0x0bad000a;
inline constexpr vmk_Status VMK_NO_MEMORY = 0x0bad0014;
inline constexpr vmk_Status VMK_NO_RESOURCES = 0x0bad0015;
inline constexpr vmk_Status VMK_NOT_SUPPORTED = 0x0bad0020;
inline constexpr vmk_Status VMK_TIMEOUT = 0x0bad0021;
inline constexpr vmk_Status VMK_IS_DISABLED = 0x0bad0030;
inline constexpr vmk_Status VMK_ABORTED = 0x0bad0032;
inline constexpr vmk_Status VMK_TRUNCATED = 0x0bad0057;
inline constexpr vmk_Status VMK_NOT_PERMITTED = 0x0bad005b;
inline constexpr vmk_Status VMK_DEATH_PENDING = 0x0bad0069;
inline constexpr vmk_Status VMK_INVALID_ADDRESS = 0x0bad00fc;
