// The device record: all that the driver keeps for one attached PCI function.
#pragma once

#include "nrvnet/chip.h"
#include "nrvnet/commands/channel_state.h"
#include "nrvnet/datapath/rings.h"
#include "nrvnet/log.h"
#include "nrvnet/owned.h"
#include "nrvnet/shared.h"
#include "nrvnet/uplink/uplink_state.h"
#include "vmk/vmkapi.h"
#include "wire/nic_commands.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

// The most interrupt vectors of a function, and so the most queue sets.
inline constexpr unsigned NRVNET_MAX_VECTORS = 32;
inline constexpr int NRVNET_MAX_VFS = 64;

// The die temperature is read with every so many statistics queries.
inline constexpr uint32_t NRVNET_DIE_TEMP_INTERVAL = 30;

// An RSS count for which the module parameter has no entry.
inline constexpr int32_t NRVNET_RSS_UNSET = -1;

// Stands in a log line for a function that has no name yet.
inline constexpr char NRVNET_UNKNOWN_NAME[] = "unknown";

using nrvnet_mac = std::array<uint8_t, 6>;

constexpr bool nrvnet_isGroupMac(const nrvnet_mac& mac)
{
    return (mac[0] & 1) != 0;
}

enum nrvnet_adapterState : uint8_t {
    NRVNET_STATE_REBUILDING = 0x02,   // a reset or an MTU change is rebuilding the queues
    NRVNET_STATE_LINK_PENDING = 0x04, // the platform has yet to hear of a link change
    NRVNET_STATE_REINIT = 0x08,       // a reset or a recovery is bringing the function up again
    NRVNET_STATE_IO_QUIESCED = 0x10,
    NRVNET_STATE_QUIESCING = 0x20, // management calls are answered busy
    NRVNET_STATE_SFP_PENDING = 0x40,
    NRVNET_STATE_KORRIN_RECOVERY = 0x80,
};

enum nrvnet_feature : uint32_t {
    NRVNET_FEATURE_SRIOV = 0x01, // on in the profile
    NRVNET_FEATURE_VXLAN = 0x02,
    NRVNET_FEATURE_DMA64 = 0x04,
    NRVNET_FEATURE_OS2BMC = 0x10,
    NRVNET_FEATURE_RSS = 0x20,
    NRVNET_FEATURE_DEFAULT_RSS = 0x40,
    NRVNET_FEATURE_LEAD_RING_RSS = 0x80, // an interface's first ring takes part in its RSS set
};

// The stages of recovery from an unrecoverable error.
enum nrvnet_ueState : uint16_t {
    NRVNET_UE_WATCHING = 1,
    NRVNET_UE_AWAIT_VERDICT,
    NRVNET_UE_SOFT_RESET,
    NRVNET_UE_AWAIT_POLL,
    NRVNET_UE_POLL_READY,
    NRVNET_UE_REINIT,
};

// A mapped BAR.
struct nrvnet_bar {
    vmk_VA va = 0; // 0 while not mapped
    size_t size = 0;
    uint8_t number = 0;

    explicit operator bool() const { return va != 0; }
    uint32_t read32(uint32_t offset) const { return vmk_MmioRead32(va + offset); }
    void write32(uint32_t offset, uint32_t value) const { vmk_MmioWrite32(va + offset, value); }
};

struct nrvnet_resources {
    uint16_t max_vfs;
    uint16_t max_tx_qs;
    uint16_t max_rx_qs;
    uint16_t max_rss_qs;
    uint16_t max_drss_qs;
    uint16_t max_cqs;
    uint16_t uc_mac;
    uint16_t max_mcc_qs;
    uint16_t max_evt_qs;   // for the NIC queues
    uint16_t total_evt_qs; // for the NIC queues and the RoCE driver together
    uint16_t max_vlans;
    uint32_t cap_flags;
    uint32_t vf_cap_flags;
    uint32_t max_ifaces;
};

enum class nrvnet_vfLinkPolicy : uint8_t { followPhysical, alwaysUp, alwaysDown };

struct nrvnet_vfCfg {
    static constexpr int32_t NO_PMAC = -1;

    nrvnet_mac mac;
    nrvnet_mac defaultMac;
    uint32_t vf_if_handle; // 0 while the VF has no interface
    int32_t pmacId;        // 0 on the chips that keep a MAC list
    bool vlanSet;
    uint16_t vlanId;
    nrvnet_vfLinkPolicy linkPolicy;
    vmk_PCIDevice pciDevice;
};

// What the firmware counts, as it was last read.
struct nrvnet_hwStats {
    std::array<nrvnet_relaxed<uint32_t>, static_cast<size_t>(NicCounter::count)> counters;
    nrvnet_relaxed<uint8_t> on_die_temperature;

    uint32_t operator[](NicCounter counter) const { return counters[static_cast<size_t>(counter)]; }
};
struct nrvnet_roceCallback;
struct nrvnet_roceDevInfo;

struct nrvnet_adapter : nrvnet_noCopy {
    // Identity.
    nrvnet_chipTraits chip{};
    vmk_Device device{};
    vmk_Device uplinkDevice{};
    vmk_PCIDevice pciDevice{};
    vmk_PCIDeviceID pciIds{};
    vmk_PCIDeviceAddr pciAddr{};
    char pciName[32]{};
    char uplinkName[32]{}; // empty until the uplink is associated
    size_t allocSize = 0;

    // Access to the device.
    nrvnet_bar csrBar, dbBar, cfgBar;
    vmk_DMAEngine dmaEngine{};

    // State that every thread reads.
    nrvnet_flags<uint8_t> state;         // nrvnet_adapterState
    nrvnet_flags<uint32_t> featureFlags; // nrvnet_feature
    nrvnet_relaxed<uint32_t> debugMask;
    std::atomic<bool> ioStarted; // senders may use the rings
    std::atomic<bool> hw_error;
    std::atomic<bool> fw_timeout;

    // What the firmware says of the function. A reset asks again.
    nrvnet_relaxed<uint32_t> physPort; // from the firmware configuration
    nrvnet_relaxed<uint32_t> portNum;  // from the controller attributes
    nrvnet_relaxed<uint32_t> pciFuncNum;
    uint32_t functionMode = 0;
    uint32_t functionCaps = 0;
    uint8_t asicGen = 0;
    uint8_t asicRev = 0;
    uint8_t mcMode = 0;
    uint8_t netqCount = 0;
    bool nativeRxCompl = false;
    bool txVlanCap = false;
    bool profileSriovOn = false;
    uint16_t allowedVfs = 0;
    char model[32]{};
    char fwVersion[32]{};

    // Limits, and the queue counts decided from them.
    nrvnet_resources res{};
    nrvnet_resources profileRes{};
    int32_t rssQueues = NRVNET_RSS_UNSET;
    int32_t defaultRssQueues = NRVNET_RSS_UNSET;
    bool drssFirst = false; // default-queue RSS is served first when there is too little for both
    uint32_t kernelQueues = 0;
    uint32_t maxQueues = 0;

    // Interrupts. The NIC's vectors come first.
    std::array<vmk_IntrCookie, NRVNET_MAX_VECTORS> intrCookies{};
    uint32_t numNicVectors = 0;
    uint32_t numRoceVectors = 0;
    bool msixEnabled = false;
    bool intrRegistered = false;

    // The locks live from attach to detach, and nest in this order; the shared data's writer lock is innermost. A
    // management call in flight never takes `reset_lock`, whose holder may be waiting for it to end.
    nrvnet_semaphore reset_lock;           // the queue sets' shape: held to change it, and to rely on it
    nrvnet_semaphore pmac_lock;            // the MAC filter table
    nrvnet_semaphore dump_lock;            // running a dump program
    nrvnet_semaphore mbox_lock;            // the mailbox
    nrvnet_spinlock mcc_lock;              // taking, filling and posting a WRB
    nrvnet_spinlock mcc_cq_lock;           // processing command completions
    nrvnet_spinlock mcc_compl_wait_lock;   // the WRB contexts
    nrvnet_spinlock mcc_compl_worker_lock; // putting the reaper and the recovery world to sleep

    // The firmware command channel.
    nrvnet_mailbox mbox;
    nrvnet_mccObj mcc;

    // The queue sets: the plain rings, then the RSS rings, then those of default-queue RSS.
    bool wasSetUp = false; // at least once, so that there is something to clear in the firmware
    uint32_t numEqs = 0;
    uint32_t numRxRings = 0;
    uint32_t numTxRings = 0;
    uint32_t rxBufSize = 0;
    uint32_t rxFragSize = 0;
    uint32_t defaultIfId = 0;
    uint32_t rxFilterFlags = 0; // Korrin: what the default interface is to receive while I/O runs
    nrvnet_eqObj eqObjs[NRVNET_MAX_VECTORS];
    nrvnet_rxObj rxObjs[NRVNET_MAX_VECTORS];
    nrvnet_txObj txObjs[NRVNET_MAX_VECTORS];
    nrvnet_aicObj aicObjs[NRVNET_MAX_VECTORS];

    // Tagging and forwarding rules, kept current by the firmware's events.
    nrvnet_relaxed<uint16_t> pvid;
    nrvnet_relaxed<uint16_t> qnq_vid;
    nrvnet_relaxed<bool> hwVlanTagging;
    nrvnet_relaxed<uint8_t> vlanPrioBitmap;
    nrvnet_relaxed<uint16_t> defaultVlanPrio;
    nrvnet_relaxed<uint16_t> os2bmcFilters;

    // The link, as the firmware last reported it and as it was last published.
    nrvnet_relaxed<bool> physLinkUp;
    nrvnet_relaxed<uint32_t> physLinkSpeed;
    nrvnet_relaxed<uint16_t> logicalLinkSpeed; // in the firmware's units; 0 for no limit
    nrvnet_relaxed<uint8_t> linkDownType;
    nrvnet_relaxed<bool> publishedLinkUp;
    nrvnet_relaxed<uint32_t> publishedLinkSpeed;
    nrvnet_relaxed<uint32_t> link_toggle;
    uint32_t linkEvents = 0; // link events applied, counted under mcc_cq_lock
    uint32_t txPause = 0;
    uint32_t rxPause = 0;

    // The PHY and its optics.
    struct {
        nrvnet_relaxed<uint16_t> phy_type, interface_type, auto_speeds_supported, fixed_speeds_supported;
    } phy{};
    nrvnet_relaxed<bool> transceiverRefresh;
    nrvnet_relaxed<uint8_t> opticsState, opticsLinkEffect;
    struct {
        nrvnet_relaxed<uint8_t> cableType;
        char vendorName[17], partNumber[17];
    } transceiver{};

    // Wake-on-LAN.
    nrvnet_relaxed<uint8_t> wolCap;
    nrvnet_relaxed<bool> wolEnabled;

    // The uplink.
    nrvnet_uplinkState uplink;
    vmk_HashTable vxlanHashTable{}; // null unless VXLAN offload is on
    nrvnet_relaxed<uint16_t> vxlanUdpPort;

    // Statistics.
    std::atomic<bool> statsPending; // whoever sets it has statsBuffer to itself
    nrvnet_dmaBuffer statsBuffer;
    nrvnet_hwStats hwStats;
    nrvnet_relaxed<uint32_t> dieTempCountdown; // statistics queries until the next reading; 0 for never
    struct {
        nrvnet_relaxed<uint64_t> rxPkts, rxBytes, rxMcastPkts, txPkts, txBytes;
    } totals;

    // Management.
    std::atomic<int64_t> mgmtRequestsInFlight;
    vmk_MgmtHandle kvMgmtHandle{};

    // Sharing with the RoCE driver, on Orvale.
    nrvnet_roceDevInfo* roceDevInfo = nullptr; // null unless its logical device was added
    std::atomic<const nrvnet_roceCallback*> roceCallback;
    uint32_t roceDbPageSize = 0;
    uint64_t roceDbAddr = 0;
    uint32_t roceDbLen = 0;

    // Virtual functions.
    int32_t max_vfs = 0; // wanted
    int32_t numVfs = 0;  // enabled
    nrvnet_heapBlock<nrvnet_vfCfg[]> vfCfg;

    // The worlds.
    vmk_WorldID workerWorld = VMK_INVALID_WORLD_ID;
    vmk_WorldID mccWorld = VMK_INVALID_WORLD_ID;
    vmk_WorldID tpeWorld = VMK_INVALID_WORLD_ID;
    bool reaperSleeps = false;
    uint8_t tpeWakeEvent = 0;

    // Error detection and recovery.
    std::atomic<bool> ueCheckEnabled;
    std::atomic<nrvnet_ueState> ue_state;
    nrvnet_relaxed<uint32_t> ue_status_lo_mask, ue_status_hi_mask;
    nrvnet_relaxed<bool> tpeRecovery, ueRecoverySupported;
    nrvnet_relaxed<uint16_t> ue2sr, ue2rp;                     // ms from the error to soft reset and ready poll
    nrvnet_relaxed<uint16_t> tpeTsDrvrLoad, tpeTsLastRecovery; // minutes
    nrvnet_relaxed<uint64_t> loadTimeMs, lastRecoveryMs;
    nrvnet_relaxed<uint32_t> recoveryCount;
    nrvnet_relaxed<uint16_t> lastRecoveredCode;
    nrvnet_relaxed<uint32_t> tx_timeouts; // resets
    uint64_t ueDetectMs = 0;
    uint32_t recoveryLogCount = 0;

    const char* name() const { return uplinkName[0] ? uplinkName : pciName[0] ? pciName : NRVNET_UNKNOWN_NAME; }

    // While the card is in error every firmware command is refused.
    bool inError() const { return hw_error || fw_timeout; }

    bool canWakeOnLan() const { return wolCap & wol_capability_magic_packet; }

    std::span<nrvnet_eqObj> eventQueues() { return {eqObjs, numEqs}; }
    std::span<nrvnet_rxObj> rxRings() { return {rxObjs, numRxRings}; }
    std::span<nrvnet_txObj> txRings() { return {txObjs, numTxRings}; }

    // Also the number of plain rings.
    uint32_t firstRssRing() const { return firstDefaultRssRing() - res.max_rss_qs; }
    uint32_t firstDefaultRssRing() const { return numRxRings - res.max_drss_qs; }
};
