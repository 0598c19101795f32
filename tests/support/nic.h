// One NIC function with its driver running and its link up, seen from the network stack and from the wire.
#pragma once

#include "sim/chip/chip.h"
#include "tests/support/bring_up.h"
#include "tests/support/frames.h"

struct AppliedFilter {
    vmk_Status status;
    vmk_UplinkQueueFilterID id;
    uint32_t paired_queue;
};

class Nic : public ColdHost {
public:
    inline static const kernel::ModuleParameters without_rss{"RSS=0", "DRSS=0"};

    // `prepare` runs before the driver loads.
    explicit Nic(const sim::Board& board, const kernel::ModuleParameters& parameters = without_rss,
                 const std::function<void(Nic&)>& prepare = {});
    explicit Nic(ChipKind chip, const kernel::ModuleParameters& parameters = without_rss,
                 const std::function<void(Nic&)>& prepare = {})
        : Nic(single_function(chip), parameters, prepare)
    {
    }

    sim::NicFunction& function() { return chip().function(0); }

    // Each lets the host come to rest, and gives what has come out at the other end.
    std::vector<sim::Frame> send(const std::vector<kernel::OutgoingFrame>& frames);
    std::vector<sim::Frame> send(const kernel::OutgoingFrame& frame) { return send(std::vector{frame}); }
    std::vector<kernel::ReceivedFrame> receive(const sim::Frame& frame);

    // The ring on which the frame arrives; -1 when it does not.
    int ring_of(const sim::Frame& frame);

    // Holds the completions back, sends until the default queue is busy, and gives the number of packets taken.
    size_t fill_transmit_ring();

    // A private statistic, such as "txo0: tx_stops".
    uint64_t counter(const std::string& name);

    // Allocates and starts a queue.
    vmk_UplinkQueueID open_queue(vmk_UplinkQueueType type = VMK_UPLINK_QUEUE_TYPE_RX, uint32_t features = 0);
    AppliedFilter apply_mac_filter(vmk_UplinkQueueID queue, const sim::Mac& mac);
    AppliedFilter apply_vxlan_filter(vmk_UplinkQueueID queue, const sim::Mac& outer, const sim::Mac& inner,
                                     uint32_t vxlan_id);
    vmk_Status remove_filter(vmk_UplinkQueueID queue, vmk_UplinkQueueFilterID id);

private:
    AppliedFilter apply(vmk_UplinkQueueID queue, const vmk_UplinkQueueFilter& filter);
};
