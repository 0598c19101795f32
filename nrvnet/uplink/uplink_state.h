// What each function keeps for its uplink.
#pragma once

#include "nrvnet/owned.h"
#include "nrvnet/shared.h"
#include "vmk/vmkapi.h"
#include "wire/nic_filters.h"

#include <array>
#include <atomic>
#include <span>

inline constexpr unsigned NRVNET_MAX_UPLINK_QUEUES = 64; // a receive and a transmit queue for each queue set
inline constexpr unsigned NRVNET_MAX_SUPPORTED_MODES = 16;
inline constexpr unsigned NRVNET_MAX_PMACS = 128;

// A MAC that the firmware filters on, for the NIC, the RoCE driver or both.
struct nrvnet_pmacEntry {
    uint8_t nicRefs;
    uint8_t roceRefs;
    std::array<uint8_t, VMK_ETH_ADDR_LENGTH> mac;
    uint32_t queue; // 0 is the default interface, which is also the VXLAN tunnel's

    bool inUse() const { return nicRefs != 0 || roceRefs != 0; }
};

struct nrvnet_uplinkState {
    std::atomic<vmk_Uplink> handle; // null unless associated
    vmk_UplinkRegData regData{};

    // What the platform reads without a lock. It changes through a nrvnet_publication.
    nrvnet_spinlock writerLock;
    vmk_UplinkSharedData sharedData{};
    vmk_UplinkSharedQueueInfo queueInfo{};
    vmk_UplinkSharedQueueData queueData[NRVNET_MAX_UPLINK_QUEUES]{};
    vmk_UplinkSupportedMode supportedModes[NRVNET_MAX_SUPPORTED_MODES]{};

    nrvnet_relaxed<uint32_t> configuredMtu; // 0 until the uplink data is first made
    nrvnet_relaxed<vmk_UplinkCableType> cableType;
    nrvnet_relaxed<vmk_UplinkTransceiverType> transceiverType;
    nrvnet_relaxed<vmk_LinkSpeed> singleModeSpeed; // not 0: the only mode, as the last link event gave it
    bool ioWanted = false; // the platform has started I/O and not stopped it, whatever has failed since
    bool unsupportedInterfaceLogged = false;
    std::array<uint8_t, rss_max_key_size> rssKey{}; // as the platform last gave it

    // Indexed by the firmware's id, under `pmac_lock`.
    std::array<nrvnet_pmacEntry, NRVNET_MAX_PMACS> pmacTable{};

    // Senders on all queues count here.
    alignas(VMK_CACHE_LINE_SIZE) std::atomic<uint32_t> count_invalid_txq_mapping;
    std::atomic<uint32_t> tso_gr_than_64k, tso_drop_gr_than_64k;

    // A queue's id value is its place in `queueData`.
    std::span<vmk_UplinkSharedQueueData> queues() { return {queueData, queueInfo.maxRxQs + queueInfo.maxTxQs}; }
    std::span<vmk_UplinkSharedQueueData> rxQueues() { return {queueData, queueInfo.maxRxQs}; }
    std::span<vmk_UplinkSharedQueueData> txQueues() { return {queueData + queueInfo.maxRxQs, queueInfo.maxTxQs}; }
};

// What the platform hands back to each of the uplink's operations.
inline nrvnet_adapter& nrvnet_adapterOf(void* driverData)
{
    return *static_cast<nrvnet_adapter*>(driverData);
}
