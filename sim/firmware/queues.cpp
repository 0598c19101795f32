/*
 * Creates and destroys the event, completion, command, transmit and receive queues of each
 * function as its driver asks. They lean on one another: a completion queue names an existing
 * event queue, and each command, transmit or receive queue needs a completion queue to itself.
 * Taking them down therefore goes in the opposite order, and a queue that another still names is
 * refused as in use. Creation checks the request and its page list first, then adds the queue to
 * the function's table, whose id goes back in the reply.
 */
#include "sim/firmware/queues.h"

#include "sim/firmware/hardware.h"
#include "sim/firmware/interfaces.h"
#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"
#include "wire/nic_commands.h"
#include "wire/registers.h"

namespace sim {
namespace {

const TopicRegistration<Queues> registration;

constexpr Status in_use = failed(FW_DETAIL_INVALID_REQUEST);

// The request carries no size for a receive ring, so the entry count is fixed here and the page
// list is checked against it.
constexpr uint32_t receive_ring_entries = rxq_pages * queue_page_size / sizeof(RxDescriptor);
// The codes are powers of two: 11 stands for fragments of 2048 bytes and 14 for 16384.
constexpr uint8_t min_fragment_size_code = 11;
constexpr uint8_t max_fragment_size_code = 14;
constexpr uint8_t first_rss_id = 0x40;

// Orvale gives every transmit queue a doorbell of its own.
constexpr uint32_t first_own_doorbell = 0x1000;
constexpr uint32_t own_doorbell_stride = 0x20;

// The page list must cover the ring exactly.
template <typename Entry, typename Request>
std::optional<Ring> ring_of(const Request& request, uint32_t entries)
{
    // Rounds up to whole pages. If a page were 4096 bytes, 1024 entries of 16 bytes would take 4
    // pages and 1025 would take 5.
    const size_t pages = (entries * sizeof(Entry) + queue_page_size - 1) / queue_page_size;
    // The second test keeps the loop below inside the request's own page array.
    if (request.num_pages != pages || pages > sizeof request.pages / sizeof(uint64_t))
        return {};

    Ring ring{.entries = entries, .entry_size = sizeof(Entry)};
    for (size_t i = 0; i < pages; i++) {
        const uint64_t page = request.pages[i];
        // Pages must be aligned because Ring::address_of adds an offset within the page to the
        // address stored here.
        if (page == 0 || page % queue_page_size != 0)
            return {};
        ring.pages.push_back(page);
    }
    return ring;
}

Status reply_id(Command& command, std::optional<uint32_t> id)
{
    return id ? command.reply(QueueCreated{uint16_t(*id)}) : out_of_resources;
}

uint16_t id_to_destroy(const Command& command)
{
    // The destroy requests of all five kinds of queue share this layout.
    return command.read<QueueDestroyParams>().request.id;
}

bool has_user(const FunctionQueues& queues, uint32_t cq_id)
{
    const auto uses_it = [&](const auto& queue) { return queue.cq_id == cq_id; };
    return queues.command.any(uses_it) || queues.transmit.any(uses_it) || queues.receive.any(uses_it);
}

// A completion queue serves one work queue.
bool is_free_cq(const FunctionQueues& queues, uint32_t cq_id)
{
    return queues.completion.contains(cq_id) && !has_user(queues, cq_id);
}

} // namespace

Queues::Queues(Firmware& firmware) : firmware_(firmware)
{
    // Two commands share this opcode and only the request's length tells them apart, so the length
    // must be looked at before anything is read as a queue.
    firmware.handle(op::common::create_eq, [this](Command& command) {
        return command.header.request_length == sizeof(EmiCancellerParams)
                   ? firmware_.topic<Ports>().set_emi_canceller(command)
                   : create_eq(command);
    });
    firmware.handle(op::common::create_cq, this, &Queues::create_cq, firmware.board().is_tidewell() ? 0 : 2);
    firmware.handle(op::common::create_mcc, this, &Queues::create_mcc);
    firmware.handle(op::common::create_mcc_extended, this, &Queues::create_mcc_extended,
                    firmware.chip() == ChipKind::korrin ? 1 : 0);
    firmware.handle(op::nic::create_tx_queue, this, &Queues::create_txq,
                    firmware.board().is_tidewell()        ? 0
                    : firmware.chip() == ChipKind::korrin ? 1
                                                          : 2);
    firmware.handle(op::nic::create_rx_queue, this, &Queues::create_rxq);
    firmware.handle(op::common::modify_eq_delay, this, &Queues::modify_eq_delay);

    firmware.handle(op::common::destroy_eq, this, &Queues::destroy_eq);
    firmware.handle(op::common::destroy_cq, this, &Queues::destroy_cq);
    firmware.handle(op::nic::destroy_rx_queue, this, &Queues::destroy_rxq);
    // No other queue refers to a command or transmit queue, so these two go without a check for
    // users.
    firmware.handle(op::common::destroy_mcc, [this](Command& command) {
        return of(command).command.erase(id_to_destroy(command)) ? success : illegal_field;
    });
    firmware.handle(op::nic::destroy_tx_queue, [this](Command& command) {
        return of(command).transmit.erase(id_to_destroy(command)) ? success : illegal_field;
    });
}

void Queues::reboot()
{
    // The tables are emptied, but command_queues_created_ runs on, so a queue made after the
    // reboot does not repeat the serial of an earlier one.
    for (auto& [number, queues] : functions_)
        queues = {};
}

Status Queues::create_eq(Command& command)
{
    const auto request = command.read<EqCreateParams>().request;
    // Each step of the code doubles the ring: code 0 gives queue_count_unit entries and code 2
    // gives four times as many.
    const std::optional<Ring> ring = ring_of<EventEntry>(request, queue_count_unit << request.count_code);
    if (!ring || !request.valid)
        return illegal_field;
    // An event queue starts unarmed, whereas a completion queue takes its armed state from the
    // request.
    return reply_id(command, of(command).event.add({{*ring}, request.delay_multiplier}));
}

Status Queues::create_cq(Command& command)
{
    const auto request = command.read<CqCreateParams>().request;
    // The id of the event queue sits in a different field in version 0, so the version must pick
    // it.
    const uint32_t eq_id = command.header.version == 0 ? request.eq_id_v0 : request.eq_id_v2;
    const std::optional<Ring> ring = ring_of<nrvnet_mccCompl>(request, queue_count_unit << request.count_code);
    if (!ring || !request.valid || !request.eventable || !of(command).event.contains(eq_id))
        return illegal_field;
    return reply_id(command, of(command).completion.add({{*ring, request.armed != 0}, eq_id}));
}

Status Queues::create_mcc(Command& command)
{
    const auto request = command.read<MccqCreateParams>().request;
    if (!request.context.valid)
        return illegal_field;
    // This older form has no event mask to read, so the queue is subscribed to link state alone.
    return add_mcc(command, ring_of<nrvnet_mccWrb>(request, ring_entries(request.context.ring_size_code)),
                   request.context.cq_id, event_mask(EventCode::link_state));
}

Status Queues::create_mcc_extended(Command& command)
{
    const auto request = command.read<MccqExtCreateParams>().request;
    const bool names_both_queues = command.header.version == 1;
    // Version 1 names the completion queue twice, once for asynchronous events. Both must be the
    // same, since a CommandQueue has room for one cq_id.
    if (!request.context.valid ||
        (names_both_queues && (!request.context.async_cq_valid || request.context.async_cq_id != request.cq_id)))
        return illegal_field;
    return add_mcc(command, ring_of<nrvnet_mccWrb>(request, ring_entries(request.context.ring_size_code)),
                   names_both_queues ? request.cq_id : request.context.cq_id, request.async_event_mask);
}

Status Queues::add_mcc(Command& command, std::optional<Ring> ring, uint32_t cq_id, uint32_t event_mask)
{
    if (!ring || !is_free_cq(of(command), cq_id))
        return illegal_field;
    // The serial is raised even when no id is left, which does no more than skip a number. The
    // first queue gets 1.
    const std::optional<uint32_t> id = of(command).command.add(
        {.ring = *ring, .cq_id = cq_id, .event_mask = event_mask, .serial = ++command_queues_created_});
    // The channel's VLAN may have been set before the driver had a command queue, so it is
    // announced once there is one.
    if (id)
        firmware_.topic<Profiles>().announce_channel(command.function.number);
    return reply_id(command, id);
}

Status Queues::create_txq(Command& command)
{
    const auto request = command.read<TxqCreateParams>().request;
    const std::optional<Ring> ring = ring_of<TxWrb>(request, ring_entries(request.ring_size_code));
    // Version 0 requests name no interface, and the queue then records 0.
    const bool names_interface = command.header.version >= 1;
    if (!ring || request.protocol != txq_protocol_nic || request.type != txq_type_standard ||
        !is_free_cq(of(command), request.cq_id) ||
        (names_interface && !firmware_.topic<Interfaces>().find(command, request.interface_id)))
        return illegal_field;

    auto& queues = of(command).transmit;
    const std::optional<uint32_t> id = queues.add({.ring = *ring,
                                                   .cq_id = request.cq_id,
                                                   .interface_id = names_interface ? request.interface_id : 0u,
                                                   .doorbell_offset = doorbell::txq});
    // Older versions keep the common doorbell set above and get the short reply, which has no
    // offset.
    if (!id || command.header.version < 2)
        return reply_id(command, id);

    // The offset depends on the id, so it can be filled in only after the queue is added. The id
    // two above first_id gets 0x1000 + 2 * 0x20 = 0x1040.
    const uint32_t offset = first_own_doorbell + (*id - queues.first_id) * own_doorbell_stride;
    queues.at(*id).doorbell_offset = offset;
    return command.reply(decltype(TxqCreateParams::response){.id = uint16_t(*id), .doorbell_offset = offset});
}

Status Queues::create_rxq(Command& command)
{
    const auto request = command.read<RxqCreateParams>().request;
    const std::optional<Ring> ring = ring_of<RxDescriptor>(request, receive_ring_entries);
    // The range of the size code is tested before the shift that uses it. A frame must fit in one
    // fragment, so code 11 allows a max_frame_size of up to 2048.
    if (!ring || !is_free_cq(of(command), request.cq_id) ||
        !firmware_.topic<Interfaces>().find(command, request.interface_id) ||
        request.fragment_size_code < min_fragment_size_code || request.fragment_size_code > max_fragment_size_code ||
        request.max_frame_size > 1u << request.fragment_size_code)
        return illegal_field;

    auto& queues = of(command).receive;
    const std::optional<uint32_t> id = queues.add({.ring = *ring,
                                                   .cq_id = request.cq_id,
                                                   .interface_id = request.interface_id,
                                                   .fragment_size = 1u << request.fragment_size_code,
                                                   .max_frame_size = request.max_frame_size,
                                                   .rss = request.rss_queue != 0});
    if (!id)
        return out_of_resources;

    ReceiveQueue& queue = queues.at(*id);
    // A queue outside RSS keeps and reports an rss_id of 0. One inside it with id 8 gets 0x48.
    if (queue.rss)
        queue.rss_id = uint8_t(first_rss_id + *id);
    return command.reply(decltype(RxqCreateParams::response){.id = uint16_t(*id), .rss_id = queue.rss_id});
}

Status Queues::destroy_eq(Command& command)
{
    FunctionQueues& queues = of(command);
    const uint16_t id = id_to_destroy(command);
    // Completion queues are the only ones that name an event queue directly, so no others need to
    // be searched.
    if (queues.completion.any([&](const CompletionQueue& queue) { return queue.eq_id == id; }))
        return in_use;
    return queues.event.erase(id) ? success : illegal_field;
}

Status Queues::destroy_cq(Command& command)
{
    const uint16_t id = id_to_destroy(command);
    // An id that does not exist has no users either; it passes this test and is refused by the
    // erase.
    if (has_user(of(command), id))
        return in_use;
    return of(command).completion.erase(id) ? success : illegal_field;
}

Status Queues::destroy_rxq(Command& command)
{
    // The queue is taken out rather than erased because its cq_id is still needed for the flush
    // completion.
    const auto destroyed = of(command).receive.extract(id_to_destroy(command));
    if (!destroyed)
        return illegal_field;

    FunctionHardware* hardware = firmware_.topic<Hardware>().of(command.function.number);
    // That completion queue still exists, as destroy_cq refused to remove it while the receive
    // queue named it. Korrin posts no flush completion.
    if (hardware && firmware_.chip() != ChipKind::korrin)
        hardware->post_flush_completion(destroyed.mapped().cq_id);
    return success;
}

Status Queues::modify_eq_delay(Command& command)
{
    const auto request = command.read<ModifyEqDelayParams>().request;
    // The count comes from the driver and is checked before it bounds the walk through the array.
    if (request.count > max_eq_delays)
        return illegal_field;
    for (uint32_t i = 0; i < request.count; i++) {
        EventQueue* queue = of(command).event.lookup(request.delays[i].eq_id);
        // The delays are applied one by one, so those before an unknown id have already taken
        // effect when the command is refused.
        if (!queue)
            return illegal_field;
        queue->delay_multiplier = request.delays[i].delay_multiplier;
    }
    return success;
}

} // namespace sim
