/*
 * Carries frames between two Linux stacks, with the driver and its simulated chip in the middle.
 * While the work runs on its own thread, the calling thread moves frames from the host's TAP
 * device through the uplink to the peer, and from the peer through the chip back to the host, and
 * advances the simulated clock. Both directions add to one tally, which lets a test compare what
 * went in with what came out.
 */
#include "tests/peers/patched_nic.h"

#include <future>
#include <poll.h>

namespace {

using namespace std::chrono_literals;

constexpr auto round_time = 1ms;
constexpr auto time_limit = 60s;
constexpr size_t burst = 32; // fewer than the rings have room for
constexpr size_t shortest_wire_frame = 60;
constexpr size_t page_size = 4096;

bool is_tcp(const sim::Frame& frame)
{
    return sim::parse_headers(frame).transport == sim::Transport::tcp;
}

size_t tcp_payload_size(const sim::Frame& frame)
{
    const sim::Headers headers = sim::parse_headers(frame);
    // The end comes from the headers and not from the frame's size, so padding is not counted as
    // data.
    return headers.transport == sim::Transport::tcp ? headers.end - headers.payload_offset : 0;
}

sim::Frame as_on_the_wire(const sim::Frame& frame)
{
    return frames::padded(frame, std::max(frame.size(), shortest_wire_frame));
}

} // namespace

void Tally::count(const sim::Frame& frame)
{
    tcp_frames += is_tcp(frame);
    tcp_bytes += tcp_payload_size(frame);
    longest_frame = std::max(longest_frame, frame.size());
}

PatchedNic::PatchedNic(ChipKind chip)
    : Nic(chip, {}),
      own(1, std::to_array(uplink().shared().data.macAddr), Tap::Offloads::checksum_and_segmentation),
      peer(2, frames::station(2), Tap::Offloads::none)
{
}

void PatchedNic::set_mtu(unsigned mtu)
{
    // The uplink changes first, and its link must be up again before the stacks may send at the
    // new size.
    EXPECT_EQ(uplink().set_mtu(mtu), VMK_OK);
    EXPECT_TRUE(clock().run_until([&] { return uplink().link().state == VMK_LINK_STATE_UP; }, 2s));
    own.set_mtu(mtu);
    peer.set_mtu(mtu);
}

Traffic PatchedNic::carry_during(const std::function<void()>& work)
{
    Traffic traffic;
    std::future<void> done = std::async(std::launch::async, work);
    const auto deadline = std::chrono::steady_clock::now() + time_limit;
    while (std::chrono::steady_clock::now() < deadline) {
        // What the stacks have still queued goes too: after a change of MTU it would be dropped.
        const bool ended = done.wait_for(0s) == std::future_status::ready;
        pollfd taps[] = {{own.tap.fd(), POLLIN}, {peer.tap.fd(), POLLIN}};
        // The wait also paces the loop at about a millisecond a round. Since the end of the work
        // was checked before polling, an empty poll then means that its last frames have been
        // taken.
        if (poll(taps, std::size(taps), round_time.count()) == 0 && ended)
            break;
        carry_outwards(traffic);
        carry_inwards(traffic);
        clock().advance(round_time);
    }
    // Throws what the work threw. After the time limit no more frames are carried, and this waits
    // until the work gives up by itself.
    done.get();
    return traffic;
}

void PatchedNic::carry_outwards(Traffic& traffic)
{
    std::vector<kernel::OutgoingFrame> outgoing;
    while (outgoing.size() < burst) {
        std::optional<kernel::OutgoingFrame> frame = own.tap.take();
        if (!frame)
            break;
        traffic.from_host.count(frame->bytes);
        // A frame to be segmented needs checksums too, but it counts as a segmentation alone.
        traffic.checksums_asked += frame->checksum && !frame->mss;
        traffic.segmentations_asked += frame->mss.has_value();
        // A frame of 4096 bytes gets no fragment, one of 4097 gets one, and one of 9014 gets 9013
        // / 4096 = 2.
        frame->fragments.assign((frame->bytes.size() - 1) / page_size, page_size);
        outgoing.push_back(std::move(*frame));
    }
    if (outgoing.empty())
        return;

    for (const sim::Frame& frame : send(outgoing)) {
        traffic.to_wire.count(frame);
        peer.tap.give(as_on_the_wire(frame));
    }
}

void PatchedNic::carry_inwards(Traffic& traffic)
{
    for (size_t taken = 0; taken < burst; ++taken) {
        std::optional<kernel::OutgoingFrame> frame = peer.tap.take();
        if (!frame)
            break;
        traffic.from_wire.count(frame->bytes);
        // The count stays at a multiple while other frames follow, and it begins at 0. Asking for
        // a payload spares those frames, and also a bare acknowledgement that happens to be the
        // n-th.
        if (damage_every != 0 && traffic.from_wire.tcp_frames % damage_every == 0 && tcp_payload_size(frame->bytes)) {
            // This comes before the padding, so the last byte is still data under the TCP
            // checksum.
            frame->bytes.back() ^= 1;
            ++traffic.damaged;
        }
        chip().receive(0, as_on_the_wire(frame->bytes));
    }

    for (const kernel::ReceivedFrame& frame : uplink().take_received()) {
        traffic.to_host.count(frame.bytes);
        traffic.checksums_verified += frame.checksum_verified && is_tcp(frame.bytes);
        own.tap.give(frame.bytes, frame.checksum_verified);
    }
}
