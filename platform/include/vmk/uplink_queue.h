// The queues of an uplink: their shared records, and the NetQueue and RSS operations.
//
// Every operation takes the uplink's driver data first.
#pragma once

#include "vmk/netpoll.h"

// Describes the queues of an uplink by shared records and packed IDs, and declares the calls that
// go both ways between platform and driver. An ID holds the queue's type in its upper half and a
// value in its lower half, so either can be had without a lookup. vmk_UplinkSharedQueueInfo leads
// to the array of records with each queue's state, features and filter counts. The platform
// reaches the driver through the tables of operations, while the driver reports with
// vmk_UplinkQueueStart and vmk_UplinkQueueStop whether a transmit queue takes packets. The RSS
// operations are a table of their own, registered by feature.
enum vmk_UplinkQueueType : uint32_t {
    VMK_UPLINK_QUEUE_TYPE_INVALID = 0,
    VMK_UPLINK_QUEUE_TYPE_RX = 1,
    VMK_UPLINK_QUEUE_TYPE_TX = 2,
};

enum vmk_UplinkQueueState : uint32_t { VMK_UPLINK_QUEUE_STATE_STOPPED = 0, VMK_UPLINK_QUEUE_STATE_STARTED = 1 };

// The flags are separate bits, so a default queue that is in use has 0x3.
inline constexpr uint32_t VMK_UPLINK_QUEUE_FLAG_IN_USE = 0x1;
inline constexpr uint32_t VMK_UPLINK_QUEUE_FLAG_DEFAULT = 0x2;

// One bit for each feature, so that a word such as activeFeatures can hold several: PAIR with RSS
// is 0x06.
inline constexpr uint32_t VMK_UPLINK_QUEUE_FEAT_PAIR = 0x02;
inline constexpr uint32_t VMK_UPLINK_QUEUE_FEAT_RSS = 0x04;
inline constexpr uint32_t VMK_UPLINK_QUEUE_FEAT_RSS_DYN = 0x20;
inline constexpr uint32_t VMK_UPLINK_QUEUE_FEAT_DYNAMIC = 0x80;

enum vmk_UplinkQueueFilterClass : uint32_t {
    VMK_UPLINK_QUEUE_FILTER_CLASS_MAC_ONLY = 0x1,
    VMK_UPLINK_QUEUE_FILTER_CLASS_VXLAN = 0x8,
};

inline constexpr unsigned VMK_UPLINK_QUEUE_ID_TYPE_SHIFT = 16;

// The receive queue with value 3 becomes 1 << 16 | 3 = 0x10003. A 16-bit value cannot spill into
// the type, and since both real types are above 0, no valid queue has the ID 0.
constexpr vmk_UplinkQueueID vmk_UplinkQueueMkQueueID(vmk_UplinkQueueType type, uint16_t value)
{
    return type << VMK_UPLINK_QUEUE_ID_TYPE_SHIFT | value;
}

// Nothing is checked: the ID 0 gives the invalid type, and 0x50000 gives 5, which has no name in
// the enum.
constexpr vmk_UplinkQueueType vmk_UplinkQueueIDType(vmk_UplinkQueueID queue)
{
    return static_cast<vmk_UplinkQueueType>(queue >> VMK_UPLINK_QUEUE_ID_TYPE_SHIFT);
}

// The cast drops the type, so 0x10003 and 0x20003 both give 3. The value alone does not tell a
// receive queue from a transmit queue.
constexpr uint32_t vmk_UplinkQueueIDVal(vmk_UplinkQueueID queue)
{
    return static_cast<uint16_t>(queue);
}

struct vmk_UplinkCoalesceParams {
    uint32_t rxUsecs;
    uint32_t rxMaxFrames;
    uint32_t txUsecs;
    uint32_t txMaxFrames;
    bool useAdaptiveRx;
    bool useAdaptiveTx;
    uint32_t rateSampleInterval;
    uint32_t reserved[10];
};
// Four words, two bools with two bytes of padding, one word and ten reserved ones: 16 + 4 + 4 + 40
// = 64. The padding need not be equal in equal records, so memcmp is no way to compare them.
static_assert(sizeof(vmk_UplinkCoalesceParams) == 64);

struct vmk_UplinkStats {
    uint64_t rxPkts;
    uint64_t txPkts;
    uint64_t rxBytes;
    uint64_t txBytes;
    uint64_t rxErrors;
    uint64_t txErrors;
    uint64_t rxDrops;
    uint64_t txDrops;
    uint64_t rxMulticastPkts;
    uint64_t rxBroadcastPkts;
    uint64_t reserved0[3];
    uint64_t rxLengthErrors;
    uint64_t reserved1;
    uint64_t rxCRCErrors;
    uint64_t rxFrameAlignErrors;
    uint64_t rxFifoErrors;
    uint64_t reserved2[6];
};
// Ten counters and three reserved words put rxLengthErrors at 13 * 8 = 104. The reserved fields
// hold the later counters in place, so a new counter has to take over a reserved word and not push
// the others along.
static_assert(sizeof(vmk_UplinkStats) == 192 && offsetof(vmk_UplinkStats, rxLengthErrors) == 104 &&
              offsetof(vmk_UplinkStats, rxFifoErrors) == 136);

struct vmk_UplinkSharedQueueData {
    uint32_t flags;
    vmk_UplinkQueueType type;
    vmk_UplinkQueueID qid;
    vmk_UplinkQueueState state;
    uint32_t supportedFeatures;
    uint32_t activeFeatures;
    uint32_t maxFilters;
    uint32_t activeFilters;
    vmk_NetPoll poll; // receive queues only
    vmk_DMAEngine dmaEngine;
    vmk_UplinkCoalesceParams coalesceParams;
};

struct vmk_UplinkSharedQueueInfo {
    uint32_t supportedQueueTypes;
    uint32_t supportedRxQueueFilterClasses;
    vmk_UplinkQueueID defaultRxQueueID;
    vmk_UplinkQueueID defaultTxQueueID;
    uint32_t maxRxQs;
    uint32_t maxTxQs;
    uint32_t activeRxQs;
    uint32_t activeTxQs;
    // The array's length is not stored with the pointer and has to come from the queue counts
    // above.
    vmk_UplinkSharedQueueData* queueData; // the receive queues, then the transmit queues
};

enum vmk_UplinkQueueAttrType : uint32_t { VMK_UPLINK_QUEUE_ATTR_PRIORITY = 0, VMK_UPLINK_QUEUE_ATTR_FEAT = 1 };

struct vmk_UplinkQueueAttr {
    vmk_UplinkQueueAttrType type;
    uint32_t priority;
    uint32_t features;
};

struct vmk_UplinkQueueMACFilterInfo {
    vmk_EthAddress mac;
};

struct vmk_UplinkQueueVXLANFilterInfo {
    vmk_EthAddress innerMAC;
    vmk_EthAddress outerMAC;
    uint32_t vxlanID;
};

// filterClass tells which member of the union is valid and must be looked at first. Both members
// begin with an address, so a VXLAN filter read as a MAC filter would pass off its inner address
// as the one to match.
struct vmk_UplinkQueueFilter {
    vmk_UplinkQueueFilterClass filterClass;
    union {
        vmk_UplinkQueueMACFilterInfo macFilterInfo;
        vmk_UplinkQueueVXLANFilterInfo vxlanFilterInfo;
    };
};

using vmk_UplinkQueueFilterID = uint32_t;

// Registered with VMK_UPLINK_CAP_MULTI_QUEUE.
struct vmk_UplinkQueueOps {
    vmk_Status (*queueAlloc)(void* driverData, vmk_UplinkQueueType type, vmk_UplinkQueueID* queue,
                             vmk_NetPoll* netPoll);
    // `attrs` points to `numAttrs` entries. They carry wishes, such as features, for which
    // queueAlloc has no argument.
    vmk_Status (*queueAllocWithAttr)(void* driverData, vmk_UplinkQueueType type, uint16_t numAttrs,
                                     const vmk_UplinkQueueAttr* attrs, vmk_UplinkQueueID* queue, vmk_NetPoll* netPoll);
    // Keeps a slot in the table. Without it queueFree and all later pointers would move up by one,
    // and a driver built with the other layout would have the wrong functions called.
    void (*reserved0)();
    vmk_Status (*queueFree)(void* driverData, vmk_UplinkQueueID queue);
    vmk_Status (*queueQuiesce)(void* driverData, vmk_UplinkQueueID queue);
    vmk_Status (*queueStart)(void* driverData, vmk_UplinkQueueID queue);
    // The filter ID that comes back is needed later for queueRemoveFilter. The paired queue is
    // given as a plain uint32_t, the type that vmk_UplinkQueueIDVal returns, and not as a
    // vmk_UplinkQueueID.
    vmk_Status (*queueApplyFilter)(void* driverData, vmk_UplinkQueueID queue, const vmk_UplinkQueueFilter* filter,
                                   vmk_UplinkQueueFilterID* filterID, uint32_t* pairedQueueIDVal);
    vmk_Status (*queueRemoveFilter)(void* driverData, vmk_UplinkQueueID queue, vmk_UplinkQueueFilterID filterID);
    vmk_Status (*queueGetStats)(void* driverData, vmk_UplinkQueueID queue, vmk_UplinkStats* stats);
    vmk_Status (*queueToggleFeature)(void* driverData, vmk_UplinkQueueID queue, uint32_t feature, bool on);
    vmk_Status (*queueSetPriority)(void* driverData, vmk_UplinkQueueID queue, uint32_t priority);
    vmk_Status (*queueSetCoalesceParams)(void* driverData, vmk_UplinkQueueID queue,
                                         const vmk_UplinkCoalesceParams* params);
    void (*reserved1)();
};

struct vmk_UplinkQueueRSSParams {
    uint16_t numRSSPools;
    uint16_t numRSSQueuesPerPool;
    uint16_t rssHashKeySize;
    uint16_t rssIndTableSize;
};

inline constexpr size_t VMK_UPLINK_RSS_MAX_BYTES = 256;

// keySize can hold numbers up to 65535 but the array ends at 256, so the size has to be checked
// before it bounds a copy.
struct vmk_UplinkQueueRSSHashKey {
    uint16_t keySize;
    uint8_t key[VMK_UPLINK_RSS_MAX_BYTES];
};

struct vmk_UplinkQueueRSSIndTable {
    uint16_t tableSize;
    // One byte for each entry, so an entry can tell at most 256 queues apart.
    uint8_t table[VMK_UPLINK_RSS_MAX_BYTES];
};

// Registered with the queue feature VMK_UPLINK_QUEUE_FEAT_RSS_DYN.
struct vmk_UplinkQueueRSSDynOps {
    vmk_Status (*queueGetRSSParams)(void* driverData, vmk_UplinkQueueRSSParams* params);
    vmk_Status (*queueInitRSSState)(void* driverData, const vmk_UplinkQueueRSSHashKey* key,
                                    const vmk_UplinkQueueRSSIndTable* table);
    // Takes no key, so the table can be replaced without giving the hash key again.
    vmk_Status (*queueUpdateRSSIndTable)(void* driverData, const vmk_UplinkQueueRSSIndTable* table);
    void (*reserved)();
};

// `ops` is untyped and `feature` alone tells what it points to, so the compiler cannot catch a
// wrong table. VMK_UPLINK_QUEUE_FEAT_RSS_DYN goes with vmk_UplinkQueueRSSDynOps.
VMK_API vmk_Status vmk_UplinkQueueRegisterFeatureOps(vmk_Uplink uplink, uint32_t feature, const void* ops);

// How many of the queues that a driver offers the platform would use.
VMK_API vmk_Status vmk_UplinkQueueGetNumQueuesSupported(uint32_t offeredTx, uint32_t offeredRx, uint32_t* supportedTx,
                                                        uint32_t* supportedRx);

// Tell the network stack that a transmit queue takes packets again, or no more. A null uplink is ignored.
VMK_API void vmk_UplinkQueueStart(vmk_Uplink uplink, vmk_UplinkQueueID queue);
VMK_API void vmk_UplinkQueueStop(vmk_Uplink uplink, vmk_UplinkQueueID queue);
