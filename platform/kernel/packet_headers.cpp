// The index of a packet's headers.
#include "platform/kernel/machine.h"
#include "platform/kernel/protocols.h"

using namespace kernel;
using namespace kernel::protocol;

namespace {

// Finds where a packet's headers begin and end, and answers the driver's lookups from that index.
// `Parser` walks from the link layer to the transport layer, and after a UDP header with a VXLAN
// port does the same for the inner frame. A layer starts at the `nextHdrOffset` of the one below,
// and a failed layer passes its status on to those above. `header_index` keeps the result in the
// packet, so a driver that changes headers must call `vmk_PktHeaderInvalidateAll`, or lookups go
// on giving the old offsets.
class Parser {
public:
    explicit Parser(const Packet& packet) : packet_(packet) {}

    HeaderIndex index() const
    {
        HeaderIndex index{.outer = stack(0)};
        index.encapsulation = encapsulation(index.outer.l4);
        // Inner offsets also count from the start of the whole frame. After plain Ethernet, IPv4,
        // UDP and VXLAN headers of 14, 20, 8 and 8 bytes, the inner frame starts at 50.
        if (index.encapsulation.status == VMK_OK)
            index.inner = stack(index.encapsulation.entry.nextHdrOffset);
        return index;
    }

private:
    bool holds(unsigned offset, unsigned size) const
    {
        // Entries store offsets in 16 bits, so a header that ends beyond 65535 counts as truncated
        // even in a longer frame; its end would wrap.
        return offset + size <= std::min<unsigned>(packet_.frameLen, UINT16_MAX);
    }

    // Zero beyond the frame; `header` then finds the header truncated.
    uint8_t byte(unsigned offset) const
    {
        uint8_t value = 0;
        if (holds(offset, 1))
            packet_.read(offset, &value, 1);
        return value;
    }

    // Network byte order: the bytes 0x08 0x00 make 0x0800.
    uint16_t word(unsigned offset) const { return byte(offset) << CHAR_BIT | byte(offset + 1); }

    FoundHeader header(vmk_PktHeaderType type, unsigned offset, unsigned size, uint16_t next = 0) const
    {
        if (!holds(offset, size))
            return {VMK_TRUNCATED};
        return {VMK_OK, {type, next, static_cast<uint16_t>(offset), static_cast<uint16_t>(offset + size)}};
    }

    HeaderStack stack(unsigned offset) const
    {
        HeaderStack found{.l2 = link_layer(offset)};
        found.l3 = found.l2.status == VMK_OK ? network_layer(found.l2.entry) : found.l2;
        found.l4 = found.l3.status == VMK_OK ? transport_layer(found.l3.entry) : found.l3;
        return found;
    }

    FoundHeader link_layer(unsigned offset) const
    {
        constexpr vmk_PktHeaderType by_tags[] = {VMK_PKT_HEADER_L2_ETHERNET, VMK_PKT_HEADER_L2_ETHERNET_ONE_TAG,
                                                 VMK_PKT_HEADER_L2_ETHERNET_TWO_TAGS};
        // A tag pushes the type field back by its own size, so the header takes 14, 18 or 22
        // bytes. After two tags the type is taken as it stands, so a third tag becomes the next
        // protocol and `network_layer` answers VMK_NOT_FOUND.
        for (unsigned tags = 0;; ++tags) {
            const uint16_t type = word(offset + ethernet::type + tags * ethernet::tag_size);
            const bool is_tag = type == ethernet::type_vlan || type == ethernet::type_service_vlan;
            if (!is_tag || tags + 1 == std::size(by_tags))
                return header(by_tags[tags], offset, ethernet::size + tags * ethernet::tag_size, type);
        }
    }

    FoundHeader network_layer(const vmk_PktHeaderEntry& link) const
    {
        const unsigned offset = link.nextHdrOffset;
        const unsigned version = byte(offset) >> nibble_bits;
        if (link.nextHdrProto == ethernet::type_ipv6 && version == ipv6::version)
            return header(VMK_PKT_HEADER_L3_IPV6, offset, ipv6::size, byte(offset + ipv6::next_header));
        if (link.nextHdrProto != ethernet::type_ipv4 || version != ipv4::version)
            return {VMK_NOT_FOUND};
        // The low half of the first byte counts words of four bytes: 0x45 gives 20 and 0x46 gives
        // 24. Less than the minimum would put the next header inside this one.
        const unsigned size = (byte(offset) & nibble_mask) * word_size;
        if (size < ipv4::size)
            return {VMK_BAD_PARAM};
        return header(VMK_PKT_HEADER_L3_IPV4, offset, size, byte(offset + ipv4::protocol));
    }

    FoundHeader transport_layer(const vmk_PktHeaderEntry& network) const
    {
        unsigned offset = network.nextHdrOffset;
        uint8_t protocol = network.nextHdrProto;
        if (network.type == VMK_PKT_HEADER_L3_IPV4) {
            // A later fragment has payload where the transport header would be. The first fragment
            // has offset zero and passes.
            if (word(network.offset + ipv4::fragment) & ipv4::fragment_offset_mask)
                return {VMK_NOT_FOUND};
        } else {
            // The length byte counts units of eight bytes after the first, so 0 moves on by 8 and
            // 1 by 16. The offset thus grows in each round, and `holds` stops the walk at the end
            // of the frame.
            while (protocol == ipv6::hop_by_hop || protocol == ipv6::routing || protocol == ipv6::destination_options) {
                if (!holds(offset, ipv6::extension_unit))
                    return {VMK_TRUNCATED};
                protocol = byte(offset);
                offset += (byte(offset + 1) + 1) * ipv6::extension_unit;
            }
        }

        switch (protocol) {
        case tcp::number:
            // The upper half of the byte counts words: 0x80 gives 32 bytes. A value below the
            // minimum counts as the minimum, as does the zero read beyond the frame, which
            // `header` then finds truncated.
            return header(VMK_PKT_HEADER_L4_TCP, offset,
                          std::max(tcp::size, (byte(offset + tcp::data_offset) >> nibble_bits) * word_size));
        case udp::number:
            return header(VMK_PKT_HEADER_L4_UDP, offset, udp::size);
        case icmpv6::number:
            return header(VMK_PKT_HEADER_L4_ICMPV6, offset, icmpv6::size);
        default:
            // The size of zero still lets `header` report truncation when an extension header has
            // carried the offset beyond the frame.
            return header(VMK_PKT_HEADER_L4_OTHER, offset, 0);
        }
    }

    FoundHeader encapsulation(const FoundHeader& transport) const
    {
        if (transport.status != VMK_OK || transport.entry.type != VMK_PKT_HEADER_L4_UDP)
            return {VMK_NOT_FOUND};
        const uint16_t port = word(transport.entry.offset + udp::destination_port);
        const uint16_t configured = machine().settings.vxlan_port;
        // A configured port of 0 stands for none; without that test, a destination port of 0 would
        // then pass as VXLAN.
        if (port != vxlan::standard_port && port != vxlan::early_port && (configured == 0 || port != configured))
            return {VMK_NOT_FOUND};
        return header(VMK_PKT_HEADER_ENCAP_VXLAN, transport.entry.nextHdrOffset, vxlan::size);
    }

    const Packet& packet_;
};

// As a default argument, `__builtin_FUNCTION` yields the name of the calling function, so a stop
// names the driver's call and not this helper.
const HeaderIndex& index_of(vmk_PktHandle* packet, const char* call = __builtin_FUNCTION())
{
    return packet_of(packet, call).header_index();
}

vmk_Status give(const FoundHeader& header, const vmk_PktHeaderEntry** entry, const char* call = __builtin_FUNCTION())
{
    if (const vmk_Status status = injected_failure(call))
        return status;
    // The pointer leads into the index kept in the packet, so it holds until that index is
    // dropped. On failure `*entry` is left alone.
    if (header.status == VMK_OK)
        *entry = &header.entry;
    return header.status;
}

} // namespace

const HeaderIndex& Packet::header_index()
{
    if (!headers)
        headers = Parser{*this}.index();
    return *headers;
}

vmk_Status vmk_PktHeaderL2Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry)
{
    return give(index_of(packet).outer.l2, entry);
}

vmk_Status vmk_PktHeaderL3Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry)
{
    return give(index_of(packet).outer.l3, entry);
}

vmk_Status vmk_PktHeaderL4Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry)
{
    return give(index_of(packet).outer.l4, entry);
}

vmk_Status vmk_PktHeaderEncapFind(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry)
{
    return give(index_of(packet).encapsulation, entry);
}

vmk_Status vmk_PktHeaderEncapL4Find(vmk_PktHandle* packet, const vmk_PktHeaderEntry** entry)
{
    return give(index_of(packet).inner.l4, entry);
}

void vmk_PktHeaderInvalidateAll(vmk_PktHandle* packet)
{
    // The next lookup parses the frame anew. Entries given out earlier pointed into the dropped
    // index and must be looked up again.
    packet_of(packet, __func__).headers.reset();
}
