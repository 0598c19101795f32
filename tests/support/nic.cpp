/*
 * Starts the driver on a simulated board, waits for the link, and then works it from both ends:
 * frames sent at the uplink are collected at the chip's port 0, and frames put in there are
 * collected at the uplink. The queue and filter helpers go through the uplink too. Opening a queue
 * expects success, whereas filter calls return their status, so that a test can also expect a
 * refusal.
 */
#include "tests/support/nic.h"

#include <algorithm>

Nic::Nic(const sim::Board& board, const kernel::ModuleParameters& parameters, const std::function<void(Nic&)>& prepare)
    : ColdHost(board)
{
    if (prepare)
        prepare(*this);
    EXPECT_EQ(start(parameters), VMK_OK) << log().text();
    // A link that stays down for two seconds of the host's clock is recorded as a failure, but the
    // constructor still completes.
    EXPECT_TRUE(clock().run_until([&] { return uplink().link().state == VMK_LINK_STATE_UP; }, std::chrono::seconds{2}));
}

std::vector<sim::Frame> Nic::send(const std::vector<kernel::OutgoingFrame>& frames)
{
    EXPECT_EQ(uplink().send(frames).status, VMK_OK);
    clock().run_until_idle();
    return chip().take_sent(0);
}

std::vector<kernel::ReceivedFrame> Nic::receive(const sim::Frame& frame)
{
    chip().receive(0, frame);
    return uplink().take_received();
}

int Nic::ring_of(const sim::Frame& frame)
{
    const std::vector<kernel::ReceivedFrame> received = receive(frame);
    return received.empty() ? -1 : int(received.front().ring);
}

size_t Nic::fill_transmit_ring()
{
    const std::vector<kernel::OutgoingFrame> more_than_fit(1100, {.bytes = frames::raw_frame(100)});
    // Must come before the send, or completed packets could free room in the ring while it is
    // being filled. The hold is still on when this returns.
    function().hold_transmit_completions(true);
    const kernel::SendResult result = uplink().send(more_than_fit);
    EXPECT_EQ(result.status, VMK_BUSY);
    // Discards the frames that went out, so that a later `send` does not return them.
    chip().take_sent(0);
    return more_than_fit.size() - result.unsent;
}

uint64_t Nic::counter(const std::string& name)
{
    // The leading newline and the trailing colon make the whole name match: "tx_stops" is not
    // found inside the line "txo0: tx_stops: 3".
    const std::string text = uplink().private_stats(), label = "\n" + name + ": ";
    const size_t at = text.find(label);
    if (at == std::string::npos) {
        ADD_FAILURE() << "no statistic " << name;
        return 0;
    }
    // 24 characters are enough for the 20 digits of the largest 64-bit number, and the conversion
    // stops at the first character that is not a digit.
    return std::stoull(text.substr(at + label.size(), 24));
}

vmk_UplinkQueueID Nic::open_queue(vmk_UplinkQueueType type, uint32_t features)
{
    vmk_UplinkQueueID queue = 0;
    EXPECT_EQ(uplink().allocate_queue(type, queue, features), VMK_OK);
    EXPECT_EQ(uplink().start_queue(queue), VMK_OK);
    return queue;
}

AppliedFilter Nic::apply_mac_filter(vmk_UplinkQueueID queue, const sim::Mac& mac)
{
    vmk_UplinkQueueFilter filter{.filterClass = VMK_UPLINK_QUEUE_FILTER_CLASS_MAC_ONLY};
    std::ranges::copy(mac, filter.macFilterInfo.mac);
    return apply(queue, filter);
}

AppliedFilter Nic::apply_vxlan_filter(vmk_UplinkQueueID queue, const sim::Mac& outer, const sim::Mac& inner,
                                      uint32_t vxlan_id)
{
    vmk_UplinkQueueFilter filter{.filterClass = VMK_UPLINK_QUEUE_FILTER_CLASS_VXLAN,
                                 .vxlanFilterInfo = {.vxlanID = vxlan_id}};
    std::ranges::copy(outer, filter.vxlanFilterInfo.outerMAC);
    std::ranges::copy(inner, filter.vxlanFilterInfo.innerMAC);
    return apply(queue, filter);
}

vmk_Status Nic::remove_filter(vmk_UplinkQueueID queue, vmk_UplinkQueueFilterID id)
{
    return uplink().call(&vmk_UplinkQueueOps::queueRemoveFilter, queue, id);
}

AppliedFilter Nic::apply(vmk_UplinkQueueID queue, const vmk_UplinkQueueFilter& filter)
{
    // Zeroed, so that the id and the paired queue read 0 when the driver refuses the filter
    // without writing them.
    AppliedFilter applied{};
    applied.status =
        uplink().call(&vmk_UplinkQueueOps::queueApplyFilter, queue, &filter, &applied.id, &applied.paired_queue);
    return applied;
}
