#include "sim/chip/frames.h"

#include "platform/kernel/protocols.h"

#include <algorithm>

namespace sim {
namespace {

using namespace kernel::protocol;

constexpr size_t ports_size = 4;
constexpr uint16_t all_ones = 0xffff;

uint16_t load16(FrameView frame, size_t offset)
{
    return uint16_t(frame[offset] << 8 | frame[offset + 1]);
}

uint32_t load32(FrameView frame, size_t offset)
{
    return uint32_t{load16(frame, offset)} << 16 | load16(frame, offset + 2);
}

void store16(Frame& frame, size_t offset, size_t value)
{
    frame[offset] = uint8_t(value >> 8);
    frame[offset + 1] = uint8_t(value);
}

void store32(Frame& frame, size_t offset, size_t value)
{
    store16(frame, offset, value >> 16);
    store16(frame, offset + 2, value);
}

// These two return the protocol that follows, when its header can be looked at.
std::optional<uint8_t> parse_ipv4(FrameView frame, IpLength length, Headers& headers)
{
    const size_t start = headers.network_offset;
    if (frame.size() < start + ipv4::size)
        return {};
    const size_t header_size = size_t{frame[start] & nibble_mask} * word_size;
    const size_t end = length == IpLength::stated ? start + load16(frame, start + ipv4::total_length) : frame.size();
    if (header_size < ipv4::size || start + header_size > end || end > frame.size())
        return {};

    headers.network = Network::ipv4;
    headers.transport_offset = start + header_size;
    headers.end = end;
    if (load16(frame, start + ipv4::fragment) & (ipv4::more_fragments | ipv4::fragment_offset_mask))
        return {};
    return frame[start + ipv4::protocol];
}

std::optional<uint8_t> parse_ipv6(FrameView frame, IpLength length, Headers& headers)
{
    const size_t start = headers.network_offset;
    size_t offset = start + ipv6::size;
    if (frame.size() < offset)
        return {};
    const size_t end = length == IpLength::stated ? offset + load16(frame, start + ipv6::payload_length) : frame.size();
    if (end > frame.size())
        return {};

    headers.network = Network::ipv6;
    headers.end = end;
    uint8_t next = frame[start + ipv6::next_header];
    while (next == ipv6::hop_by_hop || next == ipv6::routing || next == ipv6::destination_options) {
        if (offset + ipv6::extension_unit > end)
            return {};
        next = frame[offset];
        offset += (frame[offset + 1] + 1u) * ipv6::extension_unit;
    }
    headers.transport_offset = offset;
    return next;
}

void parse_transport(FrameView frame, uint8_t protocol, Headers& headers)
{
    const size_t start = headers.transport_offset;
    if (protocol == udp::number && start + udp::size <= headers.end) {
        headers.transport = Transport::udp;
        headers.payload_offset = start + udp::size;
    } else if (protocol == tcp::number && start + tcp::size <= headers.end) {
        const size_t header_size = size_t(frame[start + tcp::data_offset] >> nibble_bits) * word_size;
        if (header_size < tcp::size || start + header_size > headers.end)
            return;
        headers.transport = Transport::tcp;
        headers.payload_offset = start + header_size;
    }
}

FrameView ip_addresses(FrameView frame, const Headers& headers)
{
    return headers.network == Network::ipv4
               ? frame.subspan(headers.network_offset + ipv4::addresses, ipv4::addresses_size)
               : frame.subspan(headers.network_offset + ipv6::addresses, ipv6::addresses_size);
}

uint16_t ones_complement_sum(FrameView bytes, size_t sum = 0)
{
    for (size_t i = 0; i < bytes.size(); i++)
        sum += i % 2 == 0 ? size_t{bytes[i]} << 8 : bytes[i];
    while (sum > all_ones)
        sum = (sum & all_ones) + (sum >> 16);
    return uint16_t(sum);
}

uint16_t ip_header_sum(FrameView frame, const Headers& headers)
{
    return ones_complement_sum(
        frame.subspan(headers.network_offset, headers.transport_offset - headers.network_offset));
}

uint16_t transport_sum(FrameView frame, const Headers& headers)
{
    const FrameView segment = frame.subspan(headers.transport_offset, headers.end - headers.transport_offset);
    const uint8_t protocol = headers.transport == Transport::tcp ? tcp::number : udp::number;
    return ones_complement_sum(segment, ones_complement_sum(ip_addresses(frame, headers), protocol + segment.size()));
}

size_t transport_checksum_offset(const Headers& headers)
{
    return headers.transport_offset + (headers.transport == Transport::tcp ? tcp::checksum : udp::checksum);
}

// Makes the IP header, copied from the large send, describe segment number `index`.
void finish_ip_header(Frame& segment, const Headers& headers, size_t index)
{
    const size_t start = headers.network_offset;
    if (headers.network == Network::ipv6) {
        store16(segment, start + ipv6::payload_length, segment.size() - start - ipv6::size);
        return;
    }
    store16(segment, start + ipv4::total_length, segment.size() - start);
    store16(segment, start + ipv4::identification, load16(segment, start + ipv4::identification) + index);
    fill_ip_checksum(segment, headers);
}

} // namespace

Headers parse_headers(FrameView frame, size_t ethernet_offset, IpLength length)
{
    Headers headers{.ethernet_offset = ethernet_offset};
    size_t type_offset = ethernet_offset + ethernet::type;
    while (type_offset + 2 <= frame.size() && load16(frame, type_offset) == ethernet::type_vlan)
        type_offset += vlan_tag_size;
    if (type_offset + 2 > frame.size())
        return headers;

    headers.network_offset = type_offset + 2;
    const uint16_t type = load16(frame, type_offset);
    const std::optional<uint8_t> protocol = type == ethernet::type_ipv4   ? parse_ipv4(frame, length, headers)
                                            : type == ethernet::type_ipv6 ? parse_ipv6(frame, length, headers)
                                                                          : std::nullopt;
    if (protocol)
        parse_transport(frame, *protocol, headers);
    return headers;
}

std::optional<Tunnel> parse_tunnel(FrameView frame, const Headers& outer, uint16_t udp_port, IpLength length)
{
    const size_t inner_offset = outer.payload_offset + vxlan::size;
    if (udp_port == 0 || outer.transport != Transport::udp || inner_offset + ethernet_header_size > outer.end ||
        load16(frame, outer.transport_offset + udp::destination_port) != udp_port)
        return {};
    return Tunnel{.vxlan_id = load32(frame, outer.payload_offset + vxlan::id) >> 8,
                  .inner = parse_headers(frame.first(outer.end), inner_offset, length)};
}

Mac destination_mac(FrameView frame, size_t ethernet_offset)
{
    Mac mac;
    std::ranges::copy(frame.subspan(ethernet_offset, mac.size()), mac.begin());
    return mac;
}

Cast cast_of(const Mac& destination)
{
    if (std::ranges::all_of(destination, [](uint8_t byte) { return byte == 0xff; }))
        return Cast::broadcast;
    return destination[0] & 1 ? Cast::multicast : Cast::unicast;
}

std::optional<uint16_t> pop_vlan_tag(Frame& frame)
{
    if (frame.size() < ethernet_header_size + vlan_tag_size || load16(frame, ethernet::type) != ethernet::type_vlan)
        return {};
    const uint16_t control = load16(frame, ethernet::type + 2);
    const auto tag = frame.begin() + ethernet::type;
    frame.erase(tag, tag + vlan_tag_size);
    return control;
}

void push_vlan_tag(Frame& frame, uint16_t control)
{
    frame.insert(frame.begin() + ethernet::type, vlan_tag_size, 0);
    store16(frame, ethernet::type, ethernet::type_vlan);
    store16(frame, ethernet::type + 2, control);
}

bool ip_checksum_good(FrameView frame, const Headers& headers)
{
    return headers.network == Network::ipv4 && ip_header_sum(frame, headers) == all_ones;
}

bool transport_checksum_good(FrameView frame, const Headers& headers)
{
    if (headers.transport == Transport::other)
        return false;
    if (headers.transport == Transport::udp && headers.network == Network::ipv4 &&
        load16(frame, transport_checksum_offset(headers)) == udp::no_checksum)
        return true;
    return transport_sum(frame, headers) == all_ones;
}

void fill_ip_checksum(Frame& frame, const Headers& headers)
{
    if (headers.network != Network::ipv4)
        return;
    store16(frame, headers.network_offset + ipv4::checksum, 0);
    store16(frame, headers.network_offset + ipv4::checksum, uint16_t(~ip_header_sum(frame, headers)));
}

void fill_transport_checksum(Frame& frame, const Headers& headers)
{
    if (headers.transport == Transport::other)
        return;
    const size_t offset = transport_checksum_offset(headers);
    store16(frame, offset, 0);
    const auto checksum = uint16_t(~transport_sum(frame, headers));
    store16(frame, offset, headers.transport == Transport::udp && checksum == udp::no_checksum ? all_ones : checksum);
}

std::vector<Frame> segment_tcp(const Frame& frame, const Headers& tcp, const Headers* tunnel, size_t mss)
{
    const FrameView payload = FrameView{frame}.subspan(tcp.payload_offset, tcp.end - tcp.payload_offset);
    const uint32_t first_sequence = load32(frame, tcp.transport_offset + tcp::sequence);

    std::vector<Frame> segments;
    for (size_t sent = 0; sent < payload.size() || segments.empty(); sent += mss) {
        const FrameView part = payload.subspan(sent, std::min(mss, payload.size() - sent));
        Frame segment(frame.data(), frame.data() + tcp.payload_offset);
        segment.insert(segment.end(), part.begin(), part.end());

        store32(segment, tcp.transport_offset + tcp::sequence, first_sequence + sent);
        uint8_t& flags = segment[tcp.transport_offset + tcp::flags];
        if (sent != 0)
            flags &= uint8_t(~tcp::window_reduced);
        if (sent + part.size() != payload.size())
            flags &= uint8_t(~(tcp::fin | tcp::push));

        Headers headers = tcp;
        headers.end = segment.size();
        finish_ip_header(segment, headers, segments.size());
        fill_transport_checksum(segment, headers);
        if (tunnel) {
            finish_ip_header(segment, *tunnel, segments.size());
            store16(segment, tunnel->transport_offset + udp::length, segment.size() - tunnel->transport_offset);
            store16(segment, tunnel->transport_offset + udp::checksum, udp::no_checksum);
        }
        segments.push_back(std::move(segment));
    }
    return segments;
}

uint32_t rss_hash(FrameView frame, const Headers& headers, bool with_ports, std::span<const uint8_t, 40> key)
{
    uint32_t hash = 0;
    uint32_t window = load32(key, 0);
    size_t next_key_byte = sizeof window;
    const auto mix = [&](FrameView input) {
        for (const uint8_t byte : input) {
            for (int bit = 7; bit >= 0; bit--) {
                if (byte >> bit & 1)
                    hash ^= window;
                window = window << 1 | (key[next_key_byte] >> bit & 1u);
            }
            next_key_byte++;
        }
    };
    mix(ip_addresses(frame, headers));
    if (with_ports)
        mix(frame.subspan(headers.transport_offset, ports_size));
    return hash;
}

} // namespace sim
