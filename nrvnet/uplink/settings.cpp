// The capabilities that show or change a setting of the function's own.
#include "nrvnet/uplink/settings.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/datapath/ethernet.h"
#include "nrvnet/device/vxlan.h"
#include "nrvnet/uplink/shared_data.h"

#include <algorithm>

namespace {

// Korrin has no SEEPROM, and shows its vital product data instead.
constexpr char KORRIN_VPD_OBJECT[] = "/vpd/ntr_pf.vpd";
constexpr uint32_t SEEPROM_LEN = 1024;

// Receive and transmit completions share an event queue, so there is one delay for both.
vmk_Status nrvnet_coalesceParamsGet(void* driverData, vmk_UplinkCoalesceParams* params)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 2, "driverData: %p", driverData);
    const nrvnet_aicObj& first = adapter.aicObjs[0];
    *params = {};
    params->rxUsecs = params->txUsecs = first.cur_eqd;
    params->useAdaptiveRx = params->useAdaptiveTx = first.adaptive;
    return VMK_OK;
}

// The transmit fields decide, and the worker applies them.
vmk_Status nrvnet_coalesceParamsSet(void* driverData, const vmk_UplinkCoalesceParams* params)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3,
                 "rxUsecs: %d, rxMaxFrames:%d, txUsecs:%d, txMaxFrames:%d, useAdaptiveRx:%d useAdaptiveTx:%d, "
                 "rateSampleInterval:%d",
                 params->rxUsecs, params->rxMaxFrames, params->txUsecs, params->txMaxFrames, params->useAdaptiveRx,
                 params->useAdaptiveTx, params->rateSampleInterval);
    const nrvnet_aicObj& first = adapter.aicObjs[0];
    const uint32_t fixedDelay =
        params->useAdaptiveTx ? 0 : std::clamp<uint32_t>(params->txUsecs, first.min_eqd, first.max_eqd);
    for (nrvnet_aicObj& aic : adapter.aicObjs) {
        aic.fixed_eqd = fixedDelay;
        aic.adaptive = params->useAdaptiveTx;
    }

    const nrvnet_publication publication{adapter};
    for (vmk_UplinkSharedQueueData& queue : adapter.uplink.queues())
        queue.coalesceParams = *params;
    return VMK_OK;
}

vmk_Status nrvnet_linkWOLGet(void* driverData, vmk_UplinkWolState* state)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 2, "nrvnet_linkWOLGet: driverData: %p", driverData);
    const uint32_t supported = adapter.canWakeOnLan() ? VMK_UPLINK_WAKE_ON_MAGIC : 0;
    *state = {.supported = supported, .enabled = adapter.wolEnabled ? supported : 0};
    return VMK_OK;
}

// The firmware is armed when the device is quiesced.
vmk_Status nrvnet_linkWOLSet(void* driverData, const vmk_UplinkWolState* state)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "nrvnet_linkWOLSet: driverData: %p", driverData);
    if (state->enabled & ~VMK_UPLINK_WAKE_ON_MAGIC)
        return VMK_NOT_SUPPORTED;
    if (!adapter.canWakeOnLan()) {
        NRVNET_ERR(adapter, "WOL is not supported");
        return VMK_NOT_SUPPORTED;
    }
    adapter.wolEnabled = state->enabled != 0;
    return VMK_OK;
}

vmk_Status nrvnet_vxlanPortUpdate(void* driverData, uint16_t portNBO)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    const uint16_t port = nrvnet_swap16(portNBO);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Driver vxlanPortUpdate: new port:%d cur port: %d", port,
                 adapter.vxlanUdpPort.get());
    const int status = nrvnet_setCommonProfileConfig(adapter, port);
    if (status != 0)
        NRVNET_ERR(adapter, "Update of vxlan udp port %d failed", port);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "New vxlanPort:%d ", nrvnet_swap16(vmk_UplinkVXLANPortNBOGet()));
    return status;
}

vmk_Status nrvnet_messageLevelGet(void* driverData, uint32_t* mask)
{
    const nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    *mask = adapter.debugMask;
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 2, "debugMask: 0x%x", *mask);
    return VMK_OK;
}

vmk_Status nrvnet_messageLevelSet(void* driverData, uint32_t mask)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 2, "Seting debugMask to 0x%x (Current mask: 0x%x)", mask,
                 adapter.debugMask.get());
    adapter.debugMask = mask;
    return VMK_OK;
}

vmk_Status nrvnet_ringParamsGet(void*, vmk_UplinkRingParams* params)
{
    *params = {.rxMaxPending = NRVNET_RXQ_LEN,
               .txMaxPending = NRVNET_TXQ_LEN,
               .rxPending = NRVNET_RXQ_LEN,
               .txPending = NRVNET_TXQ_LEN};
    return VMK_OK;
}

vmk_Status nrvnet_ringParamsSet(void* driverData, const vmk_UplinkRingParams*)
{
    NRVNET_ERR(nrvnet_adapterOf(driverData), "RingParamsSet is not supported");
    return VMK_NOT_SUPPORTED;
}

vmk_Status nrvnet_eepromLenGet(void* driverData, uint32_t* length)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Entry ... ");
    if (!adapter.chip.isKorrin())
        *length = SEEPROM_LEN;
    else if (nrvnet_cmdGetFwDumpLen(adapter, *length, KORRIN_VPD_OBJECT) != 0)
        *length = 0;
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "eepromLen = %d", *length);
    return VMK_OK;
}

vmk_Status nrvnet_eepromDump(void* driverData, void* buffer, uint32_t length, uint32_t offset)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 3, "Entry ... bufLen = %d, offset = %d", length, offset);
    const std::span out{static_cast<uint8_t*>(buffer), length};
    const int status = adapter.chip.isKorrin() ? nrvnet_cmdGetFwDump(adapter, offset, out, KORRIN_VPD_OBJECT)
                                               : nrvnet_cmdReadEeprom(adapter, offset, out);
    if (status != 0) {
        NRVNET_ERR(adapter, "Unable to get EEPROM dump, GetFatRegs returned 0x%x", status);
        return VMK_FAILURE;
    }
    return VMK_OK;
}

vmk_Status nrvnet_eepromSet(void* driverData, const void*, uint32_t, uint32_t)
{
    NRVNET_ERR(nrvnet_adapterOf(driverData), "EEPROM Set operation is not supported");
    return VMK_NOT_SUPPORTED;
}

} // namespace

const vmk_UplinkCoalesceParamsOps nrvnetCoalesceParamsOps = {nrvnet_coalesceParamsGet, nrvnet_coalesceParamsSet};
const vmk_UplinkWOLOps nrvnetLinkWolOps = {nrvnet_linkWOLGet, nrvnet_linkWOLSet};
const vmk_UplinkEncapOffloadOps nrvnetEncapOffloadOps = {nrvnet_vxlanPortUpdate};
const vmk_UplinkMessageLevelOps nrvnetMessageLevelOps = {nrvnet_messageLevelGet, nrvnet_messageLevelSet};
const vmk_UplinkRingParamsOps nrvnetRingParamsOps = {nrvnet_ringParamsGet, nrvnet_ringParamsSet};
const vmk_UplinkEEPROMOps nrvnet_EEPROMOps = {nrvnet_eepromLenGet, nrvnet_eepromDump, nrvnet_eepromSet};
