/*
 * Makes small test frames and drives them in batches through a simulated NIC, in either direction.
 * default_flow or open_flow pairs a frame with the transmit queue it leaves by. offer_batch then
 * feeds that flow in, and packets_done reads the uplink's counter for the same direction.
 */
#include "bench/traffic.h"

#include "nrvnet/datapath/rings.h"

namespace {

constexpr size_t frame_size = 64;

sim::Frame frame_to(const sim::Mac& station, uint8_t transport)
{
    // The first frame has no payload, so its size is that of the headers alone, and what is left
    // of frame_size becomes payload. Headers of 42 bytes would leave 22.
    frames::Packet packet{.to = station, .transport = transport, .payload = 0};
    packet.payload = frame_size - frames::ip_frame(packet).size();
    return frames::ip_frame(packet);
}

} // namespace

vmk_PktList Flow::make_batch() const
{
    const kernel::OutgoingFrame outgoing{.bytes = frame, .queue = tx_queue};
    vmk_PktList packets{};
    for (unsigned i = 0; i < batch_size; ++i)
        vmk_PktListAppendPkt(&packets, kernel::make_packet(outgoing));
    return packets;
}

BusyNic::BusyNic(ChipKind chip) : Nic(chip, kernel::ModuleParameters{})
{
    this->chip().set_recording(false);
    uplink().keep_received(false);
}

Flow BusyNic::default_flow(uint8_t transport)
{
    return {frame_to(firmware().board().factory_mac(function().plan()), transport),
            uplink().shared().queue_info.defaultTxQueueID};
}

Flow BusyNic::open_flow(const sim::Mac& station)
{
    open_queue(VMK_UPLINK_QUEUE_TYPE_TX);
    // The filter steers the station's frames to the queue just opened, and names the transmit
    // queue paired with it.
    const AppliedFilter filter = apply_mac_filter(open_queue(), station);
    EXPECT_EQ(filter.status, VMK_OK);
    return {frame_to(station, frames::udp), vmk_UplinkQueueMkQueueID(VMK_UPLINK_QUEUE_TYPE_TX, filter.paired_queue)};
}

unsigned BusyNic::fill_receive_ring(const Flow& flow)
{
    uplink().keep_received(true);
    int ring = -1;
    for (unsigned poll = 0; poll < NRVNET_RXQ_LEN / NRVNET_MAX_RX_POST; ++poll)
        ring = ring_of(flow.frame);
    uplink().keep_received(false);
    // Only the last poll's answer counts. Keeping is already off here, so it stays off when this
    // throws.
    if (ring < 0)
        throw std::runtime_error("the flow does not reach the host");
    return ring;
}

void BusyNic::offer_batch(Direction direction, const Flow& flow)
{
    if (direction == Direction::rx) {
        for (unsigned i = 0; i < batch_size; ++i)
            chip().receive(0, flow.frame);
    } else {
        vmk_PktList packets = flow.make_batch();
        EXPECT_EQ(uplink().transmit(packets), VMK_OK);
    }
}

uint64_t BusyNic::packets_done(Direction direction)
{
    return direction == Direction::rx ? uplink().received_count() : uplink().completed_count();
}
