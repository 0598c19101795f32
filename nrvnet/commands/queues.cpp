// The commands that create and destroy queues, and tune their interrupts.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "wire/registers.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// All ones for 0, in a field of any width.
uint32_t nrvnet_log2(uint32_t value)
{
    return static_cast<uint32_t>(std::bit_width(value)) - 1;
}

uint32_t nrvnet_countCode(const nrvnet_queueInfo& ring)
{
    return nrvnet_log2(ring.len / queue_count_unit);
}

uint8_t nrvnet_ringSizeCode(const nrvnet_queueInfo& ring)
{
    return static_cast<uint8_t>(std::bit_width(ring.len) % 16);
}

uint16_t nrvnet_pagesSpanned(const nrvnet_queueInfo& ring)
{
    const size_t lead = reinterpret_cast<uintptr_t>(ring.mem.va) % queue_page_size;
    return static_cast<uint16_t>((lead + ring.bytes() + queue_page_size - 1) / queue_page_size);
}

// The list is not aligned, so it comes as bytes.
void nrvnet_cmdPageAddrsPrepare(nrvnet_adapter& adapter, void* list, size_t maxPages, const nrvnet_queueInfo& ring)
{
    const int pages = static_cast<int>(std::min<size_t>(nrvnet_pagesSpanned(ring), maxPages));
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "-------- %d buf pages va %p size %d --------", pages, ring.mem.va,
                 ring.bytes());
    for (int page = 0; page < pages; ++page) {
        const uint64_t address = ring.mem.busAddr + page * queue_page_size;
        std::memcpy(static_cast<uint8_t*>(list) + page * sizeof address, &address, sizeof address);
        NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "Hi - 0x%x, low 0x%x --", static_cast<uint32_t>(address >> 32),
                     static_cast<uint32_t>(address));
    }
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "--------------------------------------------");
}

// Completes a create request with the ring's pages, sends it, and records what the firmware made.
template <typename Params>
int nrvnet_createQueue(nrvnet_command<Params>& command, nrvnet_queueInfo& ring,
                       int (nrvnet_sender::*send)() = &nrvnet_sender::mailbox)
{
    auto& request = command->request;
    request.num_pages = nrvnet_pagesSpanned(ring);
    nrvnet_cmdPageAddrsPrepare(command.adapter, request.pages, sizeof request.pages / sizeof(uint64_t), ring);
    if (const int status = (command.*send)())
        return status;
    ring.id = command->response.id;
    ring.created = true;
    return 0;
}

// The delay between interrupts in the controller's units, rounded to the nearest.
uint32_t nrvnet_delayMultiplier(uint32_t interruptsPerSecond)
{
    constexpr uint32_t usPerSecond = 1000000;
    constexpr uint32_t maxRateTenths = 6510420;

    if (interruptsPerSecond == 0)
        return 0;
    const uint32_t interval = usPerSecond / interruptsPerSecond;
    if (interval == 0)
        return eq_max_delay_multiplier;
    return std::min(((maxRateTenths - 10 * interval) / interval + 5) / 10, eq_max_delay_multiplier);
}

int nrvnet_cmdMccqExtCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& mccq, const nrvnet_queueInfo& cq)
{
    nrvnet_command<MccqExtCreateParams> command{
        adapter, op::common::create_mcc_extended, {.version = adapter.chip.versions.mccqCreate}};
    auto& request = command->request;
    request.async_event_mask = event_mask(EventCode::link_state) | event_mask(EventCode::group5) |
                               event_mask(EventCode::qnq) |
                               (adapter.chip.isTidewell() ? 0 : event_mask(EventCode::port));
    request.context.ring_size_code = nrvnet_ringSizeCode(mccq);
    request.context.valid = true;
    if (adapter.chip.versions.mccqCreate == 0) {
        request.context.cq_id = cq.id;
    } else {
        request.cq_id = cq.id;
        request.context.async_cq_id = cq.id;
        request.context.async_cq_valid = true;
    }
    return nrvnet_createQueue(command, mccq);
}

int nrvnet_cmdMccqOrgCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& mccq, const nrvnet_queueInfo& cq)
{
    nrvnet_command<MccqCreateParams> command{adapter, op::common::create_mcc};
    command->request.context = {.ring_size_code = nrvnet_ringSizeCode(mccq), .cq_id = cq.id, .valid = true};
    return nrvnet_createQueue(command, mccq);
}

Opcode nrvnet_destroyOpcode(nrvnet_queueType type)
{
    switch (type) {
    case nrvnet_queueType::eq:
        return op::common::destroy_eq;
    case nrvnet_queueType::cq:
        return op::common::destroy_cq;
    case nrvnet_queueType::txq:
        return op::nic::destroy_tx_queue;
    case nrvnet_queueType::rxq:
        return op::nic::destroy_rx_queue;
    case nrvnet_queueType::mccq:
        return op::common::destroy_mcc;
    }
    vmk_Panic("Unknown Queue type");
}

} // namespace

int nrvnet_cmdEqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& eq, uint32_t interruptRate)
{
    nrvnet_command<EqCreateParams> command{adapter, op::common::create_eq};
    command->request = {
        .valid = true, .count_code = nrvnet_countCode(eq), .delay_multiplier = nrvnet_delayMultiplier(interruptRate)};
    return nrvnet_createQueue(command, eq);
}

int nrvnet_cmdCqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& cq, const nrvnet_queueInfo& eq,
                       nrvnet_cqOptions options)
{
    nrvnet_command<CqCreateParams> command{adapter, op::common::create_cq, {.version = adapter.chip.versions.cqCreate}};
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "Numpages %d, mem %p, size %d", nrvnet_pagesSpanned(cq), cq.mem.va,
                 cq.bytes());
    auto& request = command->request;
    request = {.no_delay = options.noDelay,
               .count_code = nrvnet_countCode(cq),
               .valid = true,
               .eventable = true,
               .armed = true};
    if (adapter.chip.versions.cqCreate == 0) {
        request.coalescing_watermark = options.coalescingWatermark;
        request.solicited_event = options.solicitedEvent;
        request.eq_id_v0 = eq.id;
    } else {
        request.page_size = 1;
        request.eq_id_v2 = eq.id;
    }
    const int status = nrvnet_createQueue(command, cq);
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "nrvnet_cmdCqCreate successfull!");
    return status;
}

int nrvnet_cmdMccqCreate(nrvnet_adapter& adapter, nrvnet_queueInfo& mccq, const nrvnet_queueInfo& cq)
{
    const int status = nrvnet_cmdMccqExtCreate(adapter, mccq, cq);
    if (status == 0 || adapter.chip.isKorrin())
        return status;
    NRVNET_ERR(adapter,
               "Upgrade to F/W ver 2.102.235.0 or newer to avoid conflicting priorities between NIC and FCoE traffic");
    return nrvnet_cmdMccqOrgCreate(adapter, mccq, cq);
}

int nrvnet_cmdTxqCreate(nrvnet_adapter& adapter, nrvnet_txObj& txo, uint32_t ifId)
{
    const uint8_t version = adapter.chip.versions.txqCreate;
    nrvnet_command<TxqCreateParams> command{adapter, op::nic::create_tx_queue, {.version = version}};
    command->request = {.protocol = txq_protocol_nic,
                        .type = txq_type_standard,
                        .ring_size_code = nrvnet_ringSizeCode(txo.q),
                        .cq_id = txo.cq.id};
    if (version != 0)
        command->request.interface_id = static_cast<uint16_t>(adapter.chip.isKorrin() ? adapter.defaultIfId : ifId);
    if (const int status = nrvnet_createQueue(command, txo.q))
        return status;
    txo.dbOffset = version == txq_create_names_doorbell ? command->response.doorbell_offset : doorbell::txq;
    return 0;
}

int nrvnet_cmdRxqCreateUseMcc(nrvnet_adapter& adapter, nrvnet_queueInfo& rxq, uint16_t cqId, uint32_t fragSize,
                              uint16_t maxFrameSize, uint32_t ifId, bool rss, uint8_t& rssId)
{
    nrvnet_command<RxqCreateParams> command{adapter, op::nic::create_rx_queue};
    command->request = {.cq_id = cqId,
                        .fragment_size_code = static_cast<uint8_t>(nrvnet_log2(fragSize)),
                        .interface_id = ifId,
                        .max_frame_size = maxFrameSize,
                        .rss_queue = rss};
    if (const int status = nrvnet_createQueue(command, rxq, &nrvnet_sender::poll))
        return status;
    rssId = command->response.rss_id;
    return 0;
}

int nrvnet_cmdRxqDestroy(nrvnet_adapter& adapter, const nrvnet_queueInfo& rxq)
{
    nrvnet_command<QueueDestroyParams> command{adapter, op::nic::destroy_rx_queue};
    command->request.id = rxq.id;
    return command.poll();
}

int nrvnet_cmdQDestroy(nrvnet_adapter& adapter, const nrvnet_queueInfo& ring, nrvnet_queueType type)
{
    nrvnet_command<QueueDestroyParams> command{adapter, nrvnet_destroyOpcode(type)};
    command->request.id = ring.id;
    return command.mailbox();
}

int nrvnet_cmdModifyEqd(nrvnet_adapter& adapter, std::span<const EqDelay> delays)
{
    if (delays.size() > max_eq_delays)
        return -VMK_BAD_PARAM;
    nrvnet_command<ModifyEqDelayParams> command{adapter, op::common::modify_eq_delay};
    command->request.count = static_cast<uint32_t>(delays.size());
    std::ranges::copy(delays, command->request.delays);
    return command.post();
}
