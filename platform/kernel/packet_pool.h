// Packets as the stand-in keeps them, and the pool that they come from.
#pragma once

#include "platform/kernel/memory.h"
#include "vmk/packet.h"

#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kernel {

struct FoundHeader {
    vmk_Status status = VMK_NOT_FOUND;
    vmk_PktHeaderEntry entry{};
};

struct HeaderStack {
    FoundHeader l2;
    FoundHeader l3;
    FoundHeader l4;
};

struct HeaderIndex {
    HeaderStack outer;
    FoundHeader encapsulation;
    HeaderStack inner;
};

struct PacketLayout {
    std::span<const uint32_t> lengths; // of the elements
    uint32_t headroom = 0;
    uint32_t tailroom = 0;
};

// The buffer holds the headroom, the elements with gaps between them, and the tail room.
struct Packet : vmk_PktHandle {
    uint32_t number = 0;
    bool live = false;
    std::atomic<unsigned> dma_mappings = 0;
    std::vector<uint8_t> buffer;
    std::vector<vmk_SgElem> elements;
    uint32_t headroom = 0;
    uint32_t tailroom = 0;
    std::optional<HeaderIndex> headers;

    // Both reach across elements, and beyond the frame into the rest of the buffer.
    void read(uint32_t offset, void* to, uint32_t length) const;
    void write(uint32_t offset, const void* from, uint32_t length);
    std::vector<uint8_t> bytes(uint32_t length) const;

    // The packet stays writable.
    void copy_metadata(const vmk_PktHandle& from);
    const HeaderIndex& header_index();
};

// These stop the run for a packet that has been released.
Packet& packet_of(vmk_PktHandle* handle, const char* call);
const Packet& packet_of(const vmk_PktHandle* handle, const char* call);

class PacketPool {
public:
    PacketPool() = default;
    PacketPool(const PacketPool&) = delete;
    ~PacketPool();

    // A writable packet whose frame fills its elements.
    Packet& allocate(const PacketLayout& layout);
    void release(Packet& packet);

    // A packet's machine addresses hold its number and the offset in its buffer.
    static bool holds(vmk_MA address);
    DmaTarget dma_target(vmk_MA address, size_t length);

private:
    std::mutex mutex_;
    std::deque<Packet> packets_;
    std::deque<Packet*> free_; // the longest free first, so that a second release is noticed
};

} // namespace kernel
