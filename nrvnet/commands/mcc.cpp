// The management command queue (MCC): posting a command, waiting for it, and taking the completions.
//
// The locks nest in this order: mcc_lock, mcc_cq_lock, mcc_compl_wait_lock.
#include "nrvnet/commands/channel.h"
#include "nrvnet/commands/context.h"
#include "nrvnet/commands/events.h"
#include "nrvnet/datapath/doorbells.h"
#include "wire/registers.h"

#include <bitset>
#include <cstring>

namespace {

constexpr unsigned POLLS = 120000;
constexpr uint32_t POLL_US = 100;
constexpr unsigned CHECKPOINTS = 3;

// Makes the firmware take a post-mortem dump.
void nrvnet_generateUE(nrvnet_adapter& adapter)
{
    NRVNET_ERR(adapter, "Injecting fatal error for post-mortem dump");
    if (adapter.chip.isTidewell()) {
        adapter.csrBar.write32(csr::inject_ue_arm, register_all_ones);
        adapter.csrBar.write32(csr::inject_ue_trigger, 0);
    } else if (adapter.chip.isOrvale()) {
        const vmk_VA control = adapter.cfgBar.va + pci_config::inject_ue;
        vmk_MmioWrite8(control, vmk_MmioRead8(control) | pci_config::inject_ue_start);
    }
}

// Puts the command into the ring's next WRB and returns that slot's context, or null. The caller holds mcc_lock.
nrvnet_wrbContext* nrvnet_wrbFromMccq(nrvnet_sender& command)
{
    nrvnet_adapter& adapter = command.adapter;
    nrvnet_queueInfo& ring = adapter.mcc.q;
    if (!ring.created) {
        NRVNET_ERR(adapter, "Cannot allocate WRBs since Mcc Q doesn't exist");
        return nullptr;
    }
    if (ring.used >= ring.len) {
        NRVNET_ERR(adapter, "MCC Queue full. F/w  not responding");
        return nullptr;
    }
    if (adapter.inError()) {
        NRVNET_THROTTLED("%s: Error in Card Detected! Cannot allocate WRBs hw_error:%d|fw_timeout:%d", adapter.pciName,
                         adapter.hw_error.load(), adapter.fw_timeout.load());
        return nullptr;
    }

    // Commands complete in any order, so a ring with room may still be waiting for the slot at its head.
    const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    nrvnet_wrbContext& context = adapter.mcc.contexts[ring.head];
    if (context.sender || context.orphan) {
        NRVNET_ERR(adapter, "Unexpected Error, wrb context indicates MCC completion is pending. Cannot allocate WRBs");
        return nullptr;
    }

    auto& wrb = ring.entry<nrvnet_mccWrb>(ring.head);
    ring.head = ring.next(ring.head);
    ++ring.used;
    std::memset(&wrb, 0, sizeof wrb);
    nrvnet_wrbFill(wrb, command, context);
    nrvnet_contextOpen(context, command, wrb);
    return &context;
}

void nrvnet_mccNotify(nrvnet_adapter& adapter)
{
    if (adapter.inError())
        NRVNET_ERR(adapter, "Error in Card Detected! Cannot issue MCC commands");
    else
        adapter.dbBar.write32(doorbell::mcc, doorbell::wrbs_value(adapter.mcc.q.id, 1));
}

int nrvnet_mccNotifyWait(nrvnet_sender& command, nrvnet_wrbContext& context)
{
    nrvnet_adapter& adapter = command.adapter;
    nrvnet_mccNotify(adapter);
    for (unsigned poll = 0; poll < POLLS; ++poll) {
        if (adapter.inError())
            return -VMK_IO_ERROR;
        nrvnet_processMcc(adapter);
        if (adapter.mcc.q.used == 0) {
            // The command has ended, even if its completion carried a wrong tag.
            const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
            nrvnet_contextClose(context);
            return command.header().response.status;
        }
        vmk_DelayUsecs(POLL_US);
    }

    NRVNET_ERR(adapter, "MCC poll timed out!");
    adapter.fw_timeout = true;
    if (!adapter.chip.isKorrin())
        nrvnet_generateUE(adapter);
    return -VMK_IO_ERROR;
}

// Returns whether the command ended within the time.
bool nrvnet_sleepOnCommand(nrvnet_sender& command, vmk_WorldEventID event, uint32_t budgetMs, const char* reason)
{
    const uint64_t deadline = vmk_TimerGetMS() + budgetMs;
    for (;;) {
        nrvnet_spinGuard guard{command.adapter.mcc_compl_wait_lock};
        if (!command.pending)
            return true;
        const uint64_t now = vmk_TimerGetMS();
        if (now >= deadline)
            return false;
        const vmk_Status status = vmk_WorldWait(event, guard.handOver(), static_cast<uint32_t>(deadline - now), reason);
        // A world that is being destroyed may not sleep, but it must see its command through.
        if (status != VMK_OK && status != VMK_TIMEOUT)
            vmk_DelayUsecs(POLL_US);
    }
}

// Returns whether the reply was still outstanding.
bool nrvnet_stopWaiting(nrvnet_sender& command)
{
    const nrvnet_spinGuard guard{command.adapter.mcc_compl_wait_lock};
    return std::exchange(command.pending, false);
}

int nrvnet_asyncWorldWait(nrvnet_sender& command, const IOCTL_REQUEST_HEADER& request, vmk_WorldEventID event,
                          uint32_t timeoutMs, const char* name)
{
    nrvnet_adapter& adapter = command.adapter;
    const unsigned subsystem = static_cast<unsigned>(request.subsystem);
    const uint32_t budgetMs = timeoutMs / CHECKPOINTS;
    char reason[64];
    vmk_StringFormat(reason, sizeof reason, nullptr, "Waiting for %s response", name);

    for (unsigned checkpoint = 1; checkpoint <= CHECKPOINTS; ++checkpoint) {
        if (nrvnet_sleepOnCommand(command, event, budgetMs, reason))
            return command.header().response.status;
        if (adapter.inError()) {
            NRVNET_ERR(adapter, "%s: %s Error in card detected..Ignoring ioctl opcode: 0x%x, subsystem:0x%x",
                       adapter.pciName, name, request.opcode, subsystem);
            nrvnet_stopWaiting(command);
            return VMK_FAILURE;
        }
        NRVNET_ERR(adapter,
                   "%s: Checkpoint %d (%d sec) No resp for MCC cmd opcode: 0x%x, subsystem:0x%x,timeout:%d, req_len:%d",
                   name, checkpoint, static_cast<int>(checkpoint * budgetMs / VMK_MSEC_PER_SEC), request.opcode,
                   subsystem, request.timeout, request.request_length);
        nrvnet_processMcc(adapter); // in case an interrupt was missed
    }
    if (!nrvnet_stopWaiting(command))
        return command.header().response.status;

    NRVNET_ERR(adapter, "%s: MCC cmd timed out. opcode: 0x%x, subsystem:0x%x, timeout:%d, req_len:%d", name,
               request.opcode, subsystem, request.timeout, request.request_length);
    adapter.fw_timeout = true;
    nrvnet_generateUE(adapter);
    return VMK_TIMEOUT;
}

// Gives the command a WRB, and then runs `send` with its context while mcc_lock is still held.
template <typename Send>
int nrvnet_withWrb(nrvnet_sender& command, Send send)
{
    const nrvnet_spinGuard guard{command.adapter.mcc_lock, nrvnet_mayFail};
    if (guard.status() != VMK_OK) {
        NRVNET_ERR(command.adapter, "SpinlockLOck failed 0x%x error", guard.status());
        return guard.status();
    }
    nrvnet_wrbContext* context = nrvnet_wrbFromMccq(command);
    return context ? send(*context) : -VMK_BUSY;
}

// The tag comes from the device, so it is checked and never followed.
std::optional<size_t> nrvnet_slotOfTag(const nrvnet_mccObj& mcc, uint64_t tag)
{
    const uint64_t offset = tag - nrvnet_contextTag(mcc.contexts[0]);
    if (offset >= sizeof mcc.contexts || offset % sizeof(nrvnet_wrbContext) != 0)
        return std::nullopt;
    return offset / sizeof(nrvnet_wrbContext);
}

using nrvnet_slotSet = std::bitset<NRVNET_MCC_Q_LEN>;

void nrvnet_takeCompletion(nrvnet_adapter& adapter, const CommandCompletion& completion, nrvnet_slotSet& completed)
{
    nrvnet_mccObj& mcc = adapter.mcc;
    const std::optional<size_t> slot = nrvnet_slotOfTag(mcc, completion.tag);
    nrvnet_mccComplProcess(adapter, completion, slot ? &mcc.contexts[*slot] : nullptr);
    if (slot)
        completed[*slot] = true;
    // A completion that nobody asked for must not make the ring look full.
    if (mcc.q.used != 0)
        --mcc.q.used;
}

// Wakes the sender of a completed command, or frees the buffer that it left behind.
void nrvnet_finishSlot(nrvnet_adapter& adapter, nrvnet_wrbContext& context)
{
    nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
    const nrvnet_dmaBuffer orphan = context.request ? nrvnet_dmaBuffer{} : std::move(context.orphan);
    guard.unlock();
    vmk_WorldWakeup(&context);
}

} // namespace

int nrvnet_sender::post()
{
    return nrvnet_withWrb(*this, [&](nrvnet_wrbContext&) {
        nrvnet_mccNotify(adapter);
        return 0;
    });
}

int nrvnet_sender::poll()
{
    const int status =
        nrvnet_withWrb(*this, [&](nrvnet_wrbContext& slot) { return nrvnet_mccNotifyWait(*this, slot); });
    nrvnet_stopWaiting(*this);
    return status;
}

int nrvnet_sender::sleep(const char* name, uint32_t timeoutMs)
{
    const IOCTL_REQUEST_HEADER request = header().request; // the response overwrites it
    vmk_WorldEventID event{};
    const int status = nrvnet_withWrb(*this, [&](nrvnet_wrbContext& slot) {
        event = &slot;
        nrvnet_mccNotify(adapter);
        return 0;
    });
    return status != 0 ? status : nrvnet_asyncWorldWait(*this, request, event, timeoutMs, name);
}

int nrvnet_processMcc(nrvnet_adapter& adapter)
{
    nrvnet_queueInfo& cq = adapter.mcc.cq;
    nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    if (!cq.created)
        return 0;

    nrvnet_slotSet completed;
    int taken = 0;
    for (; taken < cq.len; ++taken) {
        auto& entry = cq.entry<nrvnet_mccCompl>(cq.tail);
        const uint32_t flags = nrvnet_completionFlags(entry);
        if (flags == 0)
            break;
        cq.tail = cq.next(cq.tail);
        if (!(flags & completion_valid))
            nrvnet_corruptCompletion(adapter);
        else if (flags & completion_async)
            nrvnet_asyncEventProcess(adapter, entry);
        else if (flags & completion_completed)
            nrvnet_takeCompletion(adapter, entry.command, completed);
        nrvnet_completionConsumed(entry);
    }
    if (taken == 0)
        return 0;
    nrvnet_cqNotify(adapter, cq.id, adapter.mcc.asyncEnabled, taken);
    guard.unlock();

    for (size_t slot = 0; slot < completed.size(); ++slot)
        if (completed[slot])
            nrvnet_finishSlot(adapter, adapter.mcc.contexts[slot]);
    return taken;
}

void nrvnet_asyncMccEnable(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    nrvnet_cqNotify(adapter, adapter.mcc.cq.id, true, 0);
    adapter.mcc.asyncEnabled = true;
}

void nrvnet_asyncMccDisable(nrvnet_adapter& adapter)
{
    const nrvnet_spinGuard guard{adapter.mcc_cq_lock};
    adapter.mcc.asyncEnabled = false;
}

void nrvnet_abortPendingCommands(nrvnet_adapter& adapter)
{
    nrvnet_mccObj& mcc = adapter.mcc;
    {
        const nrvnet_spinGuard posting{adapter.mcc_lock};
        const nrvnet_spinGuard completing{adapter.mcc_cq_lock};
        mcc.q.created = false;
        mcc.cq.created = false;
    }

    for (int slot = 0; slot < NRVNET_MCC_Q_LEN; ++slot) {
        const nrvnet_spinGuard guard{adapter.mcc_compl_wait_lock};
        nrvnet_sender* sender = mcc.contexts[slot].sender;
        if (!sender || !sender->pending)
            continue;
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "wait_mcc_compl != 0 @ mcc q offset %d (0x%x)", slot,
                     sender->pending);
        sender->pending = false;
        sender->header().response.status = FW_STATUS_FAILED;
        vmk_WorldWakeup(&mcc.contexts[slot]);
        NRVNET_TRACE(adapter, NRVNET_DBG_UPLINK, 0, "Woken up the pending MCC Req Thread");
    }
}
