// The tables of operations that go with an uplink's capabilities. Each names the capability that it serves.
//
// Every operation takes the uplink's driver data first.
#pragma once

#include "vmk/uplink.h"

// Declares, for each optional ability of an uplink, a table of function pointers that a driver
// fills in, and the plain records that those functions exchange. The capability is a static
// member, so it takes no room in the table, and a template can read it from the table's type
// alone. Results come back through pointer arguments, because the return value carries the status.
// The network dump table has an order of calls: panicInfoGet supplies the pointer that panicTx and
// panicPoll receive, so it has to be called before them.
struct vmk_UplinkPrivStatsOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_PRIV_STATS;
    // A caller needs this length to size the buffer for privStatsGet, which takes the length by
    // value and so has no way to ask for more.
    vmk_Status (*privStatsLengthGet)(void* driverData, size_t* length);
    vmk_Status (*privStatsGet)(void* driverData, char* buffer, size_t length);
};

struct vmk_UplinkLinkStatusOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_LINK_STATUS_SET;
    vmk_Status (*linkStatusSet)(void* driverData, const vmk_LinkStatus* link);
};

struct vmk_UplinkCoalesceParamsOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_COALESCE_PARAMS;
    vmk_Status (*getParams)(void* driverData, vmk_UplinkCoalesceParams* params);
    // Names no queue, so it concerns the uplink as a whole. For a single queue there is
    // queueSetCoalesceParams in vmk_UplinkQueueOps.
    vmk_Status (*setParams)(void* driverData, const vmk_UplinkCoalesceParams* params);
};

inline constexpr uint32_t VMK_UPLINK_WAKE_ON_MAGIC = 0x20;

struct vmk_UplinkWolState {
    uint32_t supported;
    uint32_t enabled;
    uint8_t password[16];
};
// Two words and the password make 4 + 4 + 16 = 24 bytes with no padding. A field added to the
// record breaks the build here.
static_assert(sizeof(vmk_UplinkWolState) == 24);

struct vmk_UplinkWOLOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_WAKE_ON_LAN;
    vmk_Status (*getWOLState)(void* driverData, vmk_UplinkWolState* state);
    vmk_Status (*setWOLState)(void* driverData, const vmk_UplinkWolState* state);
};

struct vmk_UplinkPanicInfo {
    void* clientData; // what the two other operations get in place of the driver data
};

// Used when the host has panicked: no interrupt or netpoll runs.
struct vmk_UplinkNetDumpOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_NETWORK_DUMP;
    vmk_Status (*panicTx)(void* clientData, vmk_PktList* packets);
    vmk_Status (*panicPoll)(void* clientData, vmk_PktList* received);
    vmk_Status (*panicInfoGet)(void* driverData, vmk_UplinkPanicInfo* info);
};

struct vmk_UplinkEncapOffloadOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_ENCAP_OFFLOAD;
    vmk_Status (*vxlanPortUpdate)(void* driverData, uint16_t portNBO);
};

struct vmk_UplinkEEPROMOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_EEPROM;
    vmk_Status (*eepromLenGet)(void* driverData, uint32_t* length);
    // The range is `length` bytes from `offset`. Both have 32 bits, so their sum can wrap:
    // 0xFFFFFFF0 + 0x20 gives 0x10. Comparing `length` with the size less `offset`, once `offset`
    // is known to be within the size, avoids that.
    vmk_Status (*eepromDump)(void* driverData, void* buffer, uint32_t length, uint32_t offset);
    vmk_Status (*eepromSet)(void* driverData, const void* buffer, uint32_t length, uint32_t offset);
};

struct vmk_UplinkPauseParams {
    uint8_t autoNegotiate;
    uint8_t rxPauseEnabled;
    uint8_t txPauseEnabled;
};

struct vmk_UplinkPauseParamsOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_PAUSE_PARAMS;
    vmk_Status (*pauseParamsGet)(void* driverData, vmk_UplinkPauseParams* params);
    // Takes all three settings at once, so a caller that wants to change one must first read the
    // others with pauseParamsGet.
    vmk_Status (*pauseParamsSet)(void* driverData, const vmk_UplinkPauseParams* params);
};

// Each type is a bit, so that the same word can hold a set of them.
using vmk_UplinkCableType = uint32_t;
// No bit is set, so this value also stands for the empty set and cannot be tested for with `&`.
inline constexpr vmk_UplinkCableType VMK_UPLINK_CABLE_TYPE_UNKNOWN = 0;
inline constexpr vmk_UplinkCableType VMK_UPLINK_CABLE_TYPE_TWISTED_PAIR = 1;
inline constexpr vmk_UplinkCableType VMK_UPLINK_CABLE_TYPE_FIBRE = 8;
inline constexpr vmk_UplinkCableType VMK_UPLINK_CABLE_TYPE_DIRECT_ATTACH = 32;

struct vmk_UplinkCableTypeOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_CABLE_TYPE;
    vmk_Status (*getCableType)(void* driverData, vmk_UplinkCableType* type);
    // The answer is a set: twisted pair and fibre together are 1 | 8 = 9. A single type has the
    // same alias, so the compiler does not tell the two apart.
    vmk_Status (*getSupportedCableTypes)(void* driverData, vmk_UplinkCableType* types);
    vmk_Status (*setCableType)(void* driverData, vmk_UplinkCableType type);
};

struct vmk_UplinkPhyAddressOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_PHY_ADDRESS;
    vmk_Status (*getPhyAddress)(void* driverData, uint8_t* address);
    vmk_Status (*setPhyAddress)(void* driverData, uint8_t address);
};

// The fixed underlying type makes this four bytes wide with every compiler, which the pointer
// given to getTransceiverType relies on.
enum vmk_UplinkTransceiverType : uint32_t {
    VMK_UPLINK_TRANSCEIVER_TYPE_UNKNOWN = 0,
    VMK_UPLINK_TRANSCEIVER_TYPE_INTERNAL = 1,
    VMK_UPLINK_TRANSCEIVER_TYPE_EXTERNAL = 2,
};

struct vmk_UplinkTransceiverTypeOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_TRANSCEIVER_TYPE;
    vmk_Status (*getTransceiverType)(void* driverData, vmk_UplinkTransceiverType* type);
    vmk_Status (*setTransceiverType)(void* driverData, vmk_UplinkTransceiverType type);
};

struct vmk_UplinkMessageLevelOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_MESSAGE_LEVEL;
    vmk_Status (*getMessageLevel)(void* driverData, uint32_t* level);
    vmk_Status (*setMessageLevel)(void* driverData, uint32_t level);
};

// The four limits come first and the four values follow in the same order, so each value lies 16
// bytes after its limit.
struct vmk_UplinkRingParams {
    uint32_t rxMaxPending;
    uint32_t rxMiniMaxPending;
    uint32_t rxJumboMaxPending;
    uint32_t txMaxPending;
    uint32_t rxPending;
    uint32_t rxMiniPending;
    uint32_t rxJumboPending;
    uint32_t txPending;
};

struct vmk_UplinkRingParamsOps {
    static constexpr vmk_UplinkCap capability = VMK_UPLINK_CAP_RING_PARAMS;
    vmk_Status (*ringParamsGet)(void* driverData, vmk_UplinkRingParams* params);
    // The record is const, so a driver cannot report an adjusted size through it. A caller learns
    // what took effect from ringParamsGet.
    vmk_Status (*ringParamsSet)(void* driverData, const vmk_UplinkRingParams* params);
};
