/*
 * Decides whether a function takes a frame, and which queue or domain receives it. First, examine
 * strips the VLAN tags and parses the headers; steer then looks for an interface by tenant filter,
 * by MAC address and finally by the interfaces' flags, stopping at the first match. The VLAN check
 * comes after that choice, so a frame refused there is not tried on another interface. In domain
 * 0, a queue is then picked by the filter, by hash or by order.
 */
#include "sim/chip/steering.h"

#include "sim/firmware/interfaces.h"
#include "sim/firmware/mac_addresses.h"
#include "sim/firmware/profiles.h"

namespace sim {
namespace {

struct Match {
    uint32_t interface_id;
    // Set only by a MAC filter that directs its frames to the queue with this completion queue.
    std::optional<uint32_t> cq_id;
};

std::optional<Match> match_tenant(const FunctionInterfaces& state, const Arrival& arrival)
{
    if (!arrival.tunnel)
        return {};
    const Mac inner_mac = destination_mac(arrival.frame, arrival.tunnel->inner.ethernet_offset);
    // Both must agree, since the same inner address may occur in several VXLAN networks.
    for (const auto& [id, filter] : state.tenant_filters)
        if (filter.vxlan_id == arrival.tunnel->vxlan_id && filter.inner_mac == inner_mac)
            return Match{filter.interface_id};
    return {};
}

std::optional<Match> match_mac(FunctionCore& core, const FunctionInterfaces& state, const Mac& destination)
{
    // Filters come before the interfaces' address lists, because only a filter can name a
    // completion queue.
    for (const auto& [id, filter] : state.mac_filters)
        if (filter.mac == destination)
            return Match{filter.interface_id, filter.cq_id};

    MacAddresses& addresses = core.firmware.topic<MacAddresses>();
    for (const auto& [id, interface] : state.interfaces)
        if (std::ranges::count(addresses.list(core.plan.number, interface.domain), destination) > 0)
            return Match{id};
    return {};
}

// What no filter names goes to the first of the function's own interfaces that is open to its kind.
std::optional<Match> match_flags(const FunctionInterfaces& state, Cast cast)
{
    // Unicast adds no flag of its own, so an unmatched unicast frame needs a promiscuous
    // interface.
    const uint32_t open_to_it = interface_promiscuous | (cast == Cast::broadcast   ? interface_broadcast
                                                         : cast == Cast::multicast ? interface_multicast_promiscuous
                                                                                   : 0);
    for (const auto& [id, interface] : state.interfaces)
        if (interface.domain == 0 && (interface.enabled & open_to_it))
            return Match{id};
    return {};
}

bool admits_vlan(const Interface& interface, std::optional<uint16_t> tag)
{
    // The mask drops the priority bits: tag 0x6005 has id 5. A tag with id 0 carries priority
    // alone and is treated like no tag.
    const uint16_t id = tag.value_or(0) & vlan_id_mask;
    // A port VLAN decides alone, whatever the flags and the VLAN list say. With port VLAN 7, an
    // untagged frame has id 0 and is refused.
    if (interface.port_vlan)
        return id == *interface.port_vlan;
    if (id == 0)
        return interface.enabled & interface_untagged;
    return (interface.enabled & interface_vlan_promiscuous) || interface.vlans.contains(id);
}

std::optional<uint32_t> hash_of(const Arrival& arrival, const RssConfig& rss)
{
    // The hash covers the outer headers even of a tunnelled frame, unlike the checksum results in
    // the completion, which describe the inner ones.
    const Headers& headers = arrival.headers;
    if (rss.table.empty() || headers.network == Network::other)
        return {};

    const bool v4 = headers.network == Network::ipv4;
    const uint16_t by_addresses = v4 ? RssConfig::ipv4 : RssConfig::ipv6;
    const uint16_t by_ports = headers.transport == Transport::tcp   ? (v4 ? RssConfig::tcp_ipv4 : RssConfig::tcp_ipv6)
                              : headers.transport == Transport::udp ? (v4 ? RssConfig::udp_ipv4 : RssConfig::udp_ipv6)
                                                                    : 0;
    // If only the address type is enabled, a TCP or UDP frame is still hashed, but without its
    // ports.
    if (!(rss.flags & (by_addresses | by_ports)))
        return {};
    return rss_hash(arrival.frame, headers, rss.flags & by_ports, rss.key);
}

template <typename Predicate>
ReceiveQueue* first_queue(FunctionQueues& queues, uint32_t interface_id, Predicate matches)
{
    for (auto& [id, queue] : queues.receive)
        if (queue.interface_id == interface_id && matches(queue))
            return &queue;
    return nullptr;
}

// An interface's first queue takes what is neither filtered to a queue nor hashed.
Destination choose_queue(FunctionQueues& queues, const Match& match, const RssConfig& rss, const Arrival& arrival)
{
    // If no queue of the interface has this completion queue, the result stays empty and steer
    // refuses the frame; there is no fallback to hashing.
    if (match.cq_id)
        return {.queue = first_queue(queues, match.interface_id,
                                     [&](const ReceiveQueue& queue) { return queue.cq_id == *match.cq_id; })};

    if (const std::optional<uint32_t> hash = hash_of(arrival, rss)) {
        // With a table of 128 entries, hash 0x1234 (4660) picks entry 52. If no queue has the id
        // found there, the frame goes to the first queue and no hash is reported.
        const uint8_t rss_id = rss.table[*hash % rss.table.size()];
        if (ReceiveQueue* queue = first_queue(queues, match.interface_id,
                                              [&](const ReceiveQueue& other) { return other.rss_id == rss_id; }))
            return {.queue = queue, .rss_hash = hash};
    }
    return {.queue = first_queue(queues, match.interface_id, [](const ReceiveQueue&) { return true; })};
}

} // namespace

std::optional<Arrival> examine(FunctionCore& core, Frame frame)
{
    Profiles& profiles = core.firmware.topic<Profiles>();
    Arrival arrival{.frame = std::move(frame)};

    const std::optional<ChannelVlan> channel = profiles.channel_vlan(core.plan.number);
    if (channel && channel->outer) {
        // The channel's tag is the outer one, so it must come off before the frame's own. A frame
        // without it counts as id 0 and is refused unless the channel's id is 0.
        arrival.channel_tag = pop_vlan_tag(arrival.frame);
        if ((arrival.channel_tag.value_or(0) & vlan_id_mask) != channel->id)
            return {};
    }
    arrival.vlan_tag = pop_vlan_tag(arrival.frame);
    arrival.destination = destination_mac(arrival.frame);
    // Parsing follows the removal of the tags, so that the offsets found fit the shortened frame
    // that is later copied and checked.
    arrival.headers = parse_headers(arrival.frame);
    arrival.tunnel = parse_tunnel(arrival.frame, arrival.headers, profiles.vxlan_udp_port(core.plan.port));
    return arrival;
}

std::optional<Destination> steer(FunctionCore& core, const Arrival& arrival)
{
    const FunctionInterfaces& state = core.firmware.topic<Interfaces>().of(core.plan.number);
    std::optional<Match> match = match_tenant(state, arrival);
    if (!match)
        match = match_mac(core, state, arrival.destination);
    if (!match)
        match = match_flags(state, cast_of(arrival.destination));
    if (!match)
        return {};

    const Interface& interface = state.interfaces.at(match->interface_id);
    if (!admits_vlan(interface, arrival.vlan_tag))
        return {};
    // Frames for another domain need no queue here; the receiver only counts them.
    if (interface.domain != 0)
        return Destination{.domain = interface.domain};

    const Destination destination = choose_queue(core.queues, *match, interface.rss, arrival);
    // Returning nothing for a missing queue lets the receiver read an empty queue pointer as
    // another domain.
    return destination.queue ? std::optional{destination} : std::nullopt;
}

} // namespace sim
