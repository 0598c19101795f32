// Uplinks: a network driver's face toward the network stack, and the data that both share.
#pragma once

#include "vmk/lock.h"
#include "vmk/uplink_queue.h"

// The bus identifier of a logical device whose registration data is a vmk_UplinkRegData.
inline constexpr char VMK_UPLINK_DEVICE_IDENTIFIER[] = "com.vmware.uplink";

enum vmk_LinkState : uint32_t { VMK_LINK_STATE_DOWN = 0, VMK_LINK_STATE_UP = 1 };

enum vmk_LinkDuplex : uint32_t {
    VMK_LINK_DUPLEX_HALF = 1,
    VMK_LINK_DUPLEX_FULL = 2,
    VMK_LINK_DUPLEX_AUTO = UINT32_MAX,
};

// In megabits a second.
using vmk_LinkSpeed = uint32_t;
inline constexpr vmk_LinkSpeed VMK_LINK_SPEED_AUTO = 0;

enum vmk_LinkMedia : uint32_t {
    VMK_LINK_MEDIA_UNKNOWN = 0,
    VMK_LINK_MEDIA_NONE = 1,
    VMK_LINK_MEDIA_BASE_T = 2,
    VMK_LINK_MEDIA_BASE_X = 4,
    VMK_LINK_MEDIA_SFP = 5,
    VMK_LINK_MEDIA_BASE_KR = 7,
    VMK_LINK_MEDIA_BASE_LR = 8,
    VMK_LINK_MEDIA_BASE_SR = 9,
    VMK_LINK_MEDIA_BASE_KR2 = 15,
    VMK_LINK_MEDIA_BASE_KR4 = 17,
    VMK_LINK_MEDIA_BASE_KX4 = 18,
    VMK_LINK_MEDIA_BASE_CR4 = 19,
    VMK_LINK_MEDIA_BASE_SR4 = 20,
    VMK_LINK_MEDIA_BASE_LR4 = 21,
    VMK_LINK_MEDIA_OTHER = 23,
};

struct vmk_LinkStatus {
    vmk_LinkState state;
    vmk_LinkSpeed speed;
    vmk_LinkDuplex duplex;
};

struct vmk_UplinkSupportedMode {
    vmk_LinkSpeed speed;
    vmk_LinkDuplex duplex;
    vmk_LinkMedia media;
};

struct vmk_UplinkDriverInfo {
    vmk_Name driver;
    vmk_Name version;
    vmk_Name firmwareVersion;
    vmk_Name moduleInterface;
};

using vmk_UplinkState = uint32_t;
inline constexpr vmk_UplinkState VMK_UPLINK_STATE_ENABLED = 1;

// The driver owns it; the platform reads it, and the queue records behind it, without a lock.
struct vmk_UplinkSharedData {
    vmk_VersionedAtomic lock;
    uint32_t flags;
    vmk_UplinkState state;
    vmk_LinkStatus link;
    uint32_t mtu;
    vmk_EthAddress macAddr;
    vmk_EthAddress hwMacAddr;
    const vmk_UplinkSupportedMode* supportedModes;
    uint32_t numSupportedModes;
    vmk_UplinkDriverInfo driverInfo;
    vmk_UplinkSharedQueueInfo* queueInfo;
};

// The codes from 1 up to VMK_UPLINK_CAP_MAX are valid, also those without a name here. For the operations that go
// with each, see vmk/uplink_capabilities.h.
enum vmk_UplinkCap : uint32_t {
    VMK_UPLINK_CAP_SG_TX = 1,
    VMK_UPLINK_CAP_MULTI_PAGE_SG = 3,
    VMK_UPLINK_CAP_IPV4_CSO = 4,
    VMK_UPLINK_CAP_IPV6_CSO = 5,
    VMK_UPLINK_CAP_VLAN_RX_STRIP = 7,
    VMK_UPLINK_CAP_VLAN_TX_INSERT = 8,
    VMK_UPLINK_CAP_IPV4_TSO = 9,
    VMK_UPLINK_CAP_IPV6_TSO = 10,
    VMK_UPLINK_CAP_MOD_TX_HDRS = 12,
    VMK_UPLINK_CAP_PRIV_STATS = 14,
    VMK_UPLINK_CAP_LINK_STATUS_SET = 15,
    VMK_UPLINK_CAP_COALESCE_PARAMS = 17,
    VMK_UPLINK_CAP_WAKE_ON_LAN = 19,
    VMK_UPLINK_CAP_NETWORK_DUMP = 20,
    VMK_UPLINK_CAP_MULTI_QUEUE = 21,
    VMK_UPLINK_CAP_SRIOV = 24,
    VMK_UPLINK_CAP_ENCAP_OFFLOAD = 25,
    VMK_UPLINK_CAP_EEPROM = 27,
    VMK_UPLINK_CAP_PAUSE_PARAMS = 30,
    VMK_UPLINK_CAP_CABLE_TYPE = 33,
    VMK_UPLINK_CAP_PHY_ADDRESS = 34,
    VMK_UPLINK_CAP_TRANSCEIVER_TYPE = 35,
    VMK_UPLINK_CAP_MESSAGE_LEVEL = 36,
    VMK_UPLINK_CAP_RING_PARAMS = 37,
    VMK_UPLINK_CAP_MAX = 40,
};

// Transmit calls for one queue never overlap, and may not sleep. The other operations of an uplink, those of its
// capabilities and queues included, run one at a time and may sleep.
struct vmk_UplinkOps {
    // Takes the packets out of the list. Those that it leaves, with VMK_BUSY, stay the caller's.
    vmk_Status (*uplinkTx)(void* driverData, vmk_PktList* packets);
    vmk_Status (*uplinkMTUSet)(void* driverData, uint32_t mtu);
    vmk_Status (*uplinkStateSet)(void* driverData, vmk_UplinkState state);
    vmk_Status (*uplinkStatsGet)(void* driverData, vmk_UplinkStats* stats);
    vmk_Status (*uplinkAssociate)(void* driverData, vmk_Uplink uplink);
    vmk_Status (*uplinkDisassociate)(void* driverData);
    vmk_Status (*uplinkCapEnable)(void* driverData, vmk_UplinkCap capability);
    vmk_Status (*uplinkCapDisable)(void* driverData, vmk_UplinkCap capability);
    vmk_Status (*uplinkStartIO)(void* driverData);
    vmk_Status (*uplinkQuiesceIO)(void* driverData);
    vmk_Status (*uplinkReset)(void* driverData);
};

struct vmk_UplinkRegData {
    uint32_t apiRevision;
    vmk_ModuleID module;
    vmk_UplinkOps ops;
    vmk_UplinkSharedData* sharedData;
    void* driverData;
};

VMK_API vmk_Name vmk_UplinkNameGet(vmk_Uplink uplink);
// `ops` is the capability's table, or null when it has none. VMK_IS_DISABLED: the host has turned it off.
VMK_API vmk_Status vmk_UplinkCapRegister(vmk_Uplink uplink, vmk_UplinkCap capability, const void* ops);
VMK_API vmk_Status vmk_UplinkUpdateLinkState(vmk_Uplink uplink, const vmk_LinkStatus* link);
// How long a transmit queue may stay stopped before the platform resets the uplink.
VMK_API void vmk_UplinkSetWatchdogTimeout(vmk_Uplink uplink, uint32_t timeoutMS);
// The host's VXLAN UDP port in network byte order; 0 when it has none.
VMK_API uint16_t vmk_UplinkVXLANPortNBOGet();
