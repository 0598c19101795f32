// Starting and stopping an uplink's traffic, and changing its MTU.
#include "nrvnet/uplink/io.h"

#include "nrvnet/commands/channel.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/datapath/doorbells.h"
#include "nrvnet/datapath/receive.h"
#include "nrvnet/datapath/transmit.h"
#include "nrvnet/device/interrupts.h"
#include "nrvnet/device/link.h"
#include "nrvnet/device/queues.h"
#include "nrvnet/device/reset.h"
#include "nrvnet/device/workers.h"
#include "nrvnet/management/roce.h"
#include "nrvnet/uplink/filters.h"
#include "nrvnet/uplink/registration.h"
#include "nrvnet/uplink/rss.h"
#include "nrvnet/uplink/shared_data.h"
#include "wire/opcodes.h"

namespace {

constexpr char ROCE_MODULE[] = "nrvroce";
constexpr uint32_t MIN_MTU = 64;
constexpr uint32_t MAX_MTU = 9000;
constexpr uint32_t BUFFERS_AFTER_REBUILD = 8; // the first poll posts the rest

bool hasVector(const nrvnet_adapter& adapter, uint32_t ring)
{
    return adapter.intrCookies[ring] != VMK_INVALID_INTRCOOKIE;
}

void nrvnet_disableIntrs(nrvnet_adapter& adapter)
{
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (std::exchange(rxo.intrEnabled, false) && hasVector(adapter, rxo.index))
            vmk_IntrDisable(adapter.intrCookies[rxo.index]);
    }
}

vmk_Status enableIntr(nrvnet_adapter& adapter, nrvnet_rxObj& rxo)
{
    const vmk_IntrCookie cookie = adapter.intrCookies[rxo.index];
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "*** intrCookies[%d]= 0x%lx ***", rxo.index, cookie);
    if (!hasVector(adapter, rxo.index))
        return VMK_OK;
    if (const vmk_Status status = vmk_IntrEnable(cookie); status != VMK_OK) {
        NRVNET_ERR(adapter, "Interrupt Enable failed for vect %d", rxo.index);
        return status;
    }
    rxo.intrEnabled = true;
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Enabled interrupt i=%d", rxo.index);
    return VMK_OK;
}

bool nrvnet_enableIntrs(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "nrvnet_EnableIntrs entered numQs=%d", adapter.numRxRings);
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (enableIntr(adapter, rxo) != VMK_OK) {
            nrvnet_disableIntrs(adapter);
            return false;
        }
    }
    return true;
}

void nrvnet_syncIntrs(nrvnet_adapter& adapter)
{
    for (const nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (adapter.intrRegistered && hasVector(adapter, rxo.index))
            vmk_IntrSync(adapter.intrCookies[rxo.index]);
    }
}

void stopIntrs(nrvnet_adapter& adapter)
{
    if (adapter.msixEnabled)
        nrvnet_syncIntrs(adapter);
    nrvnet_disableIntrs(adapter);
}

void setArmed(const nrvnet_adapter& adapter, const nrvnet_queueInfo& cq, bool armed)
{
    if (cq.created)
        nrvnet_cqNotify(adapter, cq.id, armed, 0);
}

// Lets a queue set's completions reach its netpoll, those that came meanwhile included.
void startQueueSet(nrvnet_adapter& adapter, uint32_t ring)
{
    const nrvnet_eqObj& eqo = adapter.eqObjs[ring];
    setArmed(adapter, adapter.txObjs[ring].cq, true);
    setArmed(adapter, adapter.rxObjs[ring].cq, true);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "nrvnet enabling netPoll");
    if (hasVector(adapter, ring))
        vmk_NetPollEnable(eqo.poll.netPoll);
    nrvnet_eqNotify(adapter, eqo.q.id, /*rearm=*/true, /*clearInterrupt=*/false, 0);
}

void stopQueueSet(nrvnet_adapter& adapter, uint32_t ring)
{
    const nrvnet_eqObj& eqo = adapter.eqObjs[ring];
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Disabling Netpoll");
    vmk_NetPollDisable(eqo.poll.netPoll);
    vmk_NetPollFlushRx(eqo.poll.netPoll);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Unarming Rx EQ and CQ");
    setArmed(adapter, adapter.rxObjs[ring].cq, false);
    nrvnet_eqNotify(adapter, eqo.q.id, /*rearm=*/false, /*clearInterrupt=*/false, 0);
}

void stopKorrinReceiving(nrvnet_adapter& adapter)
{
    nrvnet_removeKorrinIfFilters(adapter);
    nrvnet_forceRemoveRxFilter(adapter);
}

int nrvnet_vlanPromiscuousConfig(nrvnet_adapter& adapter)
{
    if (adapter.chip.isKorrin())
        adapter.rxFilterFlags |= interface_vlan_promiscuous;
    for (const nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (const int status =
                nrvnet_cmdRxfFilterConfig(adapter, rxo.ifId, interface_vlan_promiscuous, interface_vlan_promiscuous)) {
            NRVNET_ERR(adapter, "nrvnet_cmdRxfFilterConfig failed with 0x%x", status);
            return status;
        }
    }
    return 0;
}

// The driver's own quiesce, which the RoCE driver cannot hold up. The caller holds `reset_lock`.
void internalQuiesce(nrvnet_adapter& adapter)
{
    adapter.state.set(NRVNET_STATE_IO_QUIESCED);
    nrvnet_quiesceIO(adapter);
}

bool createReceiveQueues(nrvnet_adapter& adapter)
{
    if (adapter.chip.isKorrin() && nrvnet_rxCQueuesCreate(adapter) != 0)
        return false;
    if (nrvnet_rxQueuesCreate(adapter) != 0) {
        if (adapter.chip.isKorrin())
            nrvnet_rxCQueuesDestroy(adapter);
        return false;
    }
    for (nrvnet_rxObj& rxo : adapter.rxRings())
        nrvnet_postRxFrags(rxo, NRVNET_MAX_RX_POST);
    return true;
}

bool startQueues(nrvnet_adapter& adapter)
{
    if (nrvnet_applyKorrinIfFilters(adapter) != 0) {
        NRVNET_ERR(adapter, "Failed to apply filters");
        return false;
    }
    if (nrvnet_registerInterrupts(adapter) != VMK_OK) {
        NRVNET_ERR(adapter, "Failed to register interrupts");
        return false;
    }
    if (!nrvnet_enableIntrs(adapter))
        return false;
    if (!adapter.chip.isKorrin())
        nrvnet_intrSet(adapter, true);
    for (uint32_t ring = 0; ring < adapter.numRxRings; ++ring)
        startQueueSet(adapter, ring);

    nrvnet_asyncMccEnable(adapter);
    adapter.state.clear(NRVNET_STATE_IO_QUIESCED);
    adapter.ioStarted = true;
    return true;
}

// Link events are applied under this lock, and one of them may be arriving now.
void applyLink(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    nrvnet_linkStatusUpdate(adapter);
}

bool startPort(nrvnet_adapter& adapter)
{
    // Of a port's functions, the first alone sets its flow control.
    if (adapter.physPort == adapter.pciAddr.fn) {
        const int status = nrvnet_cmdSetFlowControl(adapter, adapter.txPause, adapter.rxPause);
        if (status != 0 && status != FW_STATUS_INVALID_LENGTH)
            NRVNET_ERR(adapter, "Set flow control failed");
    }
    if (adapter.featureFlags.has(NRVNET_FEATURE_DEFAULT_RSS))
        nrvnet_configureRss(adapter);
    nrvnet_vlanPromiscuousConfig(adapter);

    if (nrvnet_cmdLinkStatusQuery(adapter) != 0) {
        NRVNET_ERR(adapter, "Link status query failed");
        return false;
    }
    applyLink(adapter);
    nrvnet_setLogicalLinkProperties(adapter, {.up = true, .followPhysical = true, .optionValid = true}, 0);
    nrvnet_roceDeviceStartIO(adapter);
    return true;
}

bool destroyForRebuild(nrvnet_adapter& adapter)
{
    for (uint32_t ring = adapter.numRxRings; ring-- > 0;) {
        stopQueueSet(adapter, ring);
        if (nrvnet_rxqDestroy(adapter, adapter.rxObjs[ring]) != 0) {
            NRVNET_ERR(adapter, "nrvnet_cmdRxqDestroy failed.");
            return false;
        }
        nrvnet_eqClean(adapter, adapter.eqObjs[ring], /*rearm=*/false);
    }
    if (adapter.chip.isKorrin())
        nrvnet_rxCQueuesDestroy(adapter);
    return true;
}

bool createForRebuild(nrvnet_adapter& adapter)
{
    if (adapter.chip.isKorrin() && nrvnet_rxCQueuesCreate(adapter) != 0)
        return false;
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (nrvnet_rxqCreate(adapter, rxo) != 0) {
            NRVNET_ERR(adapter, "nrvnet_cmdRxqCreateUseMcc failed.");
            return false;
        }
        nrvnet_postRxFrags(rxo, BUFFERS_AFTER_REBUILD);
        if (enableIntr(adapter, rxo) != VMK_OK)
            return false;
        startQueueSet(adapter, rxo.index);
    }
    return nrvnet_applyKorrinIfFilters(adapter) == 0;
}

// Makes the receive queues anew with the buffers of another MTU. A failure leaves I/O quiesced and the old sizes.
bool nrvnet_changeRxBufSize(nrvnet_adapter& adapter, uint32_t mtu)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Entry ...");
    nrvnet_setWatchdog(adapter, nrvnet_watchdog::rebuild);
    const nrvnet_undo restoreWatchdog{[&] { nrvnet_setWatchdog(adapter, nrvnet_watchdog::normal); }};

    adapter.state.set(NRVNET_STATE_REBUILDING);
    nrvnet_shutOutSenders(adapter); // first, so that no link event starts the queues again
    nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/true, /*defer=*/true);
    stopKorrinReceiving(adapter);
    nrvnet_startStopTxQueues(adapter, false);
    stopIntrs(adapter);

    bool rebuilt = destroyForRebuild(adapter);
    if (rebuilt) {
        nrvnet_setRxSizes(adapter, mtu);
        rebuilt = createForRebuild(adapter);
    }
    adapter.state.clear(NRVNET_STATE_REBUILDING);
    if (!rebuilt) {
        internalQuiesce(adapter);
        nrvnet_setRxSizes(adapter, adapter.uplink.configuredMtu);
        return false;
    }

    adapter.ioStarted = true;
    nrvnet_startStopTxQueues(adapter, true);
    nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/false, /*defer=*/false);
    if (adapter.featureFlags.has(NRVNET_FEATURE_DEFAULT_RSS))
        nrvnet_configureRss(adapter);
    return true;
}

} // namespace

vmk_Status nrvnet_startIO(nrvnet_adapter& adapter)
{
    const nrvnet_undo watchForErrors{[&] { adapter.ueCheckEnabled = true; }};
    nrvnet_copyUplinkName(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Received Uplink Start I/O");

    if (!createReceiveQueues(adapter)) {
        NRVNET_ERR(adapter, "nrvnet driver: Failed to create Rx queues");
        return VMK_FAILURE;
    }
    if (!startQueues(adapter) || !startPort(adapter)) {
        internalQuiesce(adapter);
        return VMK_FAILURE;
    }
    // A reset leaves the bit set when it fails, and stopped transmit queues would never start again.
    adapter.state.clear(NRVNET_STATE_REBUILDING);
    return VMK_OK;
}

void nrvnet_quiesceIO(nrvnet_adapter& adapter)
{
    const bool korrin = adapter.chip.isKorrin();
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Received Uplink Quiesce I/O");
    nrvnet_shutOutSenders(adapter);
    nrvnet_setLogicalLinkProperties(adapter,
                                    {.up = true, .followPhysical = true, .optionValid = true, .optionOn = true}, 0);
    nrvnet_roceDeviceQuiesceIO(adapter);

    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Marking Link Down");
    nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/true, /*defer=*/false);
    stopKorrinReceiving(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Stop Tx queues");
    nrvnet_startStopTxQueues(adapter, false);

    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Disarming interrupts");
    if (!korrin)
        nrvnet_intrSet(adapter, false);
    for (uint32_t ring = 0; ring < adapter.numRxRings; ++ring)
        stopQueueSet(adapter, ring);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Async MCC disable");
    nrvnet_asyncMccDisable(adapter);
    if (korrin) { // it has no switch for the host's interrupts
        setArmed(adapter, adapter.mcc.cq, false);
        for (const nrvnet_txObj& txo : adapter.txRings())
            setArmed(adapter, txo.cq, false);
    }
    stopIntrs(adapter);

    nrvnet_txComplClean(adapter);
    nrvnet_rxQueuesDestroy(adapter);
    for (uint32_t ring = adapter.numEqs; ring-- > 0;) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Unarming EQ");
        nrvnet_eqClean(adapter, adapter.eqObjs[ring], /*rearm=*/false);
    }
    if (korrin)
        nrvnet_rxCQueuesDestroy(adapter);
    nrvnet_freeInterrupts(adapter);
    nrvnet_wakeReaper(adapter);
}

vmk_Status nrvnet_uplinkStartIO(void* driverData)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const nrvnet_semaGuard guard{adapter.reset_lock};
    // Setting the link up starts I/O too, and a second set of queues would leak the first.
    const vmk_Status status = adapter.state.has(NRVNET_STATE_IO_QUIESCED) ? nrvnet_startIO(adapter) : VMK_OK;
    adapter.uplink.ioWanted = status == VMK_OK;
    return status;
}

vmk_Status nrvnet_uplinkQuiesceIO(void* driverData)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    if (vmk_ModuleIsLoaded(ROCE_MODULE)) {
        NRVNET_ERR(adapter, "Cannot unload nrvnet module when nrvroce module is loaded");
        return VMK_FAILURE;
    }

    const nrvnet_semaGuard guard{adapter.reset_lock};
    adapter.uplink.ioWanted = false;
    if (adapter.state.has(NRVNET_STATE_IO_QUIESCED))
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "IO is already quiesced, Skipping ..");
    else
        internalQuiesce(adapter);
    return VMK_OK;
}

vmk_Status nrvnet_uplinkMTUSet(void* driverData, uint32_t mtu)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    if (mtu == adapter.uplink.configuredMtu)
        return VMK_OK;
    if (mtu < MIN_MTU || mtu > MAX_MTU) {
        NRVNET_ERR(adapter, "Invalid MTU requested. Must be between %d and %d bytes", MIN_MTU, MAX_MTU);
        return VMK_BAD_PARAM;
    }
    if (adapter.inError() || adapter.ue_state == NRVNET_UE_REINIT) {
        NRVNET_ERR(adapter, "Can not set MTU now (ue_state: 0x%x, hw_error: 0x%x, fw_timeout: 0x%x)",
                   adapter.ue_state.load(), adapter.hw_error.load(), adapter.fw_timeout.load());
        return VMK_FAILURE;
    }

    const nrvnet_semaGuard guard{adapter.reset_lock};
    if (adapter.state.has(NRVNET_STATE_IO_QUIESCED)) {
        nrvnet_setRxSizes(adapter, mtu);
    } else if (nrvnet_rxSizesFor(mtu).bufSize != adapter.rxBufSize && !nrvnet_changeRxBufSize(adapter, mtu)) {
        NRVNET_ERR(adapter, "nrvnet_changeRxBufSize failed");
        return VMK_FAILURE;
    }
    adapter.uplink.configuredMtu = mtu;
    nrvnet_writeShared(adapter.uplink.sharedData.mtu, mtu);
    return VMK_OK;
}

void nrvnet_netPollDisableFlushAndEnable(nrvnet_adapter& adapter, uint32_t ring)
{
    const vmk_NetPoll netPoll = adapter.eqObjs[ring].poll.netPoll;
    if (!hasVector(adapter, ring) || !vmk_NetPollIsEnabled(netPoll))
        return;
    vmk_NetPollDisable(netPoll);
    vmk_NetPollFlushRx(netPoll);
    vmk_NetPollEnable(netPoll);
}
