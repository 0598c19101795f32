// Bringing a function up and taking it down again.
//
// Every clean-up frees only what exists, so one teardown serves a detach, a failed attach and a function whose reset
// stopped halfway.
#include "nrvnet/device/attach.h"

#include "nrvnet/commands/commands.h"
#include "nrvnet/device/config.h"
#include "nrvnet/device/control.h"
#include "nrvnet/device/interrupts.h"
#include "nrvnet/device/pci.h"
#include "nrvnet/device/ready.h"
#include "nrvnet/device/recovery.h"
#include "nrvnet/device/reset.h"
#include "nrvnet/device/setup.h"
#include "nrvnet/device/sriov.h"
#include "nrvnet/device/workers.h"
#include "nrvnet/management/roce.h"
#include "nrvnet/uplink/registration.h"
#include "nrvnet/uplink/shared_data.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int32_t MAX_RSS_QS = 24;
constexpr uint16_t DEFAULT_MINUTES_SINCE_LOAD = 1440;
constexpr uint16_t DEFAULT_MINUTES_SINCE_RECOVERY = 4320;

nrvnet_adapter* nrvnet_createAdapter(vmk_Device device)
{
    size_t allocSize = 0;
    void* memory = nrvnet_mpoolAlloc(sizeof(nrvnet_adapter), &allocSize);
    if (!memory)
        return nullptr;

    nrvnet_adapter& adapter = *std::construct_at(static_cast<nrvnet_adapter*>(memory));
    adapter.device = device;
    adapter.allocSize = allocSize;
    adapter.debugMask = debugMask;
    adapter.state.set(NRVNET_STATE_IO_QUIESCED | NRVNET_STATE_QUIESCING);
    adapter.ue_state = NRVNET_UE_WATCHING;
    adapter.intrCookies.fill(VMK_INVALID_INTRCOOKIE);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "*** allocated devData=%p, uplink=%p, requested size=%lu allocated size=%lu\n", memory,
                 static_cast<void*>(&adapter.uplink), sizeof(nrvnet_adapter), allocSize);
    return &adapter;
}

// A parameter of 1 just says "on". One over the limit is taken at the limit, and the log says so.
int32_t nrvnet_rssCountOf(const nrvnet_adapter& adapter, int32_t parameter, const char* name, uint32_t index)
{
    if (parameter > MAX_RSS_QS)
        NRVNET_ERR(adapter, "Module param value (%d) for %s[%d] exceeds the limit. Reducing RSS Qs to %d", parameter,
                   name, index, MAX_RSS_QS);
    return parameter == 1 ? NRVNET_DEFAULT_RSS_QS : std::clamp(parameter, 0, MAX_RSS_QS);
}

void nrvnet_takeModuleParams(nrvnet_adapter& adapter)
{
    const uint32_t i = adapter_idx;
    if (i < num_max_vfs) {
        if (max_vfs[i] < 0)
            NRVNET_ERR(adapter, "Invalid module param value (%d) for max_vfs[%d]. VFs will not be enabled for this PF",
                       max_vfs[i], i);
        else if (max_vfs[i] > NRVNET_MAX_VFS)
            NRVNET_ERR(adapter, "Module param value (%d) for max_vfs[%d] exceeds the limit. Reducing VFs to %d",
                       max_vfs[i], i, NRVNET_MAX_VFS);
        adapter.max_vfs = std::clamp(max_vfs[i], 0, NRVNET_MAX_VFS);
    }
    if (i < num_max_rss) {
        if (rssqs[i] < 0)
            NRVNET_ERR(adapter, "Invalid module param value (%d) for rss[%d]. RSS Qs will not be created for this PF",
                       rssqs[i], i);
        adapter.rssQueues = nrvnet_rssCountOf(adapter, rssqs[i], "rss", i);
    }
    if (i < num_max_drss) {
        if (d_rssqs[i] < 0)
            NRVNET_ERR(adapter,
                       "Invalid module param value (%d) for d_rssqs[%d]. RSS Qs on Defaukt Q will not be created for "
                       "this PF",
                       d_rssqs[i], i);
        adapter.defaultRssQueues = nrvnet_rssCountOf(adapter, d_rssqs[i], "d_rssqs", i);
    }
}

vmk_Status nrvnet_prepareVFs(nrvnet_adapter& adapter)
{
    if (adapter.max_vfs != 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "adapter_idx=%d devData->max_vfs=%d", adapter_idx.load(),
                     adapter.max_vfs);
        adapter.vfCfg = nrvnet_heapAlloc<nrvnet_vfCfg[]>(adapter.max_vfs);
        if (!adapter.vfCfg)
            return VMK_FAILURE;
        nrvnet_enableVFs(adapter);
    }
    return VMK_OK;
}

void nrvnet_displayVersions(nrvnet_adapter& adapter)
{
    // The revision byte holds the letter of the mask set in its high half and the metal step in its low half.
    constexpr const char* revisions[4][3] = {
        {"A0", "A1", "A2"}, {"B0", "B1", "B2"}, {"C0", "C1", "C2"}, {"D0", "D1", "D2"}};
    const size_t letter = adapter.asicRev >> 4;
    const size_t step = adapter.asicRev & 0xF;
    const char* revision =
        letter < std::size(revisions) && step < std::size(*revisions) ? revisions[letter][step] : " ";
    const char* name = nrvnet_displayName(adapter);

    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "%s Driver version:%s. Norvane Corporation", name,
                 NRVNET_DRIVER_VERSION);
    if (nrvnet_cmdGetFwVer(adapter, adapter.fwVersion) == 0)
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "%s ASIC Rev %s has firmware ver %s", name, revision,
                     adapter.fwVersion);
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "%s ASIC Rev %s has failed to get firmware version", name,
                     revision);

    if (uint16_t profile = 0; nrvnet_cmdGetActiveProfile(adapter, profile) == 0)
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Using profile 0x%x", profile);
}

vmk_Status nrvnet_startWorlds(nrvnet_adapter& adapter)
{
    vmk_Status status = VMK_OK;
    if (adapter.tpeRecovery && adapter.ueRecoverySupported)
        status =
            nrvnet_startWorld(adapter, "nrvnet_tpeReInitWorkerThread", nrvnet_tpeReInitWorkerThread, adapter.tpeWorld);
    if (status == VMK_OK)
        status = nrvnet_startWorld(adapter, "nrvnet_workerThread", nrvnet_workerThread, adapter.workerWorld);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "nrvnet driver: Failed to create worker thread");
    return status;
}

// Up to where the function's limits are known.
vmk_Status nrvnet_openController(nrvnet_adapter& adapter)
{
    if (const vmk_Status status = nrvnet_identify(adapter))
        return status;
    nrvnet_takeModuleParams(adapter);

    constexpr nrvnet_step steps[] = {
        {nrvnet_openPci},
        {nrvnet_ctrlInit, "Failed to initialize control path for device"},
        {nrvnet_firmwareWaitReady},
        {nrvnet_cmdFwInit, "FW init failed"},
        {nrvnet_cmdResetFunction, "Function Reset command to f/w failed"},
        {nrvnet_getConfig},
        {nrvnet_prepareVFs},
    };
    return nrvnet_runSteps(adapter, steps);
}

vmk_Status nrvnet_bringUp(nrvnet_adapter& adapter)
{
    if (const vmk_Status status = nrvnet_openController(adapter))
        return status;
    ++adapter_idx;

    constexpr nrvnet_step dataPath[] = {{nrvnet_statsInit, "Stats init failed"}, {nrvnet_buildDataPath}};
    if (const vmk_Status status = nrvnet_runSteps(adapter, dataPath))
        return status;
    nrvnet_displayVersions(adapter);
    nrvnet_updateDevData(adapter);

    constexpr nrvnet_step watch[] = {{nrvnet_prepareRecovery}, {nrvnet_startWorlds}};
    if (const vmk_Status status = nrvnet_runSteps(adapter, watch))
        return status;
    adapter.loadTimeMs = vmk_TimerGetMS();
    adapter.tpeTsDrvrLoad = DEFAULT_MINUTES_SINCE_LOAD;
    adapter.tpeTsLastRecovery = DEFAULT_MINUTES_SINCE_RECOVERY;

    const vmk_Status status = vmk_DeviceSetAttachedDriverData(adapter.device, &adapter);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Unable to set attached driver data for device");
    return status;
}

} // namespace

vmk_Status nrvnet_runSteps(nrvnet_adapter& adapter, std::span<const nrvnet_step> steps)
{
    for (const nrvnet_step& step : steps) {
        if (step.trace && adapter.state.has(NRVNET_STATE_REINIT))
            NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "%s", step.trace);
        if (const vmk_Status status = step.run(adapter)) {
            if (step.failure)
                NRVNET_ERR(adapter, "%s", step.failure);
            return status;
        }
    }
    return VMK_OK;
}

vmk_Status nrvnet_buildDataPath(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin())
        nrvnet_intrSet(adapter, false);
    if (const vmk_Status status = nrvnet_intrSetup(adapter)) {
        NRVNET_ERR(adapter, "Error in allocing Interrupt vectors 0x%x", status);
        return status;
    }

    constexpr nrvnet_step steps[] = {
        {nrvnet_setup, "Error in setting up tw controller", "nrvnet setup"},
        {nrvnet_createUplinkData, "Failed to create driver data for device", "nrvnet create uplink data"},
    };
    return nrvnet_runSteps(adapter, steps);
}

void nrvnet_updateDevData(nrvnet_adapter& adapter)
{
    const nrvnet_publication publication{adapter};
    vmk_UplinkDriverInfo& info = adapter.uplink.sharedData.driverInfo;
    vmk_NameInitialize(&info.driver, NRVNET_DRIVER_NAME);
    vmk_NameInitialize(&info.version, NRVNET_DRIVER_VERSION);
    vmk_NameInitialize(&info.firmwareVersion, adapter.fwVersion);
    vmk_NameInitialize(&info.moduleInterface, "native");

    adapter.txPause = 1;
    adapter.rxPause = 1;
    adapter.transceiverRefresh = true;
}

vmk_Status nrvnet_attachDevice(vmk_Device device)
{
    nrvnet_adapter* adapter = nrvnet_createAdapter(device);
    if (!adapter)
        return VMK_FAILURE;

    const vmk_Status status = nrvnet_bringUp(*adapter);
    if (status != VMK_OK)
        nrvnet_destroyAdapter(*adapter);
    return status;
}

void nrvnet_destroyAdapter(nrvnet_adapter& adapter)
{
    nrvnet_disableVFs(adapter);
    nrvnet_stopWorld(adapter.workerWorld);
    nrvnet_stopWorld(adapter.tpeWorld);
    if (adapter.kvMgmtHandle)
        vmk_MgmtDestroy(adapter.kvMgmtHandle);
    nrvnet_removeRoCESharedData(adapter);

    if (adapter.wasSetUp)
        nrvnet_clear(adapter);
    nrvnet_cleanupUplinkData(adapter);
    nrvnet_intrCleanup(adapter);
    nrvnet_statsCleanup(adapter);
    nrvnet_ctrlCleanup(adapter);
    nrvnet_closePci(adapter);

    const size_t allocSize = adapter.allocSize;
    std::destroy_at(&adapter);
    nrvnet_mpoolFree(&adapter, allocSize);
}
