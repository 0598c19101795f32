// The packet pool, and the platform's calls that make, change and release packets.
#include "platform/kernel/packet_pool.h"

#include "platform/kernel/frame.h"
#include "platform/kernel/machine.h"
#include "platform/kernel/sanitizers.h"

#include <algorithm>
#include <cinttypes>
#include <numeric>

using namespace kernel;

namespace {

// Hands out packets from a pool that grows on demand, takes them back, and builds the platform's
// packet calls on that. A handle becomes a Packet through packet_of(), which stops the run unless
// the packet is live. Contents then move through for_each_piece(), which maps positions in the
// packet onto its scattered elements. The handle's lengths, the element list and the headroom and
// tailroom counts describe one buffer, so they have to change together. Released packets wait in a
// queue with their buffers closed until allocate() takes them again.
constexpr vmk_MA packet_memory = vmk_MA{1} << 63;
// Packet 3 with 64 bytes of headroom has its first element at 0x8000000300000040: the top bit, the
// number from bit 32 up, and the offset below.
constexpr unsigned number_shift = 32;
// With lengths 14 and 50 and no headroom, the elements start at offsets 0 and 22. The 8 bytes
// between them belong to neither, so code that treats the elements as contiguous gets wrong bytes.
constexpr uint32_t element_gap = 8;

// The cast keeps the low 32 bits, which drops the top bit and the packet number. It depends on
// number_shift being 32.
uint32_t offset_of(vmk_MA address)
{
    return static_cast<uint32_t>(address);
}

// Calls visit(offset in the buffer, bytes before, length) for each piece of a range of the packet's bytes.
template <typename Visit>
void for_each_piece(const Packet& packet, uint32_t offset, uint32_t length, Visit visit)
{
    uint32_t done = 0;
    for (const vmk_SgElem& element : packet.elements) {
        // `offset` counts down to 0 as elements are passed. With elements of 14 and 50 bytes,
        // offset 10 and length 20, the first gives 4 bytes from its position 10 and the second
        // gives 16 from its start. A range that runs past the last element is cut short without a
        // report.
        const uint32_t skipped = std::min(offset, element.length);
        const uint32_t piece = std::min(element.length - skipped, length - done);
        if (piece != 0)
            visit(offset_of(element.addr) + skipped, done, piece);
        offset -= skipped;
        done += piece;
    }
}

// The first element grows to `mapped_length` at the cost of those behind it.
Packet& copy_packet(const Packet& original, uint32_t mapped_length, uint32_t headroom)
{
    std::vector<uint32_t> lengths;
    uint32_t length = 0;
    for (const vmk_SgElem& element : original.elements) {
        length += element.length;
        // Whole elements are merged until the first new one reaches mapped_length; later ones keep
        // their borders. Elements of 14, 50 and 100 with mapped_length 40 become 64 and 100. A
        // mapped_length of 0 keeps the layout, and one above the total gives a single element,
        // because the last element flushes the sum.
        if (!lengths.empty() || length >= mapped_length || &element == &original.elements.back())
            lengths.push_back(std::exchange(length, 0));
    }

    Packet& copy = machine().packets.allocate({.lengths = lengths, .headroom = headroom});
    // The bytes go through a flat vector because the borders of the two packets may differ. All of
    // bufferLen is copied, including what lies behind the frame.
    copy.write(0, original.bytes(original.bufferLen).data(), original.bufferLen);
    // allocate() has set frameLen to the whole buffer length, so the shorter frame has to be
    // restored.
    copy.frameLen = original.frameLen;
    copy.copy_metadata(original);
    return copy;
}

} // namespace

void Packet::read(uint32_t offset, void* to, uint32_t length) const
{
    for_each_piece(*this, offset, length, [&](uint32_t at, uint32_t done, uint32_t piece) {
        std::memcpy(static_cast<uint8_t*>(to) + done, buffer.data() + at, piece);
    });
}

void Packet::write(uint32_t offset, const void* from, uint32_t length)
{
    for_each_piece(*this, offset, length, [&](uint32_t at, uint32_t done, uint32_t piece) {
        std::memcpy(buffer.data() + at, static_cast<const uint8_t*>(from) + done, piece);
    });
}

// The vector starts out as zeros, so bytes requested beyond the last element read as 0.
std::vector<uint8_t> Packet::bytes(uint32_t length) const
{
    std::vector<uint8_t> flat(length);
    read(0, flat.data(), length);
    return flat;
}

// Lengths, elements and room are left alone, since they belong to the layout of the receiving
// packet.
void Packet::copy_metadata(const vmk_PktHandle& from)
{
    flags = from.flags | VMK_PKT_FLAG_WRITABLE;
    mss = from.mss;
    rssHash = from.rssHash;
    rssType = from.rssType;
    queueID = from.queueID;
    vlanID = from.vlanID;
    priority = from.priority;
}

const Packet& kernel::packet_of(const vmk_PktHandle* handle, const char* call)
{
    // The downcast relies on every handle being the base of a Packet in the pool. `live` can still
    // be read after a release, because the pool keeps the Packet object and closes only its
    // buffer.
    const auto* packet = static_cast<const Packet*>(handle);
    if (!packet || !packet->live)
        stop("%s: %p is no live packet", call, static_cast<const void*>(handle));
    return *packet;
}

Packet& kernel::packet_of(vmk_PktHandle* handle, const char* call)
{
    packet_of(static_cast<const vmk_PktHandle*>(handle), call);
    return *static_cast<Packet*>(handle);
}

// Free packets have closed buffers. They are opened again before the vectors give their memory
// back to the allocator.
PacketPool::~PacketPool()
{
    for (Packet* packet : free_)
        set_accessible(packet->buffer.data(), packet->buffer.size(), true);
}

Packet& PacketPool::allocate(const PacketLayout& layout)
{
    std::unique_lock guard{mutex_};
    // A deque does not move its elements when it grows at the end, so references to packets
    // already handed out stay valid. The number is the index in packets_, which dma_target()
    // relies on.
    if (free_.empty()) {
        free_.push_back(&packets_.emplace_back());
        packets_.back().number = packets_.size() - 1;
    }
    Packet& packet = *free_.front();
    free_.pop_front();
    // Once off the free list, the packet can't be handed to another caller, so the rest is filled
    // in without the lock.
    guard.unlock();

    const vmk_MA base = packet_memory | vmk_MA{packet.number} << number_shift;
    uint32_t end = layout.headroom;
    packet.elements.clear();
    for (const uint32_t length : layout.lengths) {
        end += packet.elements.empty() ? 0 : element_gap;
        packet.elements.push_back({base + end, length});
        end += length;
    }
    // A reused buffer is still closed from its release, and assign() writes to it.
    set_accessible(packet.buffer.data(), packet.buffer.size(), true);
    packet.buffer.assign(end + layout.tailroom, fresh_memory_byte);

    const uint32_t total = std::accumulate(layout.lengths.begin(), layout.lengths.end(), 0u);
    // This replaces the whole handle, so no metadata of an earlier use survives. It comes after
    // the vectors are filled, because growing them can move the storage that `elems` and `mapped`
    // point to.
    static_cast<vmk_PktHandle&>(packet) = {.elems = packet.elements.data(),
                                           .mapped = packet.buffer.data() + layout.headroom,
                                           .numElems = static_cast<uint32_t>(packet.elements.size()),
                                           .bufferLen = total,
                                           .frameLen = total,
                                           .flags = VMK_PKT_FLAG_WRITABLE};
    packet.headroom = layout.headroom;
    packet.tailroom = layout.tailroom;
    packet.headers.reset();
    packet.live = true;
    ledger().acquired(Resource::packet);
    return packet;
}

void PacketPool::release(Packet& packet)
{
    // dma_target() gives out a pointer to this counter, which must be back at 0 before the buffer
    // can be closed and reused.
    if (packet.dma_mappings.load(std::memory_order_relaxed) != 0)
        stop("a packet is released while it is mapped for a device");
    packet.live = false;
    set_accessible(packet.buffer.data(), packet.buffer.size(), false);
    ledger().released(Resource::packet);

    const std::lock_guard guard{mutex_};
    // Queueing comes last: from here on another thread may allocate the packet.
    free_.push_back(&packet);
}

bool PacketPool::holds(vmk_MA address)
{
    return (address & packet_memory) != 0;
}

// The address must satisfy holds(), or the subtraction wraps. The range is checked against the
// whole buffer, so headroom, gaps and tail room count as part of the packet.
DmaTarget PacketPool::dma_target(vmk_MA address, size_t length)
{
    const size_t number = (address - packet_memory) >> number_shift;
    const std::lock_guard guard{mutex_};
    Packet* packet = number < packets_.size() ? &packets_[number] : nullptr;
    if (!packet || !packet->live || offset_of(address) + length > packet->buffer.size())
        stop("DMA mapping of %zu bytes at machine address %#" PRIx64 ", which lie in no packet", length, address);
    return {packet->buffer.data() + offset_of(address), &packet->dma_mappings};
}

vmk_PktHandle* kernel::make_packet(const OutgoingFrame& frame)
{
    std::vector<uint32_t> lengths = frame.fragments;
    const uint32_t given = std::accumulate(lengths.begin(), lengths.end(), 0u);
    // What the fragments don't cover goes into one more element: 100 bytes with fragments 14 and
    // 20 get a third of 66. Fragments that add up to more leave unused buffer behind the frame.
    if (given < frame.bytes.size())
        lengths.push_back(frame.bytes.size() - given);

    Packet& packet = machine().packets.allocate({lengths, frame.headroom, frame.tailroom});
    packet.write(0, frame.bytes.data(), frame.bytes.size());
    packet.frameLen = frame.bytes.size();
    // allocate() has set the writable flag. Clearing must precede the lines below, which add
    // flags.
    packet.flags = 0;
    if (frame.writable)
        packet.flags |= VMK_PKT_FLAG_WRITABLE;
    if (frame.checksum)
        packet.flags |= VMK_PKT_FLAG_MUST_CSUM;
    if (frame.inner_offload)
        packet.flags |= VMK_PKT_FLAG_INNER_OFFLOAD;
    if (frame.mss)
        vmk_PktSetLargeTcpPacket(&packet, *frame.mss);
    if (frame.vlan) {
        vmk_PktVlanIDSet(&packet, frame.vlan->id);
        vmk_PktPrioritySet(&packet, frame.vlan->priority);
    }
    packet.queueID = frame.queue.value_or(0);
    return &packet;
}

// Copies the frame out and leaves the packet live, so releasing it remains the caller's task.
ReceivedFrame kernel::read_packet(const vmk_PktHandle& packet)
{
    ReceivedFrame frame{.bytes = packet_of(&packet, __func__).bytes(packet.frameLen),
                        .checksum_verified = (packet.flags & VMK_PKT_FLAG_CSUM_VERIFIED) != 0,
                        .encap_checksum_verified = (packet.flags & VMK_PKT_FLAG_ENCAP_CSUM_VERIFIED) != 0,
                        .rss_type = packet.rssType};
    if (vmk_PktMustVlanTag(&packet))
        frame.vlan = {packet.vlanID, packet.priority};
    if (packet.flags & VMK_PKT_FLAG_RSS_HASH)
        frame.rss_hash = packet.rssHash;
    return frame;
}

vmk_Status vmk_PktAllocForDMAEngine(uint32_t length, vmk_DMAEngine, vmk_PktHandle** packet)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    *packet = &machine().packets.allocate({.lengths = {&length, 1}});
    return VMK_OK;
}

void vmk_PktRelease(vmk_PktHandle* packet)
{
    machine().packets.release(packet_of(packet, __func__));
}

void vmk_PktReleasePanic(vmk_PktHandle* packet)
{
    vmk_PktRelease(packet);
}

vmk_Status vmk_PktCopyBytesOut(void* destination, uint32_t length, uint32_t offset, const vmk_PktHandle* packet)
{
    if (const vmk_Status status = injected_failure())
        return status;
    // The sum is taken in 64 bits; in 32, offset 0xffffffff with length 2 would wrap to 1 and
    // pass. The limit is the frame, although read() itself could reach further.
    if (uint64_t{offset} + length > packet->frameLen)
        return VMK_LIMIT_EXCEEDED;
    packet_of(packet, __func__).read(offset, destination, length);
    return VMK_OK;
}

vmk_Status vmk_PktPadFrame(vmk_PktHandle* handle, uint32_t length)
{
    Packet& packet = packet_of(handle, __func__);
    if (const vmk_Status status = injected_failure())
        return status;
    if (length <= packet.frameLen)
        return VMK_OK;
    if (!vmk_PktIsBufDescWritable(handle))
        return VMK_NOT_PERMITTED;
    // Only the part beyond the buffer needs tail room. Padding a frame of 42 in a buffer of 50 to
    // 60 takes 10 bytes of tail room but writes 18 zeros.
    const uint32_t growth = length - std::min(length, packet.bufferLen);
    if (packet.elements.empty() || growth > packet.tailroom)
        return VMK_LIMIT_EXCEEDED;

    // The tail room directly follows the last element, so lengthening that element is enough. It
    // must happen before the write, which reaches only bytes inside elements.
    packet.elements.back().length += growth;
    packet.bufferLen += growth;
    packet.tailroom -= growth;
    const std::vector<uint8_t> zeros(length - packet.frameLen);
    packet.write(packet.frameLen, zeros.data(), zeros.size());
    packet.frameLen = length;
    return VMK_OK;
}

vmk_Status vmk_PktPullHeadroom(vmk_PktHandle* handle, uint32_t length)
{
    Packet& packet = packet_of(handle, __func__);
    if (const vmk_Status status = injected_failure())
        return status;
    if (!vmk_PktIsBufDescWritable(handle))
        return VMK_NOT_PERMITTED;
    if (packet.elements.empty() || length > packet.headroom)
        return VMK_LIMIT_EXCEEDED;

    // The first element starts `headroom` bytes into the buffer, and all these fields move by the
    // same amount to keep that true. Pulling 50 of 64 leaves 14. The bytes gained keep their old
    // contents, and the address can't borrow from the packet number because length is at most the
    // headroom.
    packet.headroom -= length;
    packet.mapped -= length;
    packet.elements.front().addr -= length;
    packet.elements.front().length += length;
    packet.bufferLen += length;
    packet.frameLen += length;
    return VMK_OK;
}

// A full copy with its own buffer and the same element borders, since the mapped length is 0. Only
// the writable flag is taken away.
vmk_Status vmk_PktClone(const vmk_PktHandle* packet, vmk_PktHandle** copy)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    *copy = &copy_packet(packet_of(packet, __func__), 0, 0);
    (*copy)->flags &= ~VMK_PKT_FLAG_WRITABLE;
    return VMK_OK;
}

vmk_Status vmk_PktPartialCopy(const vmk_PktHandle* packet, uint32_t mappedLength, vmk_PktHandle** copy)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    *copy = &copy_packet(packet_of(packet, __func__), mappedLength, 0);
    return VMK_OK;
}

vmk_Status vmk_PktPartialCopyWithHeadroom(const vmk_PktHandle* packet, uint32_t mappedLength, uint32_t headroom,
                                          vmk_PktHandle** copy)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    *copy = &copy_packet(packet_of(packet, __func__), mappedLength, headroom);
    return VMK_OK;
}

vmk_Status vmk_PktDupLenWithHeadroomAndTailroom(const vmk_PktHandle* packet, uint32_t length, uint32_t headroom,
                                                uint32_t tailroom, vmk_PktHandle** copy)
{
    const Packet& original = packet_of(packet, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    if (length > original.bufferLen)
        return VMK_LIMIT_EXCEEDED;

    // The requested tail room becomes part of the single element, not of Packet::tailroom, which
    // stays 0. Length 100 with tailroom 28 gives a bufferLen of 128 and a frameLen of 100.
    const uint32_t room = length + tailroom;
    Packet& duplicate = machine().packets.allocate({.lengths = {&room, 1}, .headroom = headroom});
    // One element means contiguous memory, so the pieces of the original can be read straight to
    // `mapped`.
    original.read(0, duplicate.mapped, length);
    duplicate.frameLen = length;
    duplicate.copy_metadata(original);
    *copy = &duplicate;
    return VMK_OK;
}
