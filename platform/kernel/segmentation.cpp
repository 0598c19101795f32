// TCP segmentation in software.
#include "platform/kernel/machine.h"
#include "platform/kernel/protocols.h"

using namespace kernel;
using namespace kernel::protocol;

namespace {

// Reads big-endian whatever the host's byte order: the bytes 0x12 0x34 give 0x1234.
template <typename Field>
Field load(const uint8_t* bytes)
{
    Field value = 0;
    for (size_t i = 0; i < sizeof value; ++i)
        value = value << CHAR_BIT | bytes[i];
    return value;
}

template <typename Field>
void store(uint8_t* bytes, Field value)
{
    for (size_t i = sizeof value; i-- != 0; value >>= CHAR_BIT)
        bytes[i] = static_cast<uint8_t>(value);
}

// Ones' complement sum of 16-bit words. Words 0x8000 and 0x8001 add up to 0x10001, which folds to
// 0x0002 and gives 0xFFFD. The size must be even, and the checksum field zero beforehand.
uint16_t header_checksum(const uint8_t* header, size_t size)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < size; i += sizeof(uint16_t))
        sum += load<uint16_t>(header + i);
    constexpr uint32_t carry = UINT16_MAX + 1;
    while (sum >= carry)
        sum = sum % carry + sum / carry;
    return ~sum;
}

void fit_ip_header(Packet& segment, const vmk_PktHeaderEntry& ip, unsigned segment_number)
{
    uint8_t* header = segment.mapped + ip.offset;
    if (ip.type == VMK_PKT_HEADER_L3_IPV6) {
        // IPv6 counts what follows its header, IPv4 below counts the header too. IPv6 has no
        // header checksum to renew.
        store<uint16_t>(header + ipv6::payload_length, segment.frameLen - ip.nextHdrOffset);
        return;
    }
    store<uint16_t>(header + ipv4::total_length, segment.frameLen - ip.offset);
    store<uint16_t>(header + ipv4::identification, load<uint16_t>(header + ipv4::identification) + segment_number);
    // Comes last because the checksum covers the length and identification written above.
    store<uint16_t>(header + ipv4::checksum, 0);
    store<uint16_t>(header + ipv4::checksum, header_checksum(header, ip.nextHdrOffset - ip.offset));
}

void fit_tcp_header(uint8_t* header, uint32_t payload_before, bool last)
{
    store<uint32_t>(header + tcp::sequence, load<uint32_t>(header + tcp::sequence) + payload_before);
    // A flag that marks a single event must not be repeated: window_reduced stays on the first
    // segment, fin and push on the last.
    if (payload_before != 0)
        header[tcp::flags] &= ~tcp::window_reduced;
    if (!last)
        header[tcp::flags] &= ~(tcp::fin | tcp::push);
}

} // namespace

vmk_Status vmk_PktTcpSegmentation(vmk_PktHandle* handle, vmk_PktList* segments)
{
    Packet& packet = packet_of(handle, __func__);
    // Both early returns come before anything is appended, so a failed call leaves the list as it
    // was.
    if (const vmk_Status status = injected_shortage())
        return status;
    const HeaderIndex& index = packet.header_index();
    const bool tunnelled = vmk_PktIsInnerOffload(handle) && index.encapsulation.status == VMK_OK;
    const HeaderStack& stack = tunnelled ? index.inner : index.outer;
    if (!vmk_PktIsLargeTcpPacket(handle) || packet.mss == 0 || stack.l4.entry.type != VMK_PKT_HEADER_L4_TCP)
        return VMK_BAD_PARAM;

    const uint32_t headers = stack.l4.entry.nextHdrOffset;
    const uint32_t payload = packet.frameLen - headers;
    // A payload of 3000 bytes with an mss of 1460 gives pieces of 1460, 1460 and 80, starting at
    // 0, 1460 and 2920. The test on number yields one segment even without payload.
    for (uint32_t done = 0, number = 0; done < payload || number == 0; ++number) {
        const uint32_t piece = std::min(packet.mss, payload - done);
        const uint32_t length = headers + piece;
        Packet& segment = machine().packets.allocate({.lengths = {&length, 1}});
        packet.read(0, segment.mapped, headers);
        packet.read(headers + done, segment.mapped + headers, piece);
        segment.copy_metadata(packet);
        // The copied TCP checksum no longer fits the segment, so the flag asks for a new one
        // further on.
        segment.flags = (segment.flags & ~VMK_PKT_FLAG_LARGE_TCP) | VMK_PKT_FLAG_MUST_CSUM;
        segment.mss = 0;

        fit_ip_header(segment, stack.l3.entry, number);
        fit_tcp_header(segment.mapped + stack.l4.entry.offset, done, done + piece == payload);
        if (tunnelled) {
            // The outer headers enclose the inner frame, so their lengths shrink with it; UDP's
            // runs from its own header to the end of the segment.
            const uint16_t outer_udp = index.outer.l4.entry.offset;
            fit_ip_header(segment, index.outer.l3.entry, number);
            store<uint16_t>(segment.mapped + outer_udp + udp::length, length - outer_udp);
        }
        vmk_PktListAppendPkt(segments, &segment);
        done += piece;
    }
    return VMK_OK;
}
