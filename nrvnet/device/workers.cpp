// A function's worlds: the once-a-second worker, and the reaper of command completions.
#include "nrvnet/device/workers.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "nrvnet/commands/commands.h"
#include "nrvnet/datapath/receive.h"
#include "nrvnet/device/recovery.h"
#include "nrvnet/uplink/shared_data.h"
#include "wire/nic_queues.h"

#include <algorithm>

namespace {

constexpr uint32_t WORKER_PERIOD_MS = 1000;
constexpr uint32_t REAPER_PERIOD_MS = 100;

// The adaptive delay keeps each event queue between these rates, in interrupts a second.
constexpr uint32_t RATE_HIGH = 16000;
constexpr uint32_t RATE_LOW = 14000;
constexpr uint32_t DELAY_STEP_US = 10;
constexpr uint32_t DELAY_NEGLIGIBLE_US = 20;

constexpr uint32_t nrvnet_delayMultiplier(uint32_t delayUs)
{
    return delayUs * 65 / 100;
}

uint32_t nrvnet_nextDelay(const nrvnet_aicObj& aic, uint32_t rate)
{
    if (!aic.adaptive)
        return aic.fixed_eqd;

    uint32_t delay = aic.cur_eqd;
    if (rate > RATE_HIGH)
        delay += DELAY_STEP_US;
    else if (rate < RATE_LOW)
        delay = delay < DELAY_NEGLIGIBLE_US ? 0 : delay / 2;
    else
        return delay;
    return std::max(std::min(delay, aic.max_eqd.get()), aic.min_eqd.get());
}

void nrvnet_eqdUpdate(nrvnet_adapter& adapter)
{
    EqDelay changes[NRVNET_MAX_VECTORS];
    size_t count = 0;

    for (uint32_t i = 0; i < adapter.numEqs; ++i) {
        nrvnet_eqObj& eqo = adapter.eqObjs[i];
        nrvnet_aicObj& aic = adapter.aicObjs[i];

        const uint32_t interrupts = eqo.int_count;
        const bool wrapped = interrupts < aic.prevIntCount;
        const uint32_t rate = interrupts - aic.prevIntCount - wrapped;
        eqo.ips = rate;
        aic.prevIntCount = interrupts;

        if (const uint32_t delay = nrvnet_nextDelay(aic, rate); delay != aic.cur_eqd) {
            aic.cur_eqd = delay;
            changes[count++] = {.eq_id = eqo.q.id, .delay_multiplier = nrvnet_delayMultiplier(delay)};
        }
    }
    for (size_t first = 0; first < count; first += max_eq_delays)
        nrvnet_cmdModifyEqd(adapter, {changes + first, std::min(count - first, max_eq_delays)});
}

void nrvnet_updateStats(nrvnet_adapter& adapter)
{
    uint64_t rxPkts = 0, rxBytes = 0, rxMcastPkts = 0, txPkts = 0, txBytes = 0;
    for (const nrvnet_rxObj& rxo : adapter.rxRings()) {
        rxPkts += rxo.rx_pkts;
        rxBytes += rxo.rx_bytes;
        rxMcastPkts += rxo.rx_mcast_pkts;
    }
    for (const nrvnet_txObj& txo : adapter.txRings()) {
        if (txo.exists()) {
            txPkts += txo.tx_pkts;
            txBytes += txo.tx_bytes;
        }
    }

    adapter.totals.rxPkts = rxPkts;
    adapter.totals.rxBytes = rxBytes;
    adapter.totals.rxMcastPkts = rxMcastPkts;
    adapter.totals.txPkts = txPkts;
    adapter.totals.txBytes = txBytes;
}

// A ring without buffers gets no completions, so its netpoll would never refill it.
void nrvnet_refillStarvedRings(nrvnet_adapter& adapter)
{
    for (nrvnet_rxObj& rxo : adapter.rxRings()) {
        if (const bool starved = rxo.rx_post_starved.exchange(false)) {
            NRVNET_TRACE(adapter, NRVNET_DBG_WORKER, 3, "nrvnet workerThread rx_post_starved:0x%x", starved);
            nrvnet_postRxFrags(rxo, NRVNET_MAX_RX_POST);
        }
    }
}

void nrvnet_housekeeping(nrvnet_adapter& adapter)
{
    // Neither a reset nor a quiesce may take the rings away in the middle of a pass. The pass is left out rather than
    // put off: the lock's holder may be waiting for a halted chip, which only this world's next look can find out.
    const nrvnet_semaGuard guard{adapter.reset_lock, nrvnet_ifFree};
    if (!guard.holds() || adapter.state.has(NRVNET_STATE_QUIESCING))
        return;

    if (adapter.ioStarted && !adapter.state.has(NRVNET_STATE_IO_QUIESCED))
        nrvnet_refillStarvedRings(adapter);
    nrvnet_updateStats(adapter);
    nrvnet_pushPendingLinkState(adapter);
    if (adapter.state.testAndClear(NRVNET_STATE_SFP_PENDING))
        nrvnet_checkSFPs(adapter);
    nrvnet_eqdUpdate(adapter);
}

void nrvnet_setReaperSleeps(nrvnet_adapter& adapter, bool sleeps)
{
    const nrvnet_spinGuard guard{adapter.mcc_compl_worker_lock};
    adapter.reaperSleeps = sleeps;
}

} // namespace

vmk_Status nrvnet_startWorld(nrvnet_adapter& adapter, const char* name, vmk_Status (*body)(void*), vmk_WorldID& world)
{
    const vmk_WorldProps props{.name = name,
                               .module = nrvnetDriver.moduleId,
                               .startFunction = body,
                               .data = &adapter,
                               .schedClass = VMK_WORLD_SCHED_CLASS_DEFAULT,
                               .heap = nrvnetDriver.heap};
    return vmk_WorldCreate(&props, &world);
}

void nrvnet_stopWorld(vmk_WorldID& world)
{
    if (world == VMK_INVALID_WORLD_ID)
        return;
    vmk_WorldDestroy(world);
    vmk_WorldWaitForDeath(world);
    world = VMK_INVALID_WORLD_ID;
}

vmk_Status nrvnet_workerThread(void* data)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(data);
    do {
        if (adapter.ueCheckEnabled)
            nrvnet_detectDumpUe(adapter);
        nrvnet_housekeeping(adapter);
    } while (vmk_WorldWait(VMK_EVENT_NONE, nullptr, WORKER_PERIOD_MS, __func__) != VMK_DEATH_PENDING);
    return VMK_OK;
}

// While I/O runs, ring 0's netpoll collects the completions and this world sleeps.
vmk_Status nrvnet_processMccWorkerThread(void* data)
{
    nrvnet_adapter& adapter = nrvnet_adapterOf(data);
    for (;;) {
        nrvnet_setReaperSleeps(adapter, true);
        const bool polling = !adapter.inError() && adapter.state.has(NRVNET_STATE_IO_QUIESCED);
        if (polling)
            nrvnet_processMcc(adapter);

        nrvnet_spinGuard guard{adapter.mcc_compl_worker_lock};
        if (!adapter.reaperSleeps)
            continue;
        if (vmk_WorldWait(&adapter.reaperSleeps, guard.handOver(),
                          polling ? REAPER_PERIOD_MS : VMK_TIMEOUT_UNLIMITED_MS, __func__) == VMK_DEATH_PENDING)
            return VMK_OK;
    }
}

void nrvnet_wakeReaper(nrvnet_adapter& adapter)
{
    nrvnet_setReaperSleeps(adapter, false);
    vmk_WorldWakeup(&adapter.reaperSleeps);
}
