// The uplink's life: its registration and shared data, and its association with the platform.
#include "nrvnet/uplink/registration.h"

#include "nrvnet/datapath/netpoll.h"
#include "nrvnet/datapath/transmit.h"
#include "nrvnet/device/reset.h"
#include "nrvnet/management/keys.h"
#include "nrvnet/uplink/capabilities.h"
#include "nrvnet/uplink/io.h"
#include "nrvnet/uplink/netqueue.h"
#include "nrvnet/uplink/phy.h"
#include "nrvnet/uplink/shared_data.h"
#include "nrvnet/uplink/statistics.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t DEFAULT_MTU = 1500;
constexpr uint32_t WRITER_LOCK_RANK = 2;
constexpr uint32_t MIN_DYNAMIC_QUEUE_FILTERS = 2;

static_assert(NRVNET_MAX_UPLINK_QUEUES == 2 * NRVNET_MAX_VECTORS);

// The platform sees the plain rings as queues, and the RSS rings as one more. The others are hidden from it.
uint32_t numVisibleRings(const nrvnet_adapter& adapter)
{
    return adapter.firstRssRing() + adapter.featureFlags.has(NRVNET_FEATURE_RSS);
}

// A netpoll that an earlier call made is kept.
vmk_Status nrvnet_createUplinkNetPoll(nrvnet_adapter& adapter, vmk_ServiceAcctID service, uint32_t ring)
{
    nrvnet_netPollRecord& record = adapter.eqObjs[ring].poll;
    if (record.netPoll)
        return VMK_OK;
    record.rxo = &adapter.rxObjs[ring];
    const vmk_NetPollProperties properties{.poll = nrvnet_netPollCB,
                                           .priv = &record,
                                           .device = adapter.device,
                                           .module = nrvnetDriver.moduleId,
                                           .service = service};
    return vmk_NetPollCreate(&properties, &record.netPoll);
}

vmk_Status createNetPolls(nrvnet_adapter& adapter)
{
    vmk_ServiceAcctID service;
    if (const vmk_Status status = vmk_ServiceGetID(VMK_SERVICE_ACCT_NAME_NET, &service); status != VMK_OK)
        return status;
    for (uint32_t ring = 0; ring < adapter.numRxRings; ++ring) {
        const bool hidden = ring >= numVisibleRings(adapter);
        if (const vmk_Status status = nrvnet_createUplinkNetPoll(adapter, service, ring); status != VMK_OK)
            return hidden ? VMK_FAILURE : status;
        if (hidden)
            NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "RSSXq=%d, poll=0x%p", ring, adapter.eqObjs[ring].poll.netPoll);
    }
    return VMK_OK;
}

// Makes the record that of a free queue. Senders may be looking at it during a reset.
void resetQueue(const nrvnet_adapter& adapter, vmk_UplinkSharedQueueData& queue, vmk_UplinkQueueType type)
{
    nrvnet_writeShared(queue.flags, 0);
    nrvnet_writeShared(queue.qid, 0);
    nrvnet_writeShared(queue.state, VMK_UPLINK_QUEUE_STATE_STOPPED);
    queue.type = type;
    queue.supportedFeatures = queue.activeFeatures = 0;
    queue.maxFilters = queue.activeFilters = 0;
    queue.poll = nullptr;
    queue.dmaEngine = adapter.dmaEngine;
    queue.coalesceParams = {};
}

void fillRxQueue(nrvnet_adapter& adapter, uint32_t ring)
{
    vmk_UplinkSharedQueueData& queue = adapter.uplink.queueData[ring];
    resetQueue(adapter, queue, VMK_UPLINK_QUEUE_TYPE_RX);
    queue.poll = adapter.eqObjs[ring].poll.netPoll;

    const bool isDefault = ring == NRVNET_DEFAULT_QUEUE;
    const uint32_t share = isDefault ? 1 : adapter.numRxRings;
    queue.maxFilters = (adapter.res.uc_mac + share - 1) / share;
    if (!isDefault && !adapter.chip.isTidewell2()) {
        queue.supportedFeatures = VMK_UPLINK_QUEUE_FEAT_PAIR;
        if (dyn_netq && queue.maxFilters >= MIN_DYNAMIC_QUEUE_FILTERS)
            queue.supportedFeatures |= VMK_UPLINK_QUEUE_FEAT_DYNAMIC;
        if (nrvnet_isRssQueue(adapter, ring))
            queue.supportedFeatures |= VMK_UPLINK_QUEUE_FEAT_RSS_DYN;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "RXq=%d, poll=0x%p, flag=0x%x", ring, queue.poll, queue.flags);
}

void fillTxQueue(nrvnet_adapter& adapter, uint32_t ring)
{
    vmk_UplinkSharedQueueData& queue = adapter.uplink.txQueues()[ring];
    resetQueue(adapter, queue, VMK_UPLINK_QUEUE_TYPE_TX);
    if (ring != NRVNET_DEFAULT_QUEUE)
        queue.supportedFeatures = VMK_UPLINK_QUEUE_FEAT_PAIR;
    adapter.txObjs[ring].queue = &queue;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "txQ=%d,flag=0x%x", adapter.uplink.queueInfo.maxRxQs + ring,
                 queue.flags);
}

void fillQueueInfo(nrvnet_adapter& adapter)
{
    vmk_UplinkSharedQueueInfo& info = adapter.uplink.queueInfo;
    info.supportedQueueTypes = VMK_UPLINK_QUEUE_TYPE_RX | VMK_UPLINK_QUEUE_TYPE_TX;
    info.supportedRxQueueFilterClasses = VMK_UPLINK_QUEUE_FILTER_CLASS_MAC_ONLY;
    if (adapter.featureFlags.has(NRVNET_FEATURE_VXLAN))
        info.supportedRxQueueFilterClasses |= VMK_UPLINK_QUEUE_FILTER_CLASS_VXLAN;
    info.activeRxQs = info.activeTxQs = 0;
    info.queueData = adapter.uplink.queueData;
    nrvnet_writeShared(info.maxRxQs, numVisibleRings(adapter));
    nrvnet_writeShared(info.maxTxQs, adapter.chip.isTidewell2() ? adapter.res.max_tx_qs : info.maxRxQs);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "maxTxQs: %d maxRxQs: %d", info.maxTxQs, info.maxRxQs);

    for (uint32_t ring = 0; ring < info.maxRxQs; ++ring)
        fillRxQueue(adapter, ring);
    for (uint32_t ring = 0; ring < info.maxTxQs; ++ring)
        fillTxQueue(adapter, ring);
}

// The MAC addresses and the driver's information are filled where they become known.
void fillSharedData(nrvnet_adapter& adapter, const nrvnet_modeList& modes)
{
    nrvnet_uplinkState& uplink = adapter.uplink;
    if (uplink.configuredMtu == 0)
        uplink.configuredMtu = DEFAULT_MTU;

    const nrvnet_semaGuard filters{adapter.pmac_lock}; // their limits and counts lie in the queue records
    const nrvnet_publication publication{adapter};
    vmk_UplinkSharedData& shared = uplink.sharedData;
    shared.flags = 0;
    nrvnet_writeShared(shared.state, VMK_UPLINK_STATE_ENABLED);
    shared.link = {.state = VMK_LINK_STATE_DOWN, .speed = 0, .duplex = VMK_LINK_DUPLEX_HALF};
    nrvnet_writeShared(shared.mtu, uplink.configuredMtu);
    std::ranges::copy(modes.modes, uplink.supportedModes);
    shared.supportedModes = uplink.supportedModes;
    shared.numSupportedModes = modes.count;
    shared.queueInfo = &uplink.queueInfo;
    fillQueueInfo(adapter);
}

// Makes the function known to the management interface. Returns false when there is no memory for that.
bool enterDeviceTable(nrvnet_adapter& adapter)
{
    nrvnet_heapBlock<nrvnet_deviceNode> node = nrvnet_heapAlloc<nrvnet_deviceNode>();
    if (!node) {
        NRVNET_ERR(adapter, "vmk_HeapAlloc failed for vmkDevice node");
        return false;
    }
    *node = {.uplinkName = adapter.uplinkName, .device = adapter.device};
    const nrvnet_semaGuard guard{nrvnetDriver.deviceTableLock};
    if (const vmk_Status status = vmk_HashKeyInsert(nrvnet_vmkdevHashTbl, adapter.pciName, node.get());
        status == VMK_OK)
        node.release(); // the table's now
    else
        NRVNET_ERR(adapter, "Insertion of %s %p to nrvnet_vmkdevHashTbl failed with: 0x%x", adapter.uplinkName,
                   adapter.device, status);
    return true;
}

void leaveDeviceTable(nrvnet_adapter& adapter)
{
    const nrvnet_semaGuard guard{nrvnetDriver.deviceTableLock};
    void* node = nullptr;
    if (const vmk_Status status = vmk_HashKeyDelete(nrvnet_vmkdevHashTbl, adapter.pciName, &node); status == VMK_OK)
        nrvnet_heapFree{}(node);
    else
        NRVNET_ERR(adapter, "Failed to delete node from vmkdevice table,status 0x%x", status);
}

void registerHiddenNetPolls(nrvnet_adapter& adapter, uint32_t first, uint32_t end)
{
    for (uint32_t ring = first; ring < end; ++ring) {
        vmk_Name name;
        vmk_NameFormat(&name, "-%d", ring);
        vmk_NetPollRegisterUplink(adapter.eqObjs[ring].poll.netPoll, adapter.uplink.handle, &name);
    }
}

vmk_Status nrvnet_uplinkAssociate(void* driverData, vmk_Uplink uplink)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    adapter.uplink.handle = uplink;
    nrvnet_copyUplinkName(adapter);

    if (enterDeviceTable(adapter)) {
        nrvnet_registerKeys(adapter);
        registerHiddenNetPolls(adapter, adapter.firstDefaultRssRing(), adapter.numRxRings);
        registerHiddenNetPolls(adapter, numVisibleRings(adapter), adapter.firstDefaultRssRing());
    }
    const vmk_Status status = nrvnet_registerCapabilities(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "driverData: %p", driverData);
    return status;
}

vmk_Status nrvnet_uplinkDisassociate(void* driverData)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    leaveDeviceTable(adapter);
    if (adapter.kvMgmtHandle)
        vmk_MgmtDestroy(std::exchange(adapter.kvMgmtHandle, nullptr));

    // The worker and a reset use the handle under this lock.
    const nrvnet_semaGuard guard{adapter.reset_lock};
    adapter.uplink.handle = nullptr;
    return VMK_OK;
}

vmk_Status nrvnet_uplinkStateSet(void* driverData, vmk_UplinkState state)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "%s: driverData: %p", __func__, driverData);
    nrvnet_writeShared(adapter.uplink.sharedData.state, state);
    return VMK_OK;
}

constexpr vmk_UplinkOps nrvnetUplinkOps = {
    .uplinkTx = nrvnet_uplinkTx,
    .uplinkMTUSet = nrvnet_uplinkMTUSet,
    .uplinkStateSet = nrvnet_uplinkStateSet,
    .uplinkStatsGet = nrvnet_uplinkStatsGet,
    .uplinkAssociate = nrvnet_uplinkAssociate,
    .uplinkDisassociate = nrvnet_uplinkDisassociate,
    .uplinkCapEnable = nrvnet_uplinkCapEnable,
    .uplinkCapDisable = nrvnet_uplinkCapDisable,
    .uplinkStartIO = nrvnet_uplinkStartIO,
    .uplinkQuiesceIO = nrvnet_uplinkQuiesceIO,
    .uplinkReset = nrvnet_uplinkReset,
};

} // namespace

vmk_Status nrvnet_createUplinkData(nrvnet_adapter& adapter)
{
    nrvnet_uplinkState& uplink = adapter.uplink;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "nrvnet_CreateUplinkData Entered");
    nrvnet_updateCableType(adapter);
    const nrvnet_modeList modes = nrvnet_listSupportedModes(adapter);

    const bool firstTime = !uplink.writerLock;
    if (firstTime) {
        if (const vmk_Status status = uplink.writerLock.create(WRITER_LOCK_RANK); status != VMK_OK) {
            NRVNET_ERR(adapter, "Failed to create writer lock for shared data area");
            return status;
        }
        uplink.regData = {.apiRevision = VMKAPI_REVISION,
                          .module = nrvnetDriver.moduleId,
                          .ops = nrvnetUplinkOps,
                          .sharedData = &uplink.sharedData,
                          .driverData = &adapter};
    }
    if (const vmk_Status status = createNetPolls(adapter); status != VMK_OK) {
        if (firstTime) // after a failed reset the platform still uses them, until the detach
            nrvnet_cleanupUplinkData(adapter);
        return status;
    }

    fillSharedData(adapter, modes);
    nrvnet_allocRxQueue(adapter, 0, uplink.queueInfo.defaultRxQueueID);
    nrvnet_allocTxQueue(adapter, uplink.queueInfo.defaultTxQueueID);
    return VMK_OK;
}

void nrvnet_cleanupUplinkData(nrvnet_adapter& adapter)
{
    for (nrvnet_eqObj& eqo : adapter.eqObjs) {
        if (eqo.poll.netPoll)
            vmk_NetPollDestroy(std::exchange(eqo.poll.netPoll, nullptr));
    }
    adapter.uplink.writerLock.destroy();
}

void nrvnet_copyUplinkName(nrvnet_adapter& adapter)
{
    const vmk_Uplink uplink = adapter.uplink.handle;
    if (!uplink)
        return;
    // Every thread that logs reads the name, so it is written only when it changes.
    const vmk_Name name = vmk_UplinkNameGet(uplink);
    static_assert(sizeof name.string == sizeof adapter.uplinkName);
    if (std::strncmp(adapter.uplinkName, name.string, sizeof name.string) != 0)
        std::memcpy(adapter.uplinkName, name.string, sizeof name.string);
}
