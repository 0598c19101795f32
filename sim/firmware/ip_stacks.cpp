/*
 * Simulates the network side of the iSCSI functions: each has one IpStack with addresses,
 * gateways, static routes and an ARP table, kept in stacks_ by function number. serve() wraps each
 * handler so that it receives the stack of the function that sent the command. Handlers edit or
 * report that stack, while source_for() and next_hop() work out from it how a peer would be
 * reached. ping and the route hook given to the session topic both ask can_send(). The Lan topic
 * supplies the hosts, the DHCP server and the router advertisement of the simulated network.
 */
#include "sim/firmware/ip_stacks.h"

#include "sim/firmware/flash.h"
#include "sim/firmware/iscsi/sessions.h"
#include "sim/firmware/lan.h"
#include "sim/firmware/mac_addresses.h"
#include "sim/firmware/ports.h"

namespace sim {
namespace {

const TopicRegistration<IpStacks> registration;

constexpr uint32_t first_interface_id = 0x30;
constexpr uint32_t reply_ttl = 64;
constexpr uint32_t reply_time_ms = 1;

constexpr Status invalid_request = failed(FW_DETAIL_INVALID_REQUEST);
constexpr Status unreachable = failed(FW_DETAIL_HOST_UNREACHABLE);

const Ip link_local_prefix = "fe80::";
const Ip prefix_mask = "ffff:ffff:ffff:ffff::";

bool same_subnet(const Ip& a, const Ip& b, const Ip& mask)
{
    return a.masked(mask) == b.masked(mask);
}

// The prefix, followed by the interface identifier that RFC 4291 makes of a MAC address.
Ip address_from_mac(const Ip& prefix, const Mac& mac)
{
    // The identifier fills the last eight bytes: the MAC split in the middle around FF FE, with
    // the universal bit of its first byte flipped. 00:11:22:33:44:55 under fe80:: becomes
    // fe80::211:22ff:fe33:4455.
    constexpr uint8_t universal_bit = 0x02;
    const uint8_t identifier[] = {uint8_t(mac[0] ^ universal_bit), mac[1], mac[2], 0xFF, 0xFE, mac[3], mac[4], mac[5]};
    Ip address = prefix;
    std::ranges::copy(identifier, address.bytes.end() - sizeof identifier);
    return address;
}

std::vector<IP_ADDRESS_SUBNET_FORMAT> address_records(const IpStack& stack, uint32_t ip_type)
{
    std::vector<IP_ADDRESS_SUBNET_FORMAT> records;
    const auto list = [&](uint8_t type, const Ip& address, const Ip& mask = {}) {
        // An address is listed when its type has every bit that was asked for, so a request with
        // fewer bits matches more addresses. Empty places are skipped, but an IPv4 address still
        // waiting for its mask is listed.
        if ((type & ip_type) == ip_type && !(address.is_zero() && mask.is_zero()))
            records.push_back(address.subnet_record(type, mask));
    };
    list(stack.v4.dhcp ? ip_type_v4_dhcp : ip_type_v4_static, stack.v4.address, stack.v4.mask);
    list(ip_type_v6_link_local, stack.v6.link_local);
    for (const Ip& address : stack.v6.configured)
        list(ip_type_v6_static, address);
    for (const Ip& address : stack.v6.automatic)
        list(ip_type_v6_automatic, address);
    return records;
}

// Where a configured address of this type is kept.
std::span<Ip> places_for(IpStack& stack, uint8_t ip_type)
{
    if (ip_type == ip_type_v6_link_local)
        return {&stack.v6.link_local, 1};
    if (ip_type == ip_type_v6_static)
        return stack.v6.configured;
    if (ip_type == ip_type_v4 && !stack.v4.dhcp)
        return {&stack.v4.address, 1};
    // Automatic addresses, and the IPv4 address while DHCP is on, are not the host's to set. With
    // no places to search, add_address refuses and delete_address reports the address absent.
    return {};
}

IpRecordStatus delete_address(IpStack& stack, const IP_ADDRESS_SUBNET_FORMAT& record)
{
    const std::span<Ip> places = places_for(stack, record.IPType);
    const auto place = std::ranges::find(places, Ip(record.IPType, record.IPAddress));
    if (place == places.end())
        return ip_record_absent;
    // The version is read before the place is reset, because the reset overwrites it. Only IPv4
    // has a mask to forget.
    if (!place->v6)
        stack.v4.mask = {};
    *place = {};
    return ip_record_accepted;
}

// An address without a mask is half of a setting that the host makes in two steps. It need not be deleted first.
bool is_complete(const IpStack::V4& v4)
{
    return !v4.address.is_zero() && !v4.mask.is_zero();
}

// False when the table is full.
bool learn(IpStack& stack, const ArpEntry& entry)
{
    // An address that is already known gets its new MAC even in a full table, since it takes no
    // extra place.
    const auto known = std::ranges::find(stack.arp_table, entry.address, &ArpEntry::address);
    if (known != stack.arp_table.end())
        *known = entry;
    else if (stack.arp_table.size() < IpStacks::max_arp_entries)
        stack.arp_table.push_back(entry);
    else
        return false;
    return true;
}

// The fastest first.
constexpr struct {
    uint16_t phy_bit;
    uint32_t mbps;
    NicSpeed code;
} nic_speeds[] = {
    {phy_speed_40g, 40000, nic_speed_40g},
    {phy_speed_20g, 20000, nic_speed_20g},
    {phy_speed_10g, 10000, nic_speed_10g},
    {phy_speed_1g, 1000, nic_speed_1g},
};

NicSpeed highest_speed(const Phy& phy)
{
    // The order of nic_speeds matters: the search stops at the first match, so a slower entry
    // moved up would hide the faster ones. A PHY with the 1G and 10G bits reports 10G.
    for (const auto& speed : nic_speeds)
        if ((phy.fixed_speeds | phy.auto_speeds) & speed.phy_bit)
            return speed.code;
    return nic_speed_below_1g;
}

NicSpeed present_speed(const Port& port)
{
    if (!port.is_up())
        return nic_speed_none;
    // A rate between two entries is rounded down: 25000 Mbit/s gives nic_speed_20g.
    for (const auto& speed : nic_speeds)
        if (port.speed_mbps() >= speed.mbps)
            return speed.code;
    return nic_speed_below_1g;
}

// The route and ARP tables both start with their length and a reserved word.
Bytes table_head(size_t count)
{
    Bytes head;
    append(head, std::array<uint32_t, 2>{uint32_t(count)});
    return head;
}

} // namespace

Ip IpStack::gateway(bool for_v6) const
{
    // A gateway set by the host hides the learned one without erasing it, so deleting the first
    // brings the second back.
    if (for_v6)
        return v6.gateway.is_zero() ? v6.advertised_router : v6.gateway;
    return v4.gateway.is_zero() ? v4.leased_gateway : v4.gateway;
}

std::optional<Ip> IpStack::source_for(const Ip& peer) const
{
    std::vector<Ip> own{v4.address};
    if (peer.v6 && same_subnet(peer, link_local_prefix, prefix_mask))
        own = {v6.link_local};
    else if (peer.v6)
        own = {v6.configured[0], v6.configured[1], v6.automatic[0], v6.automatic[1]};

    std::erase_if(own, std::mem_fn(&Ip::is_zero));
    if (own.empty())
        return std::nullopt;
    // With 2001:db8:1::1 and 2001:db8:2::1 of its own, the function reaches peer 2001:db8:2::9
    // from the second. A peer in neither prefix gets the first nonzero address. IPv4 has a single
    // candidate, so the prefix mask makes no difference there.
    const auto neighbour = std::ranges::find_if(own, [&](const Ip& ip) { return same_subnet(ip, peer, prefix_mask); });
    return neighbour != own.end() ? *neighbour : own.front();
}

std::optional<Ip> IpStack::next_hop(const Ip& peer) const
{
    const std::optional<Ip> source = source_for(peer);
    if (source && same_subnet(*source, peer, peer.v6 ? prefix_mask : v4.mask))
        return peer;
    // Routes are tried in the order they were added and the first match wins, even if a later one
    // has a longer mask. The gateway comes last.
    for (const StaticRoute& route : routes)
        if (same_subnet(route.destination, peer, route.mask))
            return route.gateway;
    const Ip router = gateway(peer.v6);
    return router.is_zero() ? std::nullopt : std::optional{router};
}

IpStacks::IpStacks(Firmware& firmware) : firmware_(firmware)
{
    restore_factory_settings();
    // Erasing this flash region runs the same reset as construction, so both give the same factory
    // state.
    firmware.topic<Flash>().on_erase(ENUM_MGMT_FLASHROM_OPTYPE_CFG_INI, [this] { restore_factory_settings(); });

    serve(op::iscsi_common::get_nic_config, &IpStacks::get_nic_config);
    serve(op::iscsi_common::get_all_interface_ids, &IpStacks::list_interfaces);
    serve(op::iscsi_common::get_interface_info, &IpStacks::get_interface);
    serve(op::iscsi_common::set_vlan, &IpStacks::set_vlan);
    serve(op::iscsi_common::modify_ip_address, &IpStacks::modify_address);
    serve(op::iscsi_common::configure_stateless_address, &IpStacks::start_stateless);
    serve(op::iscsi_common::release_stateless_address, &IpStacks::release_stateless);
    serve(op::iscsi_common::get_default_gateway, &IpStacks::get_gateway);
    serve(op::iscsi_common::set_default_gateway, &IpStacks::set_gateway);
    serve(op::iscsi_common::get_route_table, &IpStacks::get_routes);
    serve(op::iscsi_common::edit_route_table, &IpStacks::edit_route);
    serve(op::iscsi_common::get_arp_table, &IpStacks::get_arp_table);
    serve(op::iscsi_common::edit_arp_table, &IpStacks::edit_arp_entry);
    serve(op::iscsi_common::ping, &IpStacks::ping);
    if (!knows(ip_type_v6))
        firmware.refuse(op::iscsi_common::get_interface_info, invalid_request, 1);

    // A function that was never given an address reaches every portal, so that a test of sessions needs no network.
    firmware.topic<IscsiSessions>().route = [this](uint8_t function, const Portal& portal) -> IscsiSessions::Route {
        const std::optional<Ip> source = of(function).source_for(portal.address);
        if (!source)
            return {};
        return {can_send(*firmware_.board().find_function(function), portal.address), *source};
    };
}

void IpStacks::serve(Opcode opcode, Method method)
{
    // A function without a stack gets invalid_opcode, as if the command did not exist for it, so
    // the handlers can take their stack by reference and need no check of their own.
    firmware_.handle(opcode, [this, method](Command& command) {
        const auto stack = stacks_.find(command.function.number);
        return stack == stacks_.end() ? invalid_opcode : (this->*method)(command, stack->second);
    });
}

void IpStacks::restore_factory_settings()
{
    for (const FunctionPlan& function : firmware_.board().functions) {
        if (function.protocol != Protocol::iscsi)
            continue;
        // The assignment replaces the whole stack, so addresses, routes, VLAN tag and ARP entries
        // all go. Function 2 gets interface id 0x32.
        IpStack& stack = stacks_[function.number] = {.interface_id = first_interface_id + function.number};
        if (knows(ip_type_v6))
            stack.v6.link_local = address_from_mac(link_local_prefix, firmware_.board().factory_mac(function));
    }
}

void IpStacks::reboot()
{
    // Just the ARP entries go, including those the host added. Addresses, gateways and routes
    // outlast a restart.
    for (auto& [function, stack] : stacks_)
        stack.arp_table.clear();
}

bool IpStacks::has_link(const FunctionPlan& function)
{
    return firmware_.topic<Ports>().at(function.port).is_up();
}

// The Tidewell generations have no IPv6.
bool IpStacks::knows(uint32_t ip_type) const
{
    return (ip_type & ip_type_v6_mask) ? !firmware_.board().is_tidewell() : (ip_type & ip_type_v4_mask) != 0;
}

Status IpStacks::can_send(const FunctionPlan& function, const Ip& peer)
{
    const IpStack& stack = of(function.number);
    // The order decides which status the host sees: a function with neither link nor address
    // reports the link, and a missing route is reported only once both are there.
    if (!has_link(function))
        return failed(FW_DETAIL_LINK_DOWN);
    if (!stack.source_for(peer))
        return {FW_STATUS_NO_IP_CONFIGURATION};
    return stack.next_hop(peer) ? success : unreachable;
}

Status IpStacks::get_nic_config(Command& command, IpStack& stack)
{
    const Port& port = firmware_.topic<Ports>().at(command.function.port);
    return command.reply(NIC_CONFIG_PARAMS{
        .nic_port_count = 1,
        .nic_ports = {{.speed = present_speed(port),
                       .max_speed = highest_speed(port.phy),
                       .link_state = port.is_up(),
                       .max_frame_size = stack.mtu,
                       .mac_address = wire_form(firmware_.topic<MacAddresses>().permanent(command.function.number))}}});
}

Status IpStacks::list_interfaces(Command& command, IpStack& stack)
{
    return command.reply(GET_ALL_IF_ID_PARAMS{.response = {.if_count = 1, .if_hndl_list = {stack.interface_id}}});
}

Status IpStacks::get_interface(Command& command, IpStack& stack)
{
    const auto request = command.read<GET_IF_INFO_PARAMS>().request;
    if (request.interface_hndl != stack.interface_id)
        return illegal_field;

    // Version 1 has its configuration states where version 0 tells of DHCP.
    const bool v6 = request.ip_type & ip_type_v6_mask;
    const uint32_t dhcp_state = !v6 && stack.v4.dhcp;
    const uint32_t config_states = dhcp_state                      ? ip_config_dhcp
                                   : v6 && stack.v6.autoconfigures ? ip_config_automatic_v6
                                                                   : ip_config_static;
    const auto records = address_records(stack, request.ip_type);
    Bytes answer;
    // The reply has no fixed size: four words, of which the third counts the address records that
    // follow. An address type with nothing to list gives a count of 0, not an error.
    append(answer, std::array{stack.interface_id, stack.vlan_tag, uint32_t(records.size()),
                              command.header.version == 0 ? dhcp_state : config_states});
    for (const IP_ADDRESS_SUBNET_FORMAT& record : records)
        append(answer, record);
    return command.reply_bytes(answer);
}

Status IpStacks::set_vlan(Command& command, IpStack& stack)
{
    const auto request = command.read<VLAN_SET_PARAMS_IN>();
    if (request.interface_hndl != stack.interface_id)
        return illegal_field;
    stack.vlan_tag = request.vlan_priority;
    return success;
}

Status IpStacks::modify_address(Command& command, IpStack& stack)
{
    auto params = command.read<ISCSI_IP_ADDR_RECORD_PARAMS>();
    ISCSI_IP_ADDR_RECORD& record = params.ip_record[0];
    if (params.record_entry_count != 1 || record.interface_hndl != stack.interface_id)
        return illegal_field;
    if (!knows(record.ip_address.IPType))
        return invalid_request;

    // An address that is refused, duplicate or absent does not fail the command. The request is
    // sent back with the outcome in the record's status, so the host has to look there.
    if (record.action == entry_add)
        record.status = add_address(stack, record.ip_address);
    else if (record.action == entry_delete)
        record.status = delete_address(stack, record.ip_address);
    else
        return illegal_field;
    return command.reply(params);
}

IpRecordStatus IpStacks::add_address(IpStack& stack, const IP_ADDRESS_SUBNET_FORMAT& record)
{
    const Ip address(record.IPType, record.IPAddress);
    const std::span<Ip> places = places_for(stack, record.IPType);
    const auto place = std::ranges::find_if(
        places, [&](const Ip& held) { return address.v6 ? held.is_zero() : !is_complete(stack.v4); });
    if (place == places.end())
        return ip_record_refused;
    if (firmware_.topic<Lan>().hosts.contains(address))
        return ip_record_duplicate;

    *place = address;
    if (!address.v6)
        stack.v4.mask = Ip(ip_type_v4, record.SubNetMask);
    return ip_record_accepted;
}

Status IpStacks::start_stateless(Command& command, IpStack& stack)
{
    const auto request = command.read<CONFIGURE_STATELESS_IP_ADDR_PARAMS_IN>();
    if (request.interface_hndl != stack.interface_id)
        return illegal_field;
    if (request.ip_type == ip_type_v4_dhcp)
        return lease_address(command.function, stack.v4);
    if (request.ip_type != ip_type_v6_automatic || !knows(request.ip_type))
        return invalid_request;
    autoconfigure(command.function, stack.v6);
    return success;
}

// DHCP stays on when no server answers.
Status IpStacks::lease_address(const FunctionPlan& function, IpStack::V4& v4)
{
    // A complete static address has to be deleted before DHCP may start. While DHCP is already on,
    // this asks for a new lease.
    if (!v4.dhcp && is_complete(v4))
        return invalid_request;
    // Everything but the host's own gateway is dropped before the server is sought, so a failed
    // request leaves DHCP on with no address rather than an old one.
    v4 = {.gateway = v4.gateway, .dhcp = true};

    const std::optional<DhcpServer>& server = firmware_.topic<Lan>().dhcp_server;
    if (!server || !has_link(function))
        return failed(FW_DETAIL_DHCP_FAILED);
    constexpr size_t last_octet = 3;
    v4.address = server->pool;
    v4.address.bytes[last_octet] += function.number;
    v4.mask = server->mask;
    v4.leased_gateway = server->gateway;
    return success;
}

void IpStacks::autoconfigure(const FunctionPlan& function, IpStack::V6& v6)
{
    // The flag is set before the early return, so the stack reports autoconfiguration even when no
    // router has answered. Addresses from an earlier advertisement stay in that case.
    v6.autoconfigures = true;
    const std::optional<RouterAdvertisement>& advertisement = firmware_.topic<Lan>().advertisement;
    if (!advertisement || !has_link(function))
        return;
    v6.advertised_router = advertisement->router;
    v6.automatic = {};
    // Prefixes beyond the places for automatic addresses are ignored. The array was emptied first,
    // so a shorter advertisement leaves no stale address behind.
    for (size_t place = 0; place < std::min(v6.automatic.size(), advertisement->prefixes.size()); place++)
        v6.automatic[place] = address_from_mac(advertisement->prefixes[place],
                                               firmware_.topic<MacAddresses>().permanent(function.number));
}

Status IpStacks::release_stateless(Command& command, IpStack& stack)
{
    const auto request = command.read<RELEASE_STATELESS_IP_ADDR_PARAMS_IN>();
    if (request.interface_hndl != stack.interface_id)
        return illegal_field;
    if (request.ip_type == ip_type_v4_dhcp) {
        // With DHCP off there is nothing to release, and a static address must survive, so the
        // command just succeeds.
        if (stack.v4.dhcp)
            stack.v4 = {.gateway = stack.v4.gateway};
        return success;
    }
    if (request.ip_type != ip_type_v6_automatic || !knows(request.ip_type))
        return invalid_request;
    // Fields not named here fall back to their defaults: the automatic addresses, the advertised
    // router and the autoconfigures flag. The link-local address and what the host set are carried
    // over.
    stack.v6 = {.link_local = stack.v6.link_local, .configured = stack.v6.configured, .gateway = stack.v6.gateway};
    return success;
}

Status IpStacks::get_gateway(Command& command, IpStack& stack)
{
    const uint32_t ip_type = command.read<GET_DEFAULT_ROUTE_PARAMS>().request.ip_type;
    if (!knows(ip_type))
        return invalid_request;
    const Ip gateway = stack.gateway(ip_type & ip_type_v6_mask);
    return command.reply(gateway.is_zero() ? IP_ADDRESS_FORMAT{} : gateway.record());
}

// There is one gateway of each version, and a delete must name it. An IPv4 gateway lies in the function's subnet.
Status IpStacks::set_gateway(Command& command, IpStack& stack)
{
    const auto request = command.read<MODIFY_DEFAULT_ROUTE_PARAMS_IN>();
    if (!knows(request.gateway.IPType))
        return invalid_request;
    const Ip gateway(request.gateway);
    Ip& configured = gateway.v6 ? stack.v6.gateway : stack.v4.gateway;
    Ip& learned = gateway.v6 ? stack.v6.advertised_router : stack.v4.leased_gateway;

    // The named gateway must be the one in force. If the host set it, it is cleared and a learned
    // one takes over; otherwise the learned one itself is cleared.
    if (request.action == entry_delete && !gateway.is_zero() && gateway == stack.gateway(gateway.v6)) {
        (configured.is_zero() ? learned : configured) = {};
        return success;
    }
    // A learned gateway does not stop the host from setting its own, but one the host set earlier
    // has to be deleted first.
    if (request.action != entry_add || !configured.is_zero())
        return illegal_field;
    if (!gateway.v6 && !same_subnet(gateway, stack.v4.address, stack.v4.mask))
        return unreachable;
    configured = gateway;
    return success;
}

Status IpStacks::get_routes(Command& command, IpStack& stack)
{
    Bytes answer = table_head(stack.routes.size());
    for (const StaticRoute& route : stack.routes)
        append(answer,
               ROUTE_TABLE_ENTRY{route.destination.subnet_record(ip_type_v4, route.mask), route.gateway.record()});
    return command.reply_bytes(answer);
}

Status IpStacks::edit_route(Command& command, IpStack& stack)
{
    const auto request = command.read<EDIT_ROUTE_TABLE_PARAMS>();
    const IP_ADDRESS_SUBNET_FORMAT& subnet = request.route_entry.ip_address_subnet;
    const StaticRoute route{
        {ip_type_v4, subnet.IPAddress}, {ip_type_v4, subnet.SubNetMask}, Ip(request.route_entry.next_hop)};
    if (request.route_entry_type == entry_delete)
        return std::erase(stack.routes, route) ? success : illegal_field;
    if (request.route_entry_type != entry_add)
        return illegal_field;

    size_t count = 0;
    // The limit covers the adapter, not the function, so the routes of all stacks are added up.
    // The same route in another function's stack is refused too, and since that test comes first,
    // a duplicate gets illegal_field even when the limit is reached.
    for (const auto& [function, any_stack] : stacks_) {
        if (std::ranges::count(any_stack.routes, route))
            return illegal_field;
        count += any_stack.routes.size();
    }
    if (count >= max_static_routes)
        return out_of_resources;
    stack.routes.push_back(route);
    return success;
}

Status IpStacks::get_arp_table(Command& command, IpStack& stack)
{
    Bytes answer = table_head(stack.arp_table.size());
    for (const ArpEntry& entry : stack.arp_table)
        append(answer, ARP_TABLE_ENTRY{entry.address.record(), wire_form(entry.mac)});
    return command.reply_bytes(answer);
}

Status IpStacks::edit_arp_entry(Command& command, IpStack& stack)
{
    const auto request = command.read<EDIT_ARP_TABLE_PARAMS>();
    const ArpEntry entry{Ip(request.arp_entry.ip_address), mac_of(request.arp_entry.mac_address.MACAddress)};
    if (request.arp_entry_type == entry_delete)
        return std::erase(stack.arp_table, entry) ? success : illegal_field;
    if (request.arp_entry_type != entry_add)
        return illegal_field;
    return learn(stack, entry) ? success : out_of_resources;
}

Status IpStacks::ping(Command& command, IpStack& stack)
{
    const Ip peer(command.read<PING_PARAMS>().request.ip_address);
    if (const Status status = can_send(command.function, peer); status != success)
        return status;

    const std::map<Ip, Mac>& hosts = firmware_.topic<Lan>().hosts;
    // can_send() has succeeded, so next_hop() holds a value here. For a peer behind a router this
    // learns the router's MAC, not the peer's, and does so even if the ping then fails. A full ARP
    // table does not fail the ping, and IPv6 neighbours stay out of it.
    if (const auto neighbour = hosts.find(*stack.next_hop(peer)); neighbour != hosts.end() && !peer.v6)
        learn(stack, {neighbour->first, neighbour->second});
    // The function's own address answers too, though it need not be among the hosts.
    if (!hosts.contains(peer) && peer != stack.source_for(peer))
        return unreachable;
    return command.reply(PING_PARAMS{.response = {.ttl = reply_ttl, .ping_response_time = reply_time_ms}}.response);
}

} // namespace sim
