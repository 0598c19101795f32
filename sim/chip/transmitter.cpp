/*
 * Turns a doorbell write into frames on a port's wire. A ring is checked against the queue it
 * names, and then its WRBs are used up packet by packet: header, fragments, offloads, tags, wire.
 * Each packet leaves one completion in its queue, also when its large send is refused. Completions
 * are posted once the whole ring is worked off, or, during a hold, when the hold ends. The slots
 * of a packet count as occupied until then, so a long hold can fill a ring although its frames
 * have left.
 */
#include "sim/chip/transmitter.h"

#include "sim/firmware/ports.h"
#include "sim/firmware/profiles.h"

namespace sim {
namespace {

constexpr uint32_t min_packet_wrbs = 2;
constexpr size_t min_frame_size = 33; // a shorter one hangs the real transmitter
constexpr uint32_t completion_pending = 1u << 31;

// The chip gives a channel's frames its VLAN, unless the driver has done so.
void tag_for_channel(Frame& frame, const ChannelVlan& vlan)
{
    // Popping is how the outermost tag is read, so a tag that was found goes straight back.
    const std::optional<uint16_t> outermost = pop_vlan_tag(frame);
    if (outermost)
        push_vlan_tag(frame, *outermost);
    // An untagged frame gets the channel's VLAN in either mode. A tagged one gets it only in outer
    // mode and only if its id differs: with channel VLAN 5, a frame tagged 7 leaves with 5 outside
    // 7, and one tagged 5 leaves as it is.
    if (!outermost || (vlan.outer && (*outermost & vlan_id_mask) != vlan.id))
        push_vlan_tag(frame, vlan.id);
}

} // namespace

void Transmitter::ring(uint32_t offset, uint32_t value)
{
    const auto bell = std::bit_cast<doorbell::Wrbs>(value);
    TransmitQueue* queue = core_.queues.transmit.lookup(bell.id);
    // The code after a misuse call relies on that call not returning; here the queue would be used
    // next, null or not.
    if (!queue || queue->doorbell_offset != offset)
        core_.misuse("a doorbell names no transmit queue at its offset", value);
    // WRBs whose completions are still held take up room: a ring of 256 entries with 250 held has
    // room for 6 more, not 7.
    if (queue->held_wrbs + bell.posted > queue->ring.entries)
        core_.misuse("a transmit queue overran", value);

    // send_packet refuses a packet larger than what is left, so the subtraction cannot wrap, and
    // its minimum of two WRBs makes the loop end.
    for (uint32_t left = bell.posted; left > 0;)
        left -= send_packet(*queue, left);
    if (!holding_)
        post_completions(*queue);
}

void Transmitter::hold_completions(bool hold)
{
    holding_ = hold;
    // A halted function posts nothing here; its completions stay in their queues.
    if (!holding_ && !core_.halted)
        for (auto& [id, queue] : core_.queues.transmit)
            post_completions(queue);
}

// Returns the number of WRBs that the packet took.
uint32_t Transmitter::send_packet(TransmitQueue& queue, uint32_t posted_wrbs)
{
    Ring& ring = queue.ring;
    const auto header = core_.pci.dma_read<TxHeaderWrb>(ring.address_of(ring.take_slot()));
    if (header.num_wrbs < min_packet_wrbs || header.num_wrbs > posted_wrbs)
        core_.misuse("a transmit doorbell does not cover a whole packet", header.num_wrbs);
    // An odd packet has to be padded on these chips: a header and two fragments need a fourth WRB,
    // which may be a fragment of length 0.
    if (!core_.is_korrin() && header.num_wrbs % 2 != 0)
        core_.misuse("a packet has an odd number of WRBs", header.num_wrbs);
    last_header_ = header;

    std::vector<Frame> frames = apply_offloads(gather(queue, header), header);
    const TxStatus refusal = core_.is_korrin() ? korrin_tx_status_tso_error : tx_status_header_parse_error;
    // This has to follow gather, which moves the ring past the packet's last WRB. Adding the entry
    // count first keeps the step back from wrapping: in a ring of 256, index 0 gives 255.
    queue.held_completions.push_back({.last_wrb = (ring.index + ring.entries - 1) % ring.entries,
                                      .status = frames.empty() ? refusal : tx_status_success,
                                      .valid = completion_pending});
    queue.held_wrbs += header.num_wrbs;
    queue.packets++;

    for (Frame& frame : frames)
        put_on_wire(std::move(frame), header);
    return header.num_wrbs;
}

Frame Transmitter::gather(TransmitQueue& queue, const TxHeaderWrb& header)
{
    Frame frame;
    frame.reserve(header.length);
    for (uint32_t i = 1; i < header.num_wrbs; i++) {
        const auto fragment = core_.pci.dma_read<TxFragmentWrb>(queue.ring.address_of(queue.ring.take_slot()));
        const size_t start = frame.size();
        // The frame never outgrows the header's length, so the difference cannot wrap, whereas a
        // sum of the two lengths might.
        if (fragment.length > header.length - start)
            core_.misuse("a packet's fragments are longer than its header says", header.length);
        frame.resize(start + fragment.length);
        // For an empty last fragment, frame[start] would lie outside the frame.
        if (fragment.length != 0)
            core_.pci.dma_read(fragment.address.value(), &frame[start], fragment.length);
    }
    if (frame.size() != header.length)
        core_.misuse("a packet's fragments are shorter than its header says", header.length);
    if (frame.size() < min_frame_size)
        core_.misuse("a frame is too short to send", header.length);
    return frame;
}

// Gives no frame for a large send that the chip cannot cut.
std::vector<Frame> Transmitter::apply_offloads(Frame frame, const TxHeaderWrb& header)
{
    const IpLength length = header.tso ? IpLength::to_frame_end : IpLength::stated;
    const Headers outer = parse_headers(frame, 0, length);
    const uint16_t vxlan_port = core_.firmware.topic<Profiles>().vxlan_udp_port(core_.plan.port);
    // A tunnel is looked for only for a large send or an IP checksum. A request for a transport
    // checksum alone therefore works on the outer headers.
    const std::optional<Tunnel> tunnel =
        header.tso || header.ip_checksum ? parse_tunnel(frame, outer, vxlan_port, length) : std::nullopt;
    const Headers& innermost = tunnel ? tunnel->inner : outer;

    if (header.tso) {
        // Other chips than Korrin need the IPv6 flag to match the outer header, even if the TCP
        // segment lies in a tunnel: IPv6 inside IPv4 needs the flag clear.
        const bool knows_ip_version = core_.is_korrin() || header.tso_ipv6 == (outer.network == Network::ipv6);
        if (innermost.transport != Transport::tcp || !knows_ip_version)
            return {};
        return segment_tcp(frame, innermost, tunnel ? &outer : nullptr, header.mss != 0 ? header.mss : frame.size());
    }

    if (header.ip_checksum) {
        fill_ip_checksum(frame, outer);
        fill_ip_checksum(frame, innermost);
    }
    if (innermost.transport == Transport::tcp ? header.tcp_checksum : header.udp_checksum)
        fill_transport_checksum(frame, innermost);

    std::vector<Frame> frames;
    frames.push_back(std::move(frame));
    return frames;
}

void Transmitter::put_on_wire(Frame frame, const TxHeaderWrb& header)
{
    if (!wire_.recording)
        return;

    if (header.has_vlan_tag)
        push_vlan_tag(frame, header.vlan_tag);
    // The driver's own tag is already on the frame, since tag_for_channel decides by the outermost
    // one.
    const std::optional<ChannelVlan> channel = core_.firmware.topic<Profiles>().channel_vlan(core_.plan.number);
    if (channel && header.complete)
        tag_for_channel(frame, *channel);

    // A management copy leaves whatever the link state. Another frame is dropped on a port that is
    // down, though its completion already says success.
    if (header.management_copy)
        wire_.sent_to_management.push_back(std::move(frame));
    else if (core_.firmware.topic<Ports>().at(core_.plan.port).is_up())
        wire_.sent.push_back(std::move(frame));
}

void Transmitter::post_completions(TransmitQueue& queue)
{
    for (TxCompletion& completion : queue.held_completions) {
        // A fault may change the completion, so it has to strike before the completion is handed
        // over.
        strike_once(core_.faults.transmit_completion, completion);
        signals_.complete(queue.cq_id, completion);
    }
    queue.held_completions.clear();
    queue.held_wrbs = 0;
}

} // namespace sim
