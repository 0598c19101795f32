// The full reset of a function, and its teardown at detach.
#include "nrvnet/device/reset.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/device/attach.h"
#include "nrvnet/device/config.h"
#include "nrvnet/device/control.h"
#include "nrvnet/device/device.h"
#include "nrvnet/device/interrupts.h"
#include "nrvnet/device/queues.h"
#include "nrvnet/device/recovery.h"
#include "nrvnet/device/sriov.h"
#include "nrvnet/device/workers.h"
#include "nrvnet/management/roce.h"
#include "nrvnet/uplink/filters.h"
#include "nrvnet/uplink/io.h"

namespace {

// Time for the senders of aborted commands to leave the command ring.
constexpr uint32_t ABORT_GRACE_MS = 100;

// The function reset has dropped the queues, interfaces and filters in the firmware; this drops them on the host.
void nrvnet_clearReset(nrvnet_adapter& adapter)
{
    nrvnet_abortPendingCommands(adapter);
    nrvnet_sleepMs(ABORT_GRACE_MS);
    nrvnet_forgetQueueSet(adapter);
    nrvnet_forgetFilters(adapter);
    nrvnet_cmdFwClean(adapter);
}

void nrvnet_tearDown(nrvnet_adapter& adapter)
{
    if (!adapter.state.has(NRVNET_STATE_KORRIN_RECOVERY))
        nrvnet_quiesceAdapter(adapter);
    nrvnet_roceDeviceClose(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Interrupts Cleanup");
    nrvnet_intrCleanup(adapter);
    nrvnet_stopWorld(adapter.mccWorld);

    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Issuing FLR");
    nrvnet_cmdResetFunction(adapter);

    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet clear on reset");
    nrvnet_clearReset(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet cleanup stats");
    nrvnet_statsCleanup(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet cleanup ctrl path");
    nrvnet_ctrlCleanup(adapter);
}

bool nrvnet_bringUpAgain(nrvnet_adapter& adapter)
{
    constexpr nrvnet_step steps[] = {
        {nrvnet_ctrlInit, "Failed to initialize control path for device", "nrvnet init ctrl path"},
        {nrvnet_cmdFwInit, "f/w init failed", "nrvnet fw init"},
        {nrvnet_statsInit, "Stats init failed", "nrvnet stats init"},
        {nrvnet_getConfig, "Get config from f/w failed", "nrvnet get config"},
        {nrvnet_buildDataPath},
    };
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Starting re-init");
    if (nrvnet_runSteps(adapter, steps) != VMK_OK)
        return false;

    nrvnet_cmdGetFwVer(adapter, adapter.fwVersion);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Device has firwware ver %s", adapter.fwVersion);
    nrvnet_updateDevData(adapter);
    if (nrvnet_prepareRecovery(adapter) != VMK_OK)
        return false;

    nrvnet_startAdapter(adapter);
    nrvnet_roceDeviceUpdateMSIX(adapter);
    nrvnet_roceDeviceOpen(adapter);

    if (adapter.chip.isKorrin() && adapter.numVfs != 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet re-create VF's");
        if (const int status = nrvnet_configureVFs(adapter)) {
            NRVNET_ERR(adapter, "configure_vfs failed status: 0x%x", status);
            return false;
        }
    }
    return true;
}

// Korrin's recovery does not quiesce the device. Management calls are still kept out while the record is filled anew,
// and let in again whatever comes of it: a function that stays in error is the one whose dump is wanted.
bool nrvnet_bringUpUndisturbed(nrvnet_adapter& adapter)
{
    if (adapter.state.testAndSet(NRVNET_STATE_QUIESCING))
        return nrvnet_bringUpAgain(adapter);

    nrvnet_drainManagement(adapter);
    const bool up = nrvnet_bringUpAgain(adapter);
    adapter.state.clear(NRVNET_STATE_QUIESCING);
    return up;
}

// I/O that the platform had stopped stays stopped: the platform would not know to stop it again before a detach.
bool nrvnet_rebuild(nrvnet_adapter& adapter, bool recovering)
{
    if (!adapter.state.testAndSet(NRVNET_STATE_IO_QUIESCED))
        nrvnet_quiesceIO(adapter);
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "IO is already quiesced, Skipping ..");
    nrvnet_tearDown(adapter);

    if (recovering) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet clearing all errors");
        adapter.hw_error = false;
        adapter.fw_timeout = false;
    }

    if (!nrvnet_bringUpUndisturbed(adapter))
        return false;
    if (!adapter.uplink.ioWanted)
        return true;
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "nrvnet uplink startio");
    return nrvnet_startIO(adapter) == VMK_OK;
}

} // namespace

vmk_Status nrvnet_reset(nrvnet_adapter& adapter, bool force)
{
    const nrvnet_semaGuard guard{adapter.reset_lock};

    const bool recovering = force || adapter.state.has(NRVNET_STATE_KORRIN_RECOVERY);
    if (!recovering && adapter.state.has(NRVNET_STATE_IO_QUIESCED)) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "IO is already quiesced, Skip the Reset");
        return VMK_OK;
    }
    if (!recovering && adapter.inError()) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "adapter in Error State, Skip the Reset");
        return VMK_OK;
    }

    nrvnet_setWatchdog(adapter, nrvnet_watchdog::rebuild);
    adapter.state.set(NRVNET_STATE_REBUILDING | NRVNET_STATE_REINIT);
    ++adapter.tx_timeouts;

    const bool rebuilt = nrvnet_rebuild(adapter, recovering);
    if (rebuilt) {
        adapter.state.clear(NRVNET_STATE_REBUILDING | NRVNET_STATE_REINIT);
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "%s: adapter reset successfully", adapter.pciName);
    } else if (adapter.chip.isKorrin()) {
        adapter.hw_error = true;
    } else {
        adapter.state.clear(NRVNET_STATE_REINIT);
    }
    nrvnet_setWatchdog(adapter, nrvnet_watchdog::normal);
    return rebuilt ? VMK_OK : VMK_FAILURE;
}

vmk_Status nrvnet_uplinkReset(void* driverData)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(driverData);
    NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Driver uplinkReset");

    if (!adapter.chip.isKorrin() && adapter.numVfs != 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Skip the reset since VFs are enabled on that PF (num_vfs = %d)",
                     adapter.numVfs);
        return VMK_OK;
    }
    return nrvnet_reset(adapter, /*force=*/false);
}

void nrvnet_clear(nrvnet_adapter& adapter)
{
    if (adapter.profileRes.max_vfs != 0)
        nrvnet_cmdSetSriovConfig(adapter, adapter.profileRes.max_vfs, adapter.profileRes);

    nrvnet_destroyQueueSet(adapter);
    nrvnet_releaseVxlanTable(adapter);
    nrvnet_cmdResetFunction(adapter);
    nrvnet_cmdFwClean(adapter);
}

void nrvnet_setWatchdog(nrvnet_adapter& adapter, nrvnet_watchdog timeout)
{
    if (const vmk_Uplink uplink = adapter.uplink.handle)
        vmk_UplinkSetWatchdogTimeout(uplink, static_cast<uint32_t>(timeout));
}
