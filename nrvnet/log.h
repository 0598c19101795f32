// The driver's log lines: errors, which always show, traces behind the debug mask, and throttled lines for the
// packet paths. The macros add the prefix and the line end, and evaluate no argument of a line that is not shown.
#pragma once

#include "vmk/vmkapi.h"

#include <atomic>
#include <cstdint>

// Bits of the `debugMask` module parameter and of each function's copy of it.
enum nrvnet_debugBit : uint32_t {
    NRVNET_DBG_DRIVER = 0x1,
    NRVNET_DBG_UPLINK = 0x2,
    NRVNET_DBG_QUEUE = 0x4,
    NRVNET_DBG_MCC = 0x10,
    NRVNET_DBG_TX = 0x20,
    NRVNET_DBG_RX = 0x40,
    NRVNET_DBG_MGMT = 0x80,
    NRVNET_DBG_WORKER = 0x100,
    NRVNET_DBG_SRIOV = 0x200,
    NRVNET_DBG_VXLAN = 0x1000,
};

extern vmk_LogComponent nrvnetDriverLog;
extern uint32_t debugMask;

// Whether the n-th occurrence of a repeated message is printed: the first ones all are, later ones ever more rarely.
constexpr bool nrvnet_throttleAdmits(uint32_t n)
{
    if (n < 100)
        return true;
    if (n < 12800)
        return n % 128 == 0;
    if (n < 1024000)
        return n % 1024 == 0;
    return (n & 0xEFFFF) == 0;
}

#define NRVNET_LOG(urgency, level, format, ...)                                                                        \
    vmk_LogLevel(urgency, nrvnetDriverLog, level, "%s: %s:%d: " format "\n", vmk_LogGetName(nrvnetDriverLog),          \
                 __func__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

#define NRVNET_LOG_IF(condition, level, ...)                                                                           \
    do {                                                                                                               \
        if (condition) [[unlikely]]                                                                                    \
            NRVNET_LOG(VMK_LOG_URGENCY_NORMAL, level, __VA_ARGS__);                                                    \
    } while (false)

// Lines that name no device. Their traces follow the module parameter.
#define NRVNET_MODULE_ERR(...)                                                                                         \
    NRVNET_LOG(VMK_LOG_URGENCY_ALERT, vmk_LogGetCurrentLogLevel(nrvnetDriverLog), __VA_ARGS__)
#define NRVNET_MODULE_WARN(...)                                                                                        \
    NRVNET_LOG(VMK_LOG_URGENCY_WARNING, vmk_LogGetCurrentLogLevel(nrvnetDriverLog), __VA_ARGS__)
#define NRVNET_MODULE_TRACE(bit, level, ...) NRVNET_LOG_IF(::debugMask&(bit), level, __VA_ARGS__)

// Lines about one function. Their traces follow the function's own mask.
#define NRVNET_ERR(adapter, format, ...) NRVNET_MODULE_ERR("[%s] " format, (adapter).name() __VA_OPT__(, ) __VA_ARGS__)
#define NRVNET_TRACE(adapter, bit, level, format, ...)                                                                 \
    NRVNET_LOG_IF((adapter).debugMask&(bit), level, "[%s] " format, (adapter).name() __VA_OPT__(, ) __VA_ARGS__)

// A line that may come with every packet. Each place that uses it counts for itself.
#define NRVNET_THROTTLED(format, ...)                                                                                  \
    do {                                                                                                               \
        static constinit std::atomic<uint32_t> occurrences;                                                            \
        if (const uint32_t occurrence = ++occurrences; nrvnet_throttleAdmits(occurrence))                              \
            vmk_LogLevel(VMK_LOG_URGENCY_NORMAL, nrvnetDriverLog, 0,                                                   \
                         "This message has repeated %d times: " format "\n", occurrence __VA_OPT__(, ) __VA_ARGS__);   \
    } while (false)

// The format and the arguments of a MAC address.
#define NRVNET_MAC_FORMAT "%02x:%02x:%02x:%02x:%02x:%02x"
#define NRVNET_MAC_BYTES(mac) (mac)[0], (mac)[1], (mac)[2], (mac)[3], (mac)[4], (mac)[5]
