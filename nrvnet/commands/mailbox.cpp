// The bootstrap mailbox: one command at a time, polled to its end. It needs no queue, so it creates them.
#include "nrvnet/commands/context.h"
#include "wire/registers.h"

#include <cstring>

namespace {

constexpr unsigned READY_POLLS = 12001;
constexpr uint64_t READY_POLL_US = 1000;

// The caller holds mbox_lock.
nrvnet_mccWrb* nrvnet_wrbFromMbox(nrvnet_adapter& adapter)
{
    if (adapter.inError()) {
        NRVNET_ERR(adapter, "Error in Card Detected! Cannot allocate WRB from Mail box");
        return nullptr;
    }
    if (!adapter.mbox.mem)
        return nullptr;
    nrvnet_mccWrb* wrb = &adapter.mbox.mem.as<Mailbox>()->wrb;
    std::memset(wrb, 0, sizeof *wrb);
    return wrb;
}

int nrvnet_mboxDbReadyWait(nrvnet_adapter& adapter)
{
    for (unsigned sleeps = 0;; ++sleeps) {
        if (adapter.inError())
            return -VMK_IO_ERROR;
        const uint32_t value = adapter.dbBar.read32(doorbell::mailbox);
        if (value == register_all_ones) {
            NRVNET_ERR(adapter, "pci slot disconnected");
            return -1;
        }
        if (value & doorbell::mailbox_ready)
            return 0;
        if (sleeps == READY_POLLS)
            break;
        // A world that is being destroyed may not sleep, but it must see its command through.
        if (vmk_WorldSleep(READY_POLL_US) != VMK_OK)
            vmk_DelayUsecs(READY_POLL_US);
    }
    vmk_LogBacktraceMessage();
    NRVNET_ERR(adapter, "Mailbox Poll timed out\n");
    adapter.fw_timeout = true;
    return -1;
}

int nrvnet_mboxCompletion(nrvnet_adapter& adapter, nrvnet_mccCompl& entry)
{
    const uint32_t flags = nrvnet_completionFlags(entry);
    if (flags == 0) {
        NRVNET_ERR(adapter, "Invalid mailbox completion");
        return -1;
    }
    nrvnet_completionConsumed(entry);
    if (!(flags & completion_valid)) {
        nrvnet_corruptCompletion(adapter);
        return -1;
    }

    nrvnet_wrbContext& context = adapter.mbox.context;
    const bool tagged = entry.command.tag == nrvnet_contextTag(context);
    const int status = nrvnet_mccComplProcess(adapter, entry.command, tagged ? &context : nullptr);

    // Whatever the tag, the mailbox held no other command.
    const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    nrvnet_contextClose(context);
    return status;
}

// Posts the mailbox's WRB, which holds either the command or a pattern.
int nrvnet_mboxNotifyWait(nrvnet_adapter& adapter, nrvnet_sender* command)
{
    Mailbox& mailbox = *adapter.mbox.mem.as<Mailbox>();
    const uint64_t address = adapter.mbox.mem.busAddr;

    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 4, "Going to check Mbox ready");
    if (const int status = nrvnet_mboxDbReadyWait(adapter))
        return status;

    // A ready mailbox is done with its last command, even if the sender of that never saw it end.
    nrvnet_contextForget(adapter, adapter.mbox.context);
    if (command) {
        const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
        nrvnet_contextOpen(adapter.mbox.context, *command, mailbox.wrb);
    }

    for (const uint32_t half : {doorbell::mailbox_high_value(address), doorbell::mailbox_low_value(address)}) {
        adapter.dbBar.write32(doorbell::mailbox, half);
        if (const int status = nrvnet_mboxDbReadyWait(adapter))
            return status;
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 4, "Mbox ready");
    return nrvnet_mboxCompletion(adapter, mailbox.completion);
}

} // namespace

int nrvnet_sender::mailbox()
{
    const nrvnet_semaGuard guard{adapter.mbox_lock};
    nrvnet_mccWrb* wrb = nrvnet_wrbFromMbox(adapter);
    if (!wrb)
        return -VMK_BUSY;
    nrvnet_wrbFill(*wrb, *this, adapter.mbox.context);
    return nrvnet_mboxNotifyWait(adapter, this);
}

int nrvnet_mboxSendPattern(nrvnet_adapter& adapter, const MailboxPattern& pattern)
{
    const nrvnet_semaGuard guard{adapter.mbox_lock};
    nrvnet_mccWrb* wrb = nrvnet_wrbFromMbox(adapter);
    if (!wrb)
        return -VMK_BUSY;
    std::memcpy(wrb, pattern.data(), pattern.size());
    return nrvnet_mboxNotifyWait(adapter, nullptr);
}
