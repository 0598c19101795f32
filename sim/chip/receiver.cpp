/*
 * Takes the frames offered to a function, writes them into buffers the driver has posted and
 * reports them by completions. Doorbells raise a queue's buffer count, and deliveries lower it. An
 * offered frame is examined and steered first; if it ends at a queue it is copied, described and
 * completed, and if it ends at another domain it is only counted there. Completions are built in
 * the native layout and converted in the last step for sessions without that capability.
 */
#include "sim/chip/receiver.h"

#include "sim/firmware/domains.h"
#include "sim/firmware/driver_sessions.h"
#include "sim/firmware/statistics.h"

namespace sim {
namespace {

RxCompletionLegacy in_legacy_layout(const RxCompletionNative& native)
{
    // The `tunnelled` bit that describe sets is not carried over, so a driver using this layout
    // does not learn of the tunnel.
    return {.vlan_tag = native.vlan_tag,
            .length = native.length,
            .port = native.port,
            .error = native.error,
            .has_rss_hash = native.has_rss_hash,
            .ipv4 = native.ipv4,
            .tcp = native.tcp,
            .udp = native.udp,
            .ip_checksum_good = native.ip_checksum_good,
            .l4_checksum_good = native.l4_checksum_good,
            .ipv6 = native.ipv6,
            .has_vlan_tag = native.has_vlan_tag,
            .frag_index = native.frag_index,
            .num_frags = native.num_frags,
            .cast_type = native.cast_type,
            .qnq = native.qnq,
            .valid = native.valid,
            .rss_hash = native.rss_hash};
}

RxCastType cast_type_of(const Mac& destination)
{
    const Cast cast = cast_of(destination);
    return cast == Cast::broadcast ? rx_cast_broadcast : cast == Cast::multicast ? rx_cast_multicast : rx_cast_unicast;
}

} // namespace

void Receiver::ring(uint32_t value)
{
    const auto bell = std::bit_cast<doorbell::Rxq>(value);
    ReceiveQueue* queue = core_.queues.receive.lookup(bell.id);
    if (!queue)
        core_.misuse("a doorbell names no receive queue", value);
    // The count may fill the ring but not pass it: with 512 entries and 500 buffers, a doorbell
    // for 12 is taken and one for 13 ends the run.
    queue->buffers += bell.posted;
    if (queue->buffers > queue->ring.entries)
        core_.misuse("a receive queue overran", value);
}

bool Receiver::offer(const Frame& frame)
{
    const std::optional<Arrival> arrival = core_.halted ? std::nullopt : examine(core_, frame);
    const std::optional<Destination> destination = arrival ? steer(core_, *arrival) : std::nullopt;
    if (!destination)
        return false;

    // A destination without a queue belongs to a domain other than 0, because steer returns
    // nothing when domain 0 has no fitting queue.
    if (destination->queue)
        deliver(*arrival, *destination);
    else
        core_.firmware.topic<Domains>().of(core_.plan.number, destination->domain).frames_received++;
    return true;
}

void Receiver::deliver(const Arrival& arrival, const Destination& destination)
{
    ReceiveQueue& queue = *destination.queue;
    // The size is that of the frame after its VLAN tags were taken out. Both drops here still
    // count as taken by the filters, so offer returns true.
    if (arrival.frame.size() > queue.max_frame_size)
        return count(NicCounter::rx_drops_mtu);
    if (queue.buffers == 0) {
        queue.no_buffer_drops++;
        return;
    }

    // The descriptor is read without taking its slot yet, since the number of slots used is known
    // only once the completion is final.
    const auto buffer = core_.pci.dma_read<RxDescriptor>(queue.ring.address_of(queue.ring.index));
    core_.pci.dma_write(buffer.address.value(), arrival.frame.data(), arrival.frame.size());

    RxCompletionNative completion = describe(arrival);
    // This must be noted before the loop below moves the ring's index on.
    completion.frag_index = queue.ring.index;
    completion.has_rss_hash = destination.rss_hash.has_value();
    completion.rss_hash = destination.rss_hash.value_or(0);
    strike_once(core_.faults.receive_completion, completion);

    // A fault may have changed `num_frags`. With 3 claimed and 2 buffers left, the loop stops
    // after 2, so the unsigned count cannot wrap.
    for (uint32_t i = 0; i < completion.num_frags && queue.buffers > 0; i++) {
        queue.ring.take_slot();
        queue.buffers--;
    }
    queue.frames++;
    complete(queue.cq_id, completion);
}

// Of a tunnelled frame, the chip describes and checks the inner one.
RxCompletionNative Receiver::describe(const Arrival& arrival)
{
    const Headers& headers = arrival.tunnel ? arrival.tunnel->inner : arrival.headers;
    // The frame's own tag is reported first, and the channel's only if there is no other. With
    // both present, `qnq` is set.
    const std::optional<uint16_t> tag = arrival.vlan_tag ? arrival.vlan_tag : arrival.channel_tag;
    const uint16_t control = tag.value_or(0);

    // Rotating by 8 swaps the two bytes: tag 0x0123 is reported as 0x2301, but on Korrin as it is.
    const RxCompletionNative completion{.vlan_tag = core_.is_korrin() ? control : std::rotl(control, 8),
                                        .length = uint32_t(arrival.frame.size()),
                                        .has_vlan_tag = tag.has_value(),
                                        .ipv4 = headers.network == Network::ipv4,
                                        .tcp = headers.transport == Transport::tcp,
                                        .udp = headers.transport == Transport::udp,
                                        .ip_checksum_good = ip_checksum_good(arrival.frame, headers),
                                        .l4_checksum_good = transport_checksum_good(arrival.frame, headers),
                                        .ipv6 = headers.network == Network::ipv6,
                                        .num_frags = 1,
                                        .cast_type = cast_type_of(arrival.destination),
                                        .qnq = arrival.vlan_tag && arrival.channel_tag,
                                        .port = core_.is_korrin() ? 0u : core_.plan.port,
                                        .tunnelled = arrival.tunnel.has_value(),
                                        .valid = 1};

    // A bad checksum is counted and flagged, but the frame is still delivered. IPv6 is left out
    // here because its header has no checksum.
    if (completion.ipv4 && !completion.ip_checksum_good)
        count(NicCounter::rx_ip_checksum_errs);
    if (headers.transport != Transport::other && !completion.l4_checksum_good)
        count(completion.tcp ? NicCounter::rx_tcp_checksum_errs : NicCounter::rx_udp_checksum_errs);
    return completion;
}

void Receiver::post_flush_completion(uint32_t cq_id)
{
    // Apart from port and valid bit, all fields are zero, `num_frags` included. No buffer is used
    // up and no receive queue changes.
    if (!core_.faults.no_flush_completion)
        complete(cq_id, {.port = core_.plan.port, .valid = 1});
}

void Receiver::complete(uint32_t cq_id, const RxCompletionNative& completion)
{
    // The layout is looked up for each completion, so it follows the session that is current at
    // that moment.
    const DriverSession& session = core_.firmware.topic<DriverSessions>().of(core_.plan.number);
    if (session.capabilities & driver_capability_native_rx_completion)
        signals_.complete(cq_id, completion);
    else
        signals_.complete(cq_id, in_legacy_layout(completion));
}

void Receiver::count(NicCounter counter)
{
    // Counters belong to the port, so functions on the same port add to the same ones.
    core_.firmware.topic<Statistics>().counter(core_.plan.port, counter)++;
}

} // namespace sim
