// Network packets, their headers, and packet lists.
//
// What a driver needs for every packet is inline, and costs a load or a store.
#pragma once

#include "vmk/dma.h"

// A queue's type in the upper half, and a value of the driver's choice in the lower (see vmk/uplink_queue.h).
using vmk_UplinkQueueID = uint32_t;

enum vmk_PktFlags : uint32_t {
    VMK_PKT_FLAG_WRITABLE = 0x01,      // the buffer descriptor is not shared: length and headroom may change
    VMK_PKT_FLAG_MUST_CSUM = 0x02,     // to send: fill in the TCP or UDP checksum
    VMK_PKT_FLAG_LARGE_TCP = 0x04,     // to send: cut into segments of `mss` bytes
    VMK_PKT_FLAG_MUST_VLAN_TAG = 0x08, // carries a VLAN tag beside the frame
    VMK_PKT_FLAG_INNER_OFFLOAD = 0x10, // to send: the offloads are meant for an encapsulated frame
    VMK_PKT_FLAG_CSUM_VERIFIED = 0x20,
    VMK_PKT_FLAG_ENCAP_CSUM_VERIFIED = 0x40,
    VMK_PKT_FLAG_RSS_HASH = 0x80,
};

enum vmk_PktRssType : uint8_t {
    VMK_PKT_RSS_TYPE_NONE = 0,
    VMK_PKT_RSS_TYPE_IPV4_TCP = 1,
    VMK_PKT_RSS_TYPE_IPV4 = 2,
    VMK_PKT_RSS_TYPE_IPV6_TCP = 3,
    VMK_PKT_RSS_TYPE_IPV6 = 5,
    VMK_PKT_RSS_TYPE_IPV4_UDP = 7,
    VMK_PKT_RSS_TYPE_IPV6_UDP = 8,
};

// The visible part of a packet. Drivers go through the accessors.
struct vmk_PktHandle {
    vmk_PktHandle* next;
    const vmk_SgElem* elems;
    uint8_t* mapped; // the bytes of the first element
    uint32_t numElems;
    uint32_t bufferLen; // of all elements together, which may hold more than the frame
    uint32_t frameLen;
    uint32_t flags;
    uint32_t mss;
    uint32_t rssHash;
    vmk_UplinkQueueID queueID;
    uint16_t vlanID;
    uint8_t priority;
    vmk_PktRssType rssType;
};

// A writable packet of one element, `length` bytes long.
VMK_API vmk_Status vmk_PktAllocForDMAEngine(uint32_t length, vmk_DMAEngine engine, vmk_PktHandle** packet);
// No element may still be mapped for a device.
VMK_API void vmk_PktRelease(vmk_PktHandle* packet);
VMK_API void vmk_PktReleasePanic(vmk_PktHandle* packet);

// clang-format off
inline uint32_t vmk_PktFlagsGet(const vmk_PktHandle* packet) { return packet->flags; }
inline bool vmk_PktIsBufDescWritable(const vmk_PktHandle* packet) { return packet->flags & VMK_PKT_FLAG_WRITABLE; }
inline bool vmk_PktIsMustCsum(const vmk_PktHandle* packet) { return packet->flags & VMK_PKT_FLAG_MUST_CSUM; }
inline bool vmk_PktIsLargeTcpPacket(const vmk_PktHandle* packet) { return packet->flags & VMK_PKT_FLAG_LARGE_TCP; }
inline bool vmk_PktMustVlanTag(const vmk_PktHandle* packet) { return packet->flags & VMK_PKT_FLAG_MUST_VLAN_TAG; }
inline bool vmk_PktIsInnerOffload(const vmk_PktHandle* packet) { return packet->flags & VMK_PKT_FLAG_INNER_OFFLOAD; }

inline uint32_t vmk_PktFrameLenGet(const vmk_PktHandle* packet) { return packet->frameLen; }
inline uint8_t* vmk_PktFrameMappedPointerGet(const vmk_PktHandle* packet) { return packet->mapped; }
inline uint32_t vmk_PktSgElemCount(const vmk_PktHandle* packet) { return packet->numElems; }
inline uint32_t vmk_PktGetLargeTcpPacketMss(const vmk_PktHandle* packet) { return packet->mss; }
inline uint16_t vmk_PktVlanIDGet(const vmk_PktHandle* packet) { return packet->vlanID; }
inline uint8_t vmk_PktPriorityGet(const vmk_PktHandle* packet) { return packet->priority; }
inline vmk_UplinkQueueID vmk_PktQueueIDGet(const vmk_PktHandle* packet) { return packet->queueID; }

inline void vmk_PktQueueIDSet(vmk_PktHandle* packet, vmk_UplinkQueueID queue) { packet->queueID = queue; }
inline void vmk_PktPrioritySet(vmk_PktHandle* packet, uint8_t priority) { packet->priority = priority; }
inline void vmk_PktSetCsumVfd(vmk_PktHandle* packet) { packet->flags |= VMK_PKT_FLAG_CSUM_VERIFIED; }
inline void vmk_PktSetEncapCsumVfd(vmk_PktHandle* packet) { packet->flags |= VMK_PKT_FLAG_ENCAP_CSUM_VERIFIED; }
// clang-format on

// Null when the packet has no such element.
inline const vmk_SgElem* vmk_PktSgElemGet(const vmk_PktHandle* packet, uint32_t index)
{
    return index < packet->numElems ? &packet->elems[index] : nullptr;
}

// How many bytes of the frame lie at the mapped pointer.
inline uint32_t vmk_PktFrameMappedLenGet(const vmk_PktHandle* packet)
{
    const uint32_t first = packet->numElems != 0 ? packet->elems[0].length : 0;
    return first < packet->frameLen ? first : packet->frameLen;
}

// The elements keep their lengths and their bytes.
inline vmk_Status vmk_PktFrameLenSet(vmk_PktHandle* packet, uint32_t length)
{
    if (!vmk_PktIsBufDescWritable(packet))
        return VMK_NOT_PERMITTED;
    if (length > packet->bufferLen)
        return VMK_LIMIT_EXCEEDED;
    packet->frameLen = length;
    return VMK_OK;
}

inline void vmk_PktVlanIDSet(vmk_PktHandle* packet, uint16_t vlanID)
{
    packet->vlanID = vlanID;
    packet->flags |= VMK_PKT_FLAG_MUST_VLAN_TAG;
}

inline void vmk_PktRssHashSet(vmk_PktHandle* packet, uint32_t hash, vmk_PktRssType type)
{
    packet->rssHash = hash;
    packet->rssType = type;
    packet->flags |= VMK_PKT_FLAG_RSS_HASH;
}

inline void vmk_PktSetLargeTcpPacket(vmk_PktHandle* packet, uint32_t mss)
{
    packet->mss = mss;
    packet->flags |= VMK_PKT_FLAG_LARGE_TCP;
}

// Reads across elements. VMK_LIMIT_EXCEEDED when the bytes do not all lie in the frame.
VMK_API vmk_Status vmk_PktCopyBytesOut(void* destination, uint32_t length, uint32_t offset,
                                       const vmk_PktHandle* packet);

// Lengthens a frame to `length` with zeros. Fails unless the packet is writable and has the room.
VMK_API vmk_Status vmk_PktPadFrame(vmk_PktHandle* packet, uint32_t length);
// Puts `length` bytes of headroom in front of the frame, which grows by them. Fails in the same cases.
VMK_API vmk_Status vmk_PktPullHeadroom(vmk_PktHandle* packet, uint32_t length);

// A copy has the metadata, the frame length and all the buffer's bytes of its original, and is released on its own.
// A clone is not writable. A partial copy is, and has at least its first `mappedLength` bytes at the mapped pointer.
VMK_API vmk_Status vmk_PktClone(const vmk_PktHandle* packet, vmk_PktHandle** copy);
VMK_API vmk_Status vmk_PktPartialCopy(const vmk_PktHandle* packet, uint32_t mappedLength, vmk_PktHandle** copy);
VMK_API vmk_Status vmk_PktPartialCopyWithHeadroom(const vmk_PktHandle* packet, uint32_t mappedLength, uint32_t headroom,
                                                  vmk_PktHandle** copy);
// A writable copy of the first `length` bytes in one element. vmk_PktFrameLenSet takes the tail room into the frame.
VMK_API vmk_Status vmk_PktDupLenWithHeadroomAndTailroom(const vmk_PktHandle* packet, uint32_t length, uint32_t headroom,
                                                        uint32_t tailroom, vmk_PktHandle** copy);

enum vmk_PktHeaderType : uint16_t {
    VMK_PKT_HEADER_L2_ETHERNET = 0x1801,
    VMK_PKT_HEADER_L2_ETHERNET_ONE_TAG = 0x1802,
    VMK_PKT_HEADER_L2_ETHERNET_TWO_TAGS = 0x1804,
    VMK_PKT_HEADER_L3_IPV4 = 0x2001,
    VMK_PKT_HEADER_L3_IPV6 = 0x2002,
    VMK_PKT_HEADER_L4_OTHER = 0x4000,
    VMK_PKT_HEADER_L4_TCP = 0x4001,
    VMK_PKT_HEADER_L4_UDP = 0x4002,
    VMK_PKT_HEADER_L4_ICMPV6 = 0x4004,
    VMK_PKT_HEADER_ENCAP_VXLAN = 0x8001,
};

struct vmk_PktHeaderEntry {
    vmk_PktHeaderType type;
    uint16_t nextHdrProto; // in host order: the EtherType behind the tags, IPv4's protocol or IPv6's first next header
    uint16_t offset;
    uint16_t nextHdrOffset; // for IPv6, the end of the fixed header
};

// Each finds a header in the packet's index, which is built at first use. VMK_NOT_FOUND: the frame has no such
// header; VMK_TRUNCATED: it ends before the header does; any other failure: it is malformed. An entry lasts until the
// index is invalidated or the packet released.
VMK_API vmk_Status vmk_PktHeaderL2Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry);
VMK_API vmk_Status vmk_PktHeaderL3Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry);
VMK_API vmk_Status vmk_PktHeaderL4Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry);
VMK_API vmk_Status vmk_PktHeaderEncapFind(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry);
VMK_API vmk_Status vmk_PktHeaderEncapL4Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry);
// To be called after a change to the headers.
VMK_API void vmk_PktHeaderInvalidateAll(vmk_PktHandle* packet);

// A list is empty when zeroed, and needs no clean-up.
struct vmk_PktList {
    vmk_PktHandle* head;
    vmk_PktHandle* tail; // meaningful only while there is a head
};

inline bool vmk_PktListIsEmpty(const vmk_PktList* list)
{
    return list->head == nullptr;
}

inline vmk_PktHandle* vmk_PktListGetFirstPkt(const vmk_PktList* list)
{
    return list->head;
}

// Null when the list is empty.
inline vmk_PktHandle* vmk_PktListPopFirstPkt(vmk_PktList* list)
{
    vmk_PktHandle* packet = list->head;
    if (packet)
        list->head = packet->next;
    return packet;
}

inline void vmk_PktListAppendPkt(vmk_PktList* list, vmk_PktHandle* packet)
{
    packet->next = nullptr;
    (list->head ? list->tail->next : list->head) = packet;
    list->tail = packet;
}

inline void vmk_PktListPrependPkt(vmk_PktList* list, vmk_PktHandle* packet)
{
    if (!list->head)
        list->tail = packet;
    packet->next = list->head;
    list->head = packet;
}

// Moves all of `front`, in order, to the front of `list`.
inline void vmk_PktListPrepend(vmk_PktList* list, vmk_PktList* front)
{
    if (!front->head)
        return;
    if (!list->head)
        list->tail = front->tail;
    front->tail->next = list->head;
    list->head = front->head;
    front->head = nullptr;
}

// Cuts a large TCP packet into packets of at most its MSS of payload each, and appends them to `segments`. They have
// the packet's queue id and VLAN tag, and ask for checksum offload. The packet stays the caller's. A failure appends
// nothing.
VMK_API vmk_Status vmk_PktTcpSegmentation(vmk_PktHandle* packet, vmk_PktList* segments);
