// Detecting unrecoverable errors (UEs), and leading the chip back to where the function can be reset.
//
// A UE stops the whole chip, so all its functions go through these stages side by side. They share nothing but the
// firmware's stage register and its two delays, which count from the error: function 0 resets the chip after the
// first, and all start to poll for the firmware after the second.
#include "nrvnet/device/recovery.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/device/reset.h"
#include "nrvnet/management/roce.h"
#include "nrvnet/uplink/shared_data.h"
#include "wire/registers.h"

#include <bit>

namespace {

constexpr uint64_t VERDICT_DELAY_MS = 1000;
constexpr uint64_t READY_TIMEOUT_MS = 35000;
constexpr uint32_t WAIT_TRACE_INTERVAL = 4;

// clang-format off
constexpr const char* nrvnet_ueStatusLoDesc[32] = {
    "CEV",         "CTX",         "DBUF",       "ERX",     "Host",    "MPU",     "NDMA",    "PTC ",
    "RDMA ",       "RXF ",        "RXIPS ",     "RXULP0 ", "RXULP1 ", "RXULP2 ", "TIM ",    "TPOST ",
    "TPRE ",       "TXIPS ",      "TXULP0 ",    "TXULP1 ", "UC ",     "WDMA ",   "TXULP2 ", "HOST1 ",
    "P0_OB_LINK ", "P1_OB_LINK ", "HOST_GPIO ", "MBOX ",   "AXGMAC0", "AXGMAC1", "JTAG",    "MPU_INTPEND",
};
constexpr const char* nrvnet_ueStatusHiDesc[32] = {
    "LPCMEMHOST", "MGMT_MAC", "PCS0ONLINE", "MPU_IRAM", "PCS1ONLINE", "PCTL0",   "PCTL1",   "PMEM",
    "RR",         "TXPB",     "RXPP",       "XAUI",     "TXP",        "ARM",     "IPC",     "HOST2",
    "HOST3",      "HOST4",    "HOST5",      "HOST6",    "HOST7",      "HOST8",   "HOST9",   "NETC",
    "Unknown",    "Unknown",  "Unknown",    "Unknown",  "Unknown",    "Unknown", "Unknown", "Unknown",
};
// clang-format on

struct nrvnet_ueBits {
    uint32_t lo = 0;
    uint32_t hi = 0;
};

vmk_Status nrvnet_readConfig32(nrvnet_adapter& adapter, uint32_t offset, uint32_t& value)
{
    const vmk_Status status = vmk_PCIReadConfig(adapter.pciDevice, VMK_PCI_CONFIG_ACCESS_32, offset, &value);
    if (status != VMK_OK)
        NRVNET_ERR(adapter, "Pci Cfg read error %d at offset %d", status, offset);
    return status;
}

vmk_Status nrvnet_readUeBits(nrvnet_adapter& adapter, uint32_t loOffset, uint32_t hiOffset, nrvnet_ueBits& bits)
{
    const vmk_Status status = nrvnet_readConfig32(adapter, loOffset, bits.lo);
    return status == VMK_OK ? nrvnet_readConfig32(adapter, hiOffset, bits.hi) : status;
}

uint32_t nrvnet_portStatus(const nrvnet_adapter& adapter)
{
    return adapter.csrBar.read32(csr::post_stage) & csr::post_stage_mask;
}

uint64_t nrvnet_msSinceUe(const nrvnet_adapter& adapter)
{
    return vmk_TimerGetMS() - adapter.ueDetectMs;
}

bool nrvnet_waitTraceIsDue(nrvnet_adapter& adapter)
{
    return adapter.recoveryLogCount++ % WAIT_TRACE_INTERVAL == 0;
}

// Final for the life of the function: the detector stops, and no reset clears the error.
void nrvnet_giveUp(nrvnet_adapter& adapter)
{
    adapter.hw_error = true;
    nrvnet_roceDeviceFatalErr(adapter);
}

void nrvnet_logUe(const nrvnet_adapter& adapter, nrvnet_ueBits ue)
{
    NRVNET_ERR(adapter, "UE Detected!!\nue_status_lo=0x%x  ue_status_hi=0x%x", ue.lo, ue.hi);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "UE Detected at %ld ms", adapter.ueDetectMs);
    for (uint32_t bits = ue.lo; bits != 0; bits &= bits - 1)
        NRVNET_ERR(adapter, "UE lo: %s bit set", nrvnet_ueStatusLoDesc[std::countr_zero(bits)]);
    for (uint32_t bits = ue.hi; bits != 0; bits &= bits - 1)
        NRVNET_ERR(adapter, "UE hi: %s bit set", nrvnet_ueStatusHiDesc[std::countr_zero(bits)]);
}

void nrvnet_watchForUe(nrvnet_adapter& adapter)
{
    nrvnet_ueBits ue;
    if (nrvnet_readUeBits(adapter, pci_config::ue_status_low, pci_config::ue_status_high, ue) != VMK_OK)
        return;

    const nrvnet_ueBits mask{adapter.ue_status_lo_mask, adapter.ue_status_hi_mask};
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 4, "ue_status_lo=0x%x  ue_status_hi=0x%x", ue.lo, ue.hi);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 4, "ue_status_lo_mask=0x%x  ue_status_hi_mask=0x%x", mask.lo, mask.hi);
    ue = {ue.lo & ~mask.lo, ue.hi & ~mask.hi};
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 4, "ue_status_lo=0x%x  ue_status_hi=0x%x", ue.lo, ue.hi);
    if (ue.lo == 0 && ue.hi == 0)
        return;

    adapter.ueDetectMs = vmk_TimerGetMS();
    nrvnet_logUe(adapter, ue);

    adapter.physLinkUp = false;
    adapter.physLinkSpeed = 0;
    nrvnet_updateUplinkLinkStatus(adapter, /*forceDown=*/true, /*defer=*/false);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Forcing Link Down as Unrecoverable Error detected in chip/fw");

    if (!adapter.tpeRecovery || !adapter.ueRecoverySupported) {
        nrvnet_giveUp(adapter);
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Driver and FW do not support error recovery.");
        return;
    }
    adapter.fw_timeout = true;
    adapter.ue_state = NRVNET_UE_AWAIT_VERDICT;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Recoverable HW error detected");
}

void nrvnet_readVerdict(nrvnet_adapter& adapter)
{
    const uint64_t elapsed = nrvnet_msSinceUe(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Time lapsed after UE Detected = %ld ms", elapsed);
    if (elapsed < VERDICT_DELAY_MS)
        return;

    const uint32_t portStatus = nrvnet_portStatus(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "UE detected: port_status = 0x%x", portStatus);
    if ((portStatus & csr::post_verdict_mask) != csr::post_verdict_recoverable) {
        nrvnet_giveUp(adapter);
        NRVNET_ERR(adapter, "Unrecoverable HW error detected (=0x%x).", portStatus);
        return;
    }

    const uint64_t minutesSinceLoad = (adapter.ueDetectMs - adapter.loadTimeMs) / NRVNET_MS_PER_MINUTE;
    if (adapter.pciFuncNum == 0 && minutesSinceLoad < adapter.tpeTsDrvrLoad) {
        nrvnet_giveUp(adapter);
        NRVNET_ERR(adapter, "Cannot recover within %ld mins from driver load", minutesSinceLoad);
        return;
    }

    nrvnet_setWatchdog(adapter, nrvnet_watchdog::recovery);
    adapter.state.set(NRVNET_STATE_REBUILDING | NRVNET_STATE_REINIT);
    adapter.ue_state = NRVNET_UE_SOFT_RESET;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "F/W indicated the HW error is recoverable.");
}

// An error that comes back soon, or comes back the same, will not be cured by another reset.
bool nrvnet_isRelapse(const nrvnet_adapter& adapter, uint16_t code)
{
    if (adapter.recoveryCount == 0)
        return false;

    const uint64_t minutes = (vmk_TimerGetMS() - adapter.lastRecoveryMs) / NRVNET_MS_PER_MINUTE;
    if (minutes < adapter.tpeTsLastRecovery) {
        NRVNET_ERR(adapter,
                   "Cannot recover from a consecutive errorRecoverable error detected @%ld mins from previous recovery"
                   "Minimum required time (=%d mins). ",
                   minutes, adapter.tpeTsLastRecovery.get());
        return true;
    }
    if (code == adapter.lastRecoveredCode) {
        NRVNET_ERR(adapter, "Error Code 0x%x same as last recovered error. Treating as UE and taking normal UE path",
                   code);
        return true;
    }
    return false;
}

void nrvnet_softResetChip(nrvnet_adapter& adapter)
{
    if (adapter.pciFuncNum != 0) {
        adapter.ue_state = NRVNET_UE_AWAIT_POLL;
        return;
    }

    const uint64_t elapsed = nrvnet_msSinceUe(adapter);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Time lapsed after UE Detected = %ld ms,  ue2sr = %d", elapsed,
                 adapter.ue2sr.get());
    if (elapsed < adapter.ue2sr)
        return;

    const uint32_t portStatus = nrvnet_portStatus(adapter);
    const uint16_t code = portStatus & csr::post_error_code_mask;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "port_status = 0x%x unique error code = 0x%x", portStatus, code);
    if (nrvnet_isRelapse(adapter, code)) {
        nrvnet_giveUp(adapter);
        return;
    }
    adapter.lastRecoveredCode = code;

    const uint32_t control = adapter.cfgBar.read32(pci_config::soft_reset);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "pci_soft_reset = 0x%x", control);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "writing pci_soft_reset = 0x%x",
                 control | pci_config::soft_reset_start);
    adapter.cfgBar.write32(pci_config::soft_reset, control | pci_config::soft_reset_start);

    adapter.ue_state = NRVNET_UE_AWAIT_POLL;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Invoked Chip Soft Reset");
}

void nrvnet_awaitReadyPoll(nrvnet_adapter& adapter)
{
    const uint64_t elapsed = nrvnet_msSinceUe(adapter);
    if (nrvnet_waitTraceIsDue(adapter))
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Time lapsed after UE Detected = %ld ms,  ue2rp = %d", elapsed,
                     adapter.ue2rp.get());
    if (elapsed >= adapter.ue2rp)
        adapter.ue_state = NRVNET_UE_POLL_READY;
}

void nrvnet_pollFirmwareReady(nrvnet_adapter& adapter)
{
    const uint64_t elapsed = nrvnet_msSinceUe(adapter);
    const uint32_t portStatus = nrvnet_portStatus(adapter);
    if (nrvnet_waitTraceIsDue(adapter))
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Time lapsed after UE Detected = %ld ms, port_status = 0x%x",
                     elapsed, portStatus);

    if (elapsed >= READY_TIMEOUT_MS) {
        nrvnet_giveUp(adapter);
        NRVNET_ERR(adapter,
                   "Timedout waiting for f/w Ready.Time lapsed after UE Detected >= 35s. Taking normal UE path");
    } else if (portStatus == csr::post_stage_ready) {
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Done with polling. f/w ready. Restart Initialization");
        const nrvnet_spinGuard guard{adapter.mcc_compl_worker_lock};
        adapter.ue_state = NRVNET_UE_REINIT;
        vmk_WorldWakeup(&adapter.tpeWakeEvent);
    }
}

// Korrin's firmware recovers on its own once the port is reset.
void nrvnet_detectKorrinError(nrvnet_adapter& adapter)
{
    const uint32_t portStatus = adapter.dbBar.read32(korrin::port_status);
    if (!(portStatus & korrin::port_status_error))
        return;

    adapter.hw_error = true;
    NRVNET_ERR(adapter, "vhiport status 0x%x", portStatus);
    NRVNET_ERR(adapter, "vhiport error1 0x%x", adapter.dbBar.read32(korrin::port_error1));
    NRVNET_ERR(adapter, "vhiport error2 0x%x", adapter.dbBar.read32(korrin::port_error2));

    if (adapter.state.testAndSet(NRVNET_STATE_KORRIN_RECOVERY))
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Error recovery already going on, return");
    else if (nrvnet_reset(adapter, /*force=*/false) == VMK_OK)
        adapter.state.clear(NRVNET_STATE_KORRIN_RECOVERY);
}

bool nrvnet_reinitAfterUe(nrvnet_adapter& adapter)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 4, "Error recovery: Reinit Start");
    adapter.hw_error = true;
    if (nrvnet_reset(adapter, /*force=*/true) != VMK_OK) {
        NRVNET_ERR(adapter, "Adapter Recovery failed");
        return false;
    }

    adapter.lastRecoveryMs = vmk_TimerGetMS();
    ++adapter.recoveryCount;
    adapter.recoveryLogCount = 0;
    adapter.ue_state = NRVNET_UE_WATCHING;
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "Adapter recovery Successful");
    return true;
}

} // namespace

void nrvnet_detectDumpUe(nrvnet_adapter& adapter)
{
    if (adapter.hw_error)
        return;
    if (adapter.chip.isKorrin())
        return nrvnet_detectKorrinError(adapter);

    switch (adapter.ue_state.load()) {
    case NRVNET_UE_WATCHING:
        return nrvnet_watchForUe(adapter);
    case NRVNET_UE_AWAIT_VERDICT:
        return nrvnet_readVerdict(adapter);
    case NRVNET_UE_SOFT_RESET:
        return nrvnet_softResetChip(adapter);
    case NRVNET_UE_AWAIT_POLL:
        return nrvnet_awaitReadyPoll(adapter);
    case NRVNET_UE_POLL_READY:
        return nrvnet_pollFirmwareReady(adapter);
    case NRVNET_UE_REINIT:
        return;
    }
}

vmk_Status nrvnet_tpeReInitWorkerThread(void* data)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(data);
    for (;;) {
        const bool failed = adapter.ue_state == NRVNET_UE_REINIT && !nrvnet_reinitAfterUe(adapter);

        // The lock keeps a request from slipping in between the look and the sleep.
        nrvnet_spinGuard guard{adapter.mcc_compl_worker_lock};
        if (!failed && adapter.ue_state == NRVNET_UE_REINIT)
            continue;
        if (vmk_WorldWait(&adapter.tpeWakeEvent, guard.handOver(), VMK_TIMEOUT_UNLIMITED_MS, __func__) ==
            VMK_DEATH_PENDING)
            return VMK_OK;
    }
}

vmk_Status nrvnet_prepareRecovery(nrvnet_adapter& adapter)
{
    if (!adapter.chip.isKorrin()) {
        nrvnet_ueBits mask;
        const vmk_Status status = nrvnet_readUeBits(adapter, pci_config::ue_mask_low, pci_config::ue_mask_high, mask);
        if (status != VMK_OK)
            return status;
        adapter.ue_status_lo_mask = mask.lo;
        adapter.ue_status_hi_mask = mask.hi;
    }

    adapter.ueRecoverySupported = false;
    adapter.tpeRecovery = tpe_recovery;
    if (tpe_recovery)
        nrvnet_cmdSetUeRecovery(adapter);
    return VMK_OK;
}
