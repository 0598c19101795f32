/*
 * Builds frames from the inside out: a payload that the seed determines, then the transport, IP
 * and Ethernet headers, with lengths taken from what is already there. Checksums start as zero and
 * are filled in last, because they cover the finished bytes. A tunnelled frame goes the same way,
 * with a whole inner frame as part of its payload.
 */
#include "tests/support/frames.h"

#include "platform/kernel/protocols.h"

namespace frames {
namespace {

namespace protocol = kernel::protocol;

constexpr Mac sender = station(99);
constexpr uint8_t hop_limit = 64;
constexpr unsigned priority_shift = 13;

void put(Frame& frame, std::span<const uint8_t> bytes)
{
    frame.insert(frame.end(), bytes.begin(), bytes.end());
}

// In network byte order.
void put16(Frame& frame, std::initializer_list<size_t> words)
{
    // Bits above the low 16 of a word are dropped, which vxlan_frame relies on: for the ID
    // 0x123456 its last two words come out as 0x1234 and 0x5600.
    for (const size_t word : words)
        frame.insert(frame.end(), {uint8_t(word >> 8), uint8_t(word)});
}

Frame pattern(size_t size, unsigned seed)
{
    Frame bytes(size);
    // The third term keeps the bytes from repeating every 256: with seed 0, byte 0 is 0 and byte
    // 256 is 7. The last one parts seeds with equal low bytes: byte 1 is 1 for seed 0 and 2 for
    // seed 256.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed + i + (i >> 8) * 7 + (seed >> 8) * i);
    return bytes;
}

Frame ethernet_header(const Mac& to, uint16_t ether_type)
{
    Frame frame;
    put(frame, to);
    put(frame, sender);
    put16(frame, {ether_type});
    return frame;
}

Frame wrap(const Packet& packet, const Frame& payload)
{
    constexpr size_t five_words_and_ack = 0x5010, window = 0xFFFF;
    Frame segment;
    if (packet.transport == tcp)
        put16(segment, {packet.source_port, packet.destination_port, 0, 1, 0, 1, five_words_and_ack, window, 0, 0});
    else if (packet.transport == udp)
        put16(segment, {packet.source_port, packet.destination_port, protocol::udp::size + payload.size(), 0});
    put(segment, payload);

    Frame frame =
        ethernet_header(packet.to, packet.ipv6 ? protocol::ethernet::type_ipv6 : protocol::ethernet::type_ipv4);
    if (packet.ipv6) {
        // The IPv6 length leaves out the IP header and the IPv4 one includes it: 100 bytes of
        // payload over TCP give 120 here and 140 below.
        put16(frame, {0x6000, 0, segment.size(), size_t(packet.transport << 8 | hop_limit)});
        put16(frame, {0x2001, 0xdb8, 0, 0, 0, 0, 0, 1, 0x2001, 0xdb8, 0, 0, 0, 0, 0, 2});
    } else {
        put16(frame,
              {0x4500, protocol::ipv4::size + segment.size(), 1, 0, size_t(hop_limit << 8 | packet.transport), 0});
        frame.insert(frame.end(), {192, 0, 2, 1, 192, 0, 2, 2});
    }
    put(frame, segment);

    const sim::Headers headers = sim::parse_headers(frame);
    sim::fill_ip_checksum(frame, headers);
    sim::fill_transport_checksum(frame, headers);
    return frame;
}

} // namespace

Frame raw_frame(size_t size, const Mac& to, unsigned seed, uint16_t ether_type)
{
    Frame frame = ethernet_header(to, ether_type);
    // `size` must cover the Ethernet header, as the subtraction is unsigned.
    put(frame, pattern(size - frame.size(), seed));
    return frame;
}

Frame ip_frame(const Packet& packet)
{
    return wrap(packet, pattern(packet.payload, packet.seed));
}

Frame vxlan_frame(const Mac& tunnel_end, uint32_t vxlan_id, const Frame& inner, uint16_t udp_port)
{
    constexpr size_t id_is_valid = 0x0800;
    Frame payload;
    put16(payload, {id_is_valid, 0, vxlan_id >> 8, vxlan_id << 8});
    put(payload, inner);
    return wrap({.to = tunnel_end, .transport = udp, .destination_port = udp_port}, payload);
}

Frame tagged(Frame frame, uint16_t vlan_id, uint8_t priority)
{
    // The priority sits in the top three bits of the tag: priority 5 and VLAN 100 give 0xA064.
    sim::push_vlan_tag(frame, priority << priority_shift | vlan_id);
    return frame;
}

Frame padded(Frame frame, size_t size)
{
    frame.resize(size);
    return frame;
}

Frame without_checksum(Frame frame)
{
    const sim::Headers headers = sim::parse_headers(frame);
    // Whatever is not TCP is treated as UDP, so the frame must hold one of the two.
    const size_t at = headers.transport_offset +
                      (headers.transport == sim::Transport::tcp ? protocol::tcp::checksum : protocol::udp::checksum);
    frame[at] = frame[at + 1] = 0;
    return frame;
}

Frame payload_of(const Frame& frame)
{
    return {frame.begin() + sim::parse_headers(frame, 0, sim::IpLength::to_frame_end).payload_offset, frame.end()};
}

} // namespace frames
