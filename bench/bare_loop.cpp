/*
 * Sends and receives packets by working the adapter's rings directly. Transmitting fills the send
 * ring and rings a doorbell for each packet. An interrupt activates the netpoll, whose poll takes
 * events, then sent packets, then received ones, and replaces the used receive buffers. Ring
 * positions are loaded from the adapter's queue objects and stored back there, so whoever works
 * the same rings next carries on from them.
 */
#include "bench/bare_loop.h"

#include "nrvnet/datapath/doorbells.h"

namespace {

constexpr uint32_t wrbs_per_packet = 2; // a header and one fragment

} // namespace

BareLoop::BareLoop(nrvnet_adapter& adapter, unsigned queue_set) : adapter_(adapter), set_(queue_set)
{
    // The netpoll hands this object's address back to poll, so the object must stay in place until
    // its destructor has destroyed the netpoll.
    const vmk_NetPollProperties properties{
        .poll = [](void* self, uint32_t budget) { return static_cast<BareLoop*>(self)->poll(budget); },
        .priv = this,
        .device = adapter.device};
    vmk_NetPollCreate(&properties, &netpoll_);
}

BareLoop::~BareLoop()
{
    vmk_NetPollDestroy(netpoll_);
}

void BareLoop::ring(uint32_t offset, uint32_t value) const
{
    // Ring entries must be visible in memory before the doorbell that announces them, or the chip
    // could read stale ones.
    vmk_CPUMemFenceWrite();
    adapter_.dbBar.write32(offset, value);
}

void BareLoop::transmit(vmk_PktList& packets)
{
    nrvnet_txObj& txo = adapter_.txObjs[set_];
    uint32_t head = txo.q.head;
    while (vmk_PktHandle* packet = vmk_PktListPopFirstPkt(&packets)) {
        const vmk_PktHeaderEntry* l3;
        vmk_PktHeaderL3Find(packet, &l3);
        const uint32_t length = vmk_PktFrameLenGet(packet);
        vmk_IOA address;
        // One mapping, from the first element, covers the whole frame, so the frame must lie in
        // that element.
        vmk_DMAMapElem(adapter_.dmaEngine, VMK_DMA_DIRECTION_FROM_MEMORY, packet->elems[0].addr, length, &address);

        txo.q.entry<TxWrb>(head).header = {
            .complete = true, .event = true, .crc = true, .num_wrbs = wrbs_per_packet, .length = length};
        // Only head wraps, not head + 1, so the pair must not straddle the ring's end. It cannot
        // while head and the ring length are even.
        txo.q.entry<TxWrb>(head + 1).fragment = {.address = RingAddress::of(address), .length = length};
        txo.pkts[head].sent = packet;
        head = (head + wrbs_per_packet) % NRVNET_TXQ_LEN;
        ring(txo.dbOffset, doorbell::wrbs_value(txo.q.id, wrbs_per_packet));
    }
    txo.q.head = head;
}

void BareLoop::interrupt()
{
    // Reports 0 events as consumed and does not rearm: take_events counts them later, and poll
    // rearms when it is done.
    ring(doorbell::eq, doorbell::eq_value(adapter_.eqObjs[set_].q.id, /*rearm=*/false, /*clear_interrupt=*/true, 0));
    vmk_NetPollActivate(netpoll_);
}

bool BareLoop::poll(uint32_t budget)
{
    take_events();
    if (adapter_.txObjs[set_].exists())
        take_sent();
    const uint32_t received = take_received(budget);
    if (set_ == 0) {
        // The first queue set also serves the command queue, under its lock.
        const nrvnet_spinGuard guard{adapter_.mcc_cq_lock};
    }
    // A full budget means more may be waiting, so the queue stays unarmed and the netpoll is asked
    // to run again. With a budget of 64, 64 packets return true; 63 rearm and return false.
    if (received == budget)
        return true;
    ring(doorbell::eq, doorbell::eq_value(adapter_.eqObjs[set_].q.id, /*rearm=*/true, /*clear_interrupt=*/false, 0));
    return false;
}

void BareLoop::take_events()
{
    nrvnet_queueInfo& eq = adapter_.eqObjs[set_].q;
    uint32_t events = 0;
    for (; nrvnet_isPending(eq.entry<EventEntry>(eq.tail)); ++events) {
        nrvnet_clearPending(eq.entry<EventEntry>(eq.tail));
        eq.tail = eq.next(eq.tail);
    }
    if (events != 0)
        ring(doorbell::eq, doorbell::eq_value(eq.id, /*rearm=*/false, /*clear_interrupt=*/true, events));
}

void BareLoop::take_sent()
{
    nrvnet_txObj& txo = adapter_.txObjs[set_];
    uint32_t tail = txo.cq.tail, count = 0;
    for (; nrvnet_isPending(txo.cq.entry<TxCompletion>(tail).valid); ++count, tail = (tail + 1) % NRVNET_TX_CQ_LEN) {
        TxCompletion& completion = txo.cq.entry<TxCompletion>(tail);
        const uint32_t last = completion.last_wrb;
        nrvnet_clearPending(completion.valid);

        // Unmapping needs the address and length that were mapped. They are read back from the
        // ring, before q.tail gives the entries up for reuse.
        const TxFragmentWrb& fragment = txo.q.entry<TxWrb>(last).fragment;
        vmk_DMAUnmapElem(adapter_.dmaEngine, VMK_DMA_DIRECTION_FROM_MEMORY, fragment.address.value(), fragment.length);
        // transmit filed the packet under its header's index, one before the fragment's: with the
        // header at 6 and the fragment at 7, last_wrb is 7 and the slot is 6.
        vmk_NetPollQueueCompPkt(netpoll_, std::exchange(txo.pkts[last - 1].sent, nullptr));
    }
    if (count == 0)
        return;
    txo.cq.tail = tail;
    // Completions count packets, the send ring counts WRBs: 8 completions free 16 entries.
    txo.q.tail = txo.q.wrap(txo.q.tail + count * wrbs_per_packet);
    ring(doorbell::cq, doorbell::cq_value(txo.cq.id, /*rearm=*/true, count));
}

uint32_t BareLoop::take_received(uint32_t budget)
{
    nrvnet_rxObj& rxo = adapter_.rxObjs[set_];
    uint32_t tail = rxo.cq.tail, count = 0;
    for (; count < budget; ++count, tail = (tail + 1) % NRVNET_RX_CQ_LEN) {
        RxCompletion& entry = rxo.cq.entry<RxCompletion>(tail);
        if (!nrvnet_isPending(entry.dword[RxCompletion::pending_dword]))
            break;
        const RxCompletionNative completion = entry.native;
        nrvnet_clearPending(entry.dword[RxCompletion::pending_dword]);

        nrvnet_rxFragInfo& buffer = rxo.frag_info_table[completion.frag_index];
        vmk_PktHandle* packet = std::exchange(buffer.pkt, nullptr);
        vmk_DMAUnmapElem(adapter_.dmaEngine, VMK_DMA_DIRECTION_TO_MEMORY, buffer.busAddr, adapter_.rxBufSize);
        vmk_PktFrameLenSet(packet, completion.length);
        vmk_PktSetCsumVfd(packet);
        vmk_PktRssHashSet(packet, completion.rss_hash, VMK_PKT_RSS_TYPE_IPV4);
        vmk_NetPollRxPktQueue(netpoll_, packet);
    }
    if (count == 0)
        return 0;
    rxo.cq.tail = tail;
    ring(doorbell::cq, doorbell::cq_value(rxo.cq.id, /*rearm=*/true, count));
    refill(count);
    return count;
}

// Posts one new buffer for each one taken. The slots from head on must have given up their packets
// already, because pkt is overwritten.
void BareLoop::refill(uint32_t count)
{
    nrvnet_rxObj& rxo = adapter_.rxObjs[set_];
    uint32_t head = rxo.q.head;
    for (uint32_t i = 0; i < count; ++i, head = (head + 1) % NRVNET_RXQ_LEN) {
        nrvnet_rxFragInfo& buffer = rxo.frag_info_table[head];
        vmk_PktAllocForDMAEngine(adapter_.rxBufSize, adapter_.dmaEngine, &buffer.pkt);
        vmk_DMAMapElem(adapter_.dmaEngine, VMK_DMA_DIRECTION_TO_MEMORY, buffer.pkt->elems[0].addr, adapter_.rxBufSize,
                       &buffer.busAddr);
        rxo.q.entry<RxDescriptor>(head).address = RingAddress::of(buffer.busAddr);
    }
    rxo.q.head = head;
    ring(doorbell::rxq, doorbell::rxq_value(rxo.q.id, count));
}
