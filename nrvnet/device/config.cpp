// Learning what a function may use, and deciding how many queues of each kind it gets.
#include "nrvnet/device/config.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/device/interrupts.h"
#include "wire/controller.h"
#include "wire/nic_commands.h"
#include "wire/opcodes.h"
#include "wire/profiles.h"

#include <algorithm>

namespace {

constexpr uint32_t QUEUES_OFFERED_TO_KERNEL = 56;
constexpr uint32_t MIN_QUEUES_FOR_RSS = 8;

constexpr uint16_t NETQ_CEILING = 8;
constexpr uint16_t NETQ_CEILING_MULTI_CHANNEL = 4;
constexpr uint16_t NETQS_BESIDE_USER_RSS = 4;

// Tidewell's limits are not all in its profile.
constexpr uint16_t TW2_UC_MACS = 64;
constexpr uint16_t TW3_UC_MACS = 128;
constexpr uint16_t TW3_RSS_QS = 4;
constexpr uint16_t TW3_MAX_VFS = 30;
constexpr uint16_t TW_CHANNELS_PER_PORT = 4;
constexpr uint16_t TW_QUEUES = 16;
constexpr uint16_t TW_QUEUES_SHARED = 8;
constexpr uint32_t TW3_LAST_10G_PORT = 1;

// The first match counts.
constexpr struct {
    uint32_t functionModeBit;
    MultiChannelType mode;
} channelModeBits[] = {
    {function_mode_vqm1, mc_type_vqm1}, {function_mode_qsweave, mc_type_qsweave}, {function_mode_qmx, mc_type_qmx}};

bool nrvnet_isMultiChannel(const nrvnet_adapter& adapter)
{
    return adapter.mcMode > mc_type_none;
}

bool nrvnet_is1GPort(const nrvnet_adapter& adapter)
{
    return adapter.chip.isTidewell3() && adapter.physPort > TW3_LAST_10G_PORT;
}

bool nrvnet_isTw3WithVfs(const nrvnet_adapter& adapter)
{
    return adapter.chip.isTidewell3() && adapter.max_vfs != 0;
}

int nrvnet_sriovConfig(nrvnet_adapter& adapter)
{
    nrvnet_resources profile{};
    if (const int status = nrvnet_cmdGetProfileConfig(adapter, 0, nrvnet_profileView::limits, profile))
        return status;

    // A reset would read back the driver's own split, and detach is to restore the one from before.
    if (!adapter.state.has(NRVNET_STATE_REINIT))
        adapter.profileRes = profile;

    if (!adapter.featureFlags.has(NRVNET_FEATURE_SRIOV)) {
        adapter.max_vfs = 0;
        return 0;
    }
    if (adapter.max_vfs > profile.max_vfs)
        NRVNET_ERR(adapter, "Reducing VFs to %d, the most that the profile allows", profile.max_vfs);
    adapter.max_vfs = std::min<int32_t>(adapter.max_vfs, profile.max_vfs);
    return nrvnet_cmdSetSriovConfig(adapter, adapter.max_vfs, profile);
}

int nrvnet_getResourcesWithoutProfile(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "get_profile_config failed, switching to config and resources ioctl on older firmware");
    const int status = nrvnet_getConfigResources(adapter);
    if (status != 0)
        NRVNET_ERR(adapter, "get configuration_and_resources ioctl failed");

    const auto* match = std::ranges::find_if(
        channelModeBits, [&](const auto& row) { return (adapter.functionMode & row.functionModeBit) != 0; });
    adapter.mcMode = match != std::end(channelModeBits) ? match->mode : mc_type_none;
    return status;
}

int nrvnet_getTidewellResources(nrvnet_adapter& adapter)
{
    nrvnet_resources res{};
    int status = nrvnet_cmdGetProfileConfig(adapter, 0, nrvnet_profileView::limits, res);
    if (status == FW_STATUS_ILLEGAL_REQUEST)
        status = nrvnet_getResourcesWithoutProfile(adapter);

    if (adapter.chip.isTidewell3()) {
        if (nrvnet_is1GPort(adapter))
            adapter.mcMode = mc_type_none;
        if (adapter.featureFlags.has(NRVNET_FEATURE_SRIOV)) {
            res.max_vfs = TW3_MAX_VFS;
            if (adapter.max_vfs > TW3_MAX_VFS)
                NRVNET_ERR(adapter, "Reducing VFs to %d, the most that this chip allows", TW3_MAX_VFS);
            adapter.max_vfs = std::min<int32_t>(adapter.max_vfs, TW3_MAX_VFS);
        }
        res.uc_mac = TW3_UC_MACS;
        res.max_rss_qs = TW3_RSS_QS;
    } else {
        res.uc_mac = TW2_UC_MACS;
    }
    if (nrvnet_isMultiChannel(adapter))
        res.uc_mac /= TW_CHANNELS_PER_PORT;

    if (res.max_rx_qs == 0 || res.max_tx_qs == 0 || res.total_evt_qs == 0) {
        const bool shared = adapter.profileSriovOn || nrvnet_isMultiChannel(adapter);
        res.max_tx_qs = res.max_rx_qs = res.total_evt_qs = shared ? TW_QUEUES_SHARED : TW_QUEUES;
    }
    // No RoCE driver shares a Tidewell's vectors, so every event queue serves the NIC. The profile leaves this 0, and
    // the function would then get no queue at all.
    res.max_evt_qs = res.total_evt_qs;
    adapter.res = res;
    return status;
}

int nrvnet_getFunctionResources(nrvnet_adapter& adapter)
{
    nrvnet_resources res{};
    if (const int status = nrvnet_cmdGetFuncConfig(adapter, res))
        return status;

    res.max_vfs = adapter.max_vfs;
    res.max_evt_qs = res.total_evt_qs - nrvnet_getRoceVecShare(adapter, res.total_evt_qs);
    adapter.res = res;
    return 0;
}

bool nrvnet_isRssSupported(const nrvnet_adapter& adapter)
{
    if (adapter.rssQueues == 0 && adapter.defaultRssQueues == 0)
        NRVNET_ERR(adapter, "RSS/DRSS is not enabled by user.");
    else if (!msix)
        NRVNET_ERR(adapter, "RSS cannot be supported when msix is disabled.");
    else if (!(adapter.res.cap_flags & interface_rss) || adapter.res.max_rss_qs < NRVNET_DEFAULT_RSS_QS)
        NRVNET_ERR(adapter, "RSS is not supported on this interface.");
    else if (nrvnet_is1GPort(adapter))
        NRVNET_ERR(adapter, "RSS cannot be supported on 1G interface");
    else if (nrvnet_isTw3WithVfs(adapter))
        NRVNET_ERR(adapter, "RSS cannot be supported on this interface as VFs are created");
    else if (adapter.kernelQueues < MIN_QUEUES_FOR_RSS)
        NRVNET_ERR(adapter, "RSS cannot be supported as the host does not have minimum required CPUs.");
    else if (adapter.maxQueues < MIN_QUEUES_FOR_RSS)
        NRVNET_ERR(adapter, "RSS cannot be supported as sufficient Firmware resources are not available");
    else
        return true;
    return false;
}

uint16_t nrvnet_netqCeiling(const nrvnet_adapter& adapter)
{
    if (nrvnet_is1GPort(adapter) || nrvnet_isTw3WithVfs(adapter))
        return 1;
    return nrvnet_isMultiChannel(adapter) ? NETQ_CEILING_MULTI_CHANNEL : NETQ_CEILING;
}

// Sets the RSS counts to what is wanted, and returns how many NetQueue rings are to be served before them.
uint16_t nrvnet_chooseRss(nrvnet_adapter& adapter)
{
    if (!nrvnet_isRssSupported(adapter)) {
        nrvnet_setRssCounts(adapter, 0, 0);
        return nrvnet_netqCeiling(adapter);
    }

    if (adapter.res.cap_flags & interface_default_queue_rss)
        adapter.featureFlags.set(NRVNET_FEATURE_LEAD_RING_RSS);
    if (adapter.rssQueues == NRVNET_RSS_UNSET && adapter.defaultRssQueues > 0)
        adapter.drssFirst = true;
    const bool userChose = adapter.rssQueues > 0 || adapter.defaultRssQueues > 0;

    uint16_t rss = adapter.rssQueues == NRVNET_RSS_UNSET ? NRVNET_DEFAULT_RSS_QS : adapter.rssQueues;
    uint16_t drss = adapter.defaultRssQueues == NRVNET_RSS_UNSET ? NRVNET_DEFAULT_RSS_QS : adapter.defaultRssQueues;
    if (adapter.chip.isTidewell3() && rss != 0 && drss != 0) {
        if (adapter.drssFirst) {
            rss = 0;
            NRVNET_ERR(adapter, "on TW3, RSS cannot be supported along  with DRSS. Disabling RSS.!");
        } else {
            drss = 0;
            NRVNET_ERR(adapter, "on TW3, RSS cannot be supported along  with DRSS. Disabling DRSS.!");
        }
    }
    nrvnet_setRssCounts(adapter, rss, drss);
    return userChose ? NETQS_BESIDE_USER_RSS : nrvnet_netqCeiling(adapter);
}

// Returns the number of rings of all kinds. What RSS leaves over goes to the NetQueue rings.
uint16_t nrvnet_getNumQueues(nrvnet_adapter& adapter, uint16_t available, uint16_t netqsWanted)
{
    uint16_t netqs = nrvnet_getQCount(adapter, available, netqsWanted, 0, "NetQueue");
    nrvnet_grantRssQueues(adapter, available, NRVNET_MIN_RSS_QS);
    netqs = std::min<uint16_t>(netqs + available, nrvnet_netqCeiling(adapter));

    NRVNET_MODULE_TRACE(NRVNET_DBG_DRIVER, 0, "netqueues: %d, drssqs: %d rssqs: %d", netqs, adapter.defaultRssQueues,
                        adapter.rssQueues);
    return netqs + adapter.rssQueues + adapter.defaultRssQueues;
}

vmk_Status nrvnet_decideQueueCounts(nrvnet_adapter& adapter)
{
    nrvnet_resources& res = adapter.res;
    adapter.maxQueues = std::min({res.max_rx_qs, res.max_tx_qs, res.max_evt_qs});
    const uint16_t available = std::min({adapter.maxQueues, adapter.kernelQueues, NRVNET_MAX_VECTORS});

    const uint16_t total = nrvnet_getNumQueues(adapter, available, nrvnet_chooseRss(adapter));
    if (total == 0) {
        NRVNET_ERR(adapter, "Firmware specified insufficient number of queues max_tx_qs:%d max_rx_qs:%d max_evt_qs:%d",
                   res.max_tx_qs, res.max_rx_qs, res.max_evt_qs);
        return VMK_FAILURE;
    }
    res.max_evt_qs = res.max_rx_qs = total;
    res.max_tx_qs = adapter.chip.isTidewell2() ? 1 : total;
    return VMK_OK;
}

int nrvnet_getResources(nrvnet_adapter& adapter)
{
    adapter.kernelQueues = nrvnet_getMaxKernelAllowedQueues(adapter, QUEUES_OFFERED_TO_KERNEL);

    int status =
        adapter.chip.isTidewell() ? nrvnet_getTidewellResources(adapter) : nrvnet_getFunctionResources(adapter);
    if (status == 0)
        status = nrvnet_decideQueueCounts(adapter);

    const nrvnet_resources& res = adapter.res;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "max_vfs: %d uc_mac: %d max_tx_qs: %d max_rx_qs: %d(max_rss_qs: %d, max_drss_qs: %d)max_evt_qs: %d",
                 res.max_vfs, res.uc_mac, res.max_tx_qs, res.max_rx_qs, res.max_rss_qs, res.max_drss_qs,
                 res.max_evt_qs);
    return status;
}

} // namespace

uint32_t nrvnet_getMaxKernelAllowedQueues(const nrvnet_adapter& adapter, uint32_t count)
{
    uint32_t tx = 0;
    uint32_t rx = 0;
    if (vmk_UplinkQueueGetNumQueuesSupported(count, count, &tx, &rx) != VMK_OK) {
        NRVNET_ERR(adapter, "Could not determine number of queues to be exposed");
        tx = rx = 1;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_QUEUE, 2, "Max Queues Allowed Tx=%u, Rx=%u", tx, rx);
    return rx;
}

uint16_t nrvnet_getQCount(const nrvnet_adapter& adapter, uint16_t& available, uint16_t wanted, uint16_t minimum,
                          const char* name)
{
    if (wanted == 0)
        return 0;
    if (available == 0 || available < std::min(wanted, minimum)) {
        NRVNET_ERR(adapter, "%s cannot be supported as sufficient Firmware/Kernel resources are not available", name);
        return 0;
    }

    const uint16_t granted = std::min(available, wanted);
    if (granted < wanted)
        NRVNET_ERR(adapter, "Reducing %s Queues to %d due to insufficient availability of resources", name, granted);
    available -= granted;
    return granted;
}

void nrvnet_grantRssQueues(nrvnet_adapter& adapter, uint16_t& available, uint16_t minimum)
{
    // A set of one ring spreads nothing, so it takes a second from the plain rings.
    const auto grant = [&](int32_t wanted, const char* name) -> uint16_t {
        const uint16_t granted = nrvnet_getQCount(adapter, available, wanted, minimum, name);
        return granted == 1 ? NRVNET_MIN_RSS_QS : granted;
    };

    uint16_t drss = adapter.drssFirst ? grant(adapter.defaultRssQueues, "DRSS") : 0;
    const uint16_t rss = grant(adapter.rssQueues, "RSS");
    if (!adapter.drssFirst)
        drss = grant(adapter.defaultRssQueues, "DRSS");
    nrvnet_setRssCounts(adapter, rss, drss);
}

void nrvnet_setRssCounts(nrvnet_adapter& adapter, uint16_t rss, uint16_t defaultRss)
{
    adapter.rssQueues = adapter.res.max_rss_qs = rss;
    adapter.defaultRssQueues = adapter.res.max_drss_qs = defaultRss;
    adapter.featureFlags.assign(NRVNET_FEATURE_RSS, rss != 0);
    adapter.featureFlags.assign(NRVNET_FEATURE_DEFAULT_RSS, defaultRss != 0);
}

int nrvnet_getConfig(nrvnet_adapter& adapter)
{
    if (const int status = nrvnet_cmdQueryFwCfg(adapter))
        return status;
    if (const int status = nrvnet_cmdGetCntlAttributes(adapter))
        return status;
    if (const int status = nrvnet_sriovConfig(adapter); status != 0 && status != FW_STATUS_ILLEGAL_REQUEST)
        return status;
    if (const int status = nrvnet_getResources(adapter)) {
        NRVNET_ERR(adapter, "nrvnet_getResources init failed with status 0x%x", status);
        return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "1G Port Capability: %s", nrvnet_is1GPort(adapter) ? "True" : "False");

    if (!adapter.chip.isKorrin())
        nrvnet_cmdCheckFunctionCap(adapter);
    nrvnet_cmdGetAcpiWolCap(adapter);
    if (!adapter.state.has(NRVNET_STATE_REINIT))
        adapter.wolEnabled = adapter.canWakeOnLan();
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "wolCap=0x%x wol=%d", adapter.wolCap.get(), adapter.wolEnabled.get());
    return 0;
}
