// The host's side of the control path: the mailbox memory, the locks and the statistics buffer.
#include "nrvnet/device/control.h"

#include "nrvnet/clock.h"
#include "nrvnet/commands/channel.h"
#include "wire/wrb.h"

namespace {

vmk_Status nrvnet_createSemaphores(nrvnet_adapter& adapter)
{
    const struct {
        nrvnet_semaphore& semaphore;
        const char* label;
        const char* name;
    } rows[] = {
        {adapter.mbox_lock, "mbox_lock", "Mbox lock for nrvnet"},
        {adapter.pmac_lock, "pmac_lock", "pmac_lock for nrvnet"},
        {adapter.reset_lock, "reset_lock", "Reset (FLR) lock for nrvnet"},
        {adapter.dump_lock, "dump_lock", "Dump lock for nrvnet"},
    };
    for (const auto& row : rows) {
        if (const vmk_Status status = row.semaphore.create(row.name); status != VMK_OK) {
            NRVNET_ERR(adapter, "Failed to create %s semaphore, status: 0x%x", row.label, status);
            return status;
        }
    }
    return VMK_OK;
}

vmk_Status nrvnet_createSpinlocks(nrvnet_adapter& adapter)
{
    const struct {
        nrvnet_spinlock& lock;
        const char* failure;
    } rows[] = {
        {adapter.mcc_lock, "Failed to create mcc_lock spinlock, status:"},
        {adapter.mcc_cq_lock, "Failed to create mcc_cq_lock spinlock, error"},
        {adapter.mcc_compl_wait_lock, "Failed to create mcc_compl_wait_lock spinlock, status:"},
        {adapter.mcc_compl_worker_lock, "Failed to create mcc_compl_worker_lock spinlock, status:"},
    };
    for (const auto& row : rows) {
        if (const vmk_Status status = row.lock.create(); status != VMK_OK) {
            NRVNET_ERR(adapter, "%s 0x%x", row.failure, status);
            return status;
        }
    }
    return VMK_OK;
}

// A management call may still be ending its statistics query when a recovery replaces the buffer.
void nrvnet_replaceStatsBuffer(nrvnet_adapter& adapter, nrvnet_dmaBuffer buffer)
{
    while (adapter.statsPending.exchange(true))
        nrvnet_sleepMs(1);
    adapter.statsBuffer = std::move(buffer);
    adapter.statsPending = false;
}

} // namespace

vmk_Status nrvnet_ctrlInit(nrvnet_adapter& adapter)
{
    nrvnet_dmaBuffer mailbox;
    if (!nrvnet_mpoolAllocMap(adapter, mailbox, sizeof(Mailbox) + mailbox_alignment))
        return VMK_FAILURE;

    if (!adapter.state.has(NRVNET_STATE_REINIT)) {
        if (const vmk_Status status = nrvnet_createSemaphores(adapter); status != VMK_OK)
            return status;
        if (const vmk_Status status = nrvnet_createSpinlocks(adapter); status != VMK_OK)
            return status;
    }

    const nrvnet_semaGuard guard{adapter.mbox_lock};
    adapter.mbox.mem = std::move(mailbox);
    return VMK_OK;
}

void nrvnet_ctrlCleanup(nrvnet_adapter& adapter)
{
    if (!adapter.mbox.mem)
        return;

    const nrvnet_semaGuard guard{adapter.mbox_lock};
    nrvnet_releaseOrphans(adapter);
    nrvnet_mpoolUnmapFree(adapter.mbox.mem);
}

int nrvnet_statsInit(nrvnet_adapter& adapter)
{
    nrvnet_dmaBuffer buffer;
    if (!nrvnet_mpoolAllocMap(adapter, buffer, statistics_format(adapter.chip.statsLayout).command_size))
        return -1;
    nrvnet_replaceStatsBuffer(adapter, std::move(buffer));
    return 0;
}

void nrvnet_statsCleanup(nrvnet_adapter& adapter)
{
    nrvnet_replaceStatsBuffer(adapter, {});
}
