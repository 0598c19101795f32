/*
 * Keeps the receive interfaces of each function, with the MAC, queue and tenant filters that point
 * to them, and changes them on command. Handlers registered in the constructor validate a request
 * before they change a table, and find() ties an interface id to the function and domain that sent
 * it. Filters hold an interface's id, not a pointer, so remove() has to delete both together.
 * Queues belong to another topic and are consulted here: the destroy command refuses an interface
 * in use, and queue filters and RSS tables can name only existing queues.
 */
#include "sim/firmware/interfaces.h"

#include "sim/firmware/domains.h"
#include "sim/firmware/queues.h"

namespace sim {
namespace {

const TopicRegistration<Interfaces> registration;

constexpr uint16_t max_rss_table_size_log2 = 7;
static_assert(size_t{1} << max_rss_table_size_log2 == rss_max_table_size);

void set_flags(Interface& interface, uint32_t mask, uint32_t flags)
{
    // Bits outside the mask keep their value. With 0x6 enabled, mask 0x3 and flags 0x9 give 0x5:
    // bit 0 is set, bit 1 is cleared, and bit 3 is ignored.
    interface.enabled = (interface.enabled & ~mask) | (flags & mask);
}

} // namespace

std::vector<uint32_t> FunctionInterfaces::ids_in(uint8_t domain) const
{
    std::vector<uint32_t> ids;
    for (const auto& [id, interface] : interfaces)
        if (interface.domain == domain)
            ids.push_back(id);
    return ids;
}

std::vector<Mac> FunctionInterfaces::macs_of(uint32_t interface_id) const
{
    std::vector<Mac> macs;
    for (const auto& [id, filter] : mac_filters)
        if (filter.interface_id == interface_id)
            macs.push_back(filter.mac);
    return macs;
}

void FunctionInterfaces::remove(uint32_t interface_id)
{
    // Both filter types have an interface_id, so one predicate serves both tables. A filter left
    // behind would keep its place in the table and point to an interface that is gone.
    const auto leads_there = [&](const auto& entry) { return entry.second.interface_id == interface_id; };
    std::erase_if(mac_filters, leads_there);
    std::erase_if(tenant_filters, leads_there);
    interfaces.erase(interface_id);
}

Interfaces::Interfaces(Firmware& firmware) : firmware_(firmware)
{
    firmware.handle(op::common::create_interface, this, &Interfaces::create);
    firmware.handle(op::common::destroy_interface, this, &Interfaces::destroy);
    firmware.handle(op::common::add_pmac, this, &Interfaces::add_pmac);
    // Pmacs and queue filters share the mac_filters table and one delete path. The last argument
    // says which of the two kinds the command may delete.
    firmware.handle(op::common::delete_pmac, [this](Command& command) {
        const auto request = command.read<PmacDeleteParams>().request;
        return delete_mac_filter(command, request.interface_id, request.pmac_id, false);
    });
    firmware.handle(op::common::migrate_pmac, this, &Interfaces::migrate_pmac);
    firmware.handle(op::common::configure_rx_filter, this, &Interfaces::configure_rx_filter);
    firmware.handle(op::common::configure_vlan, this, &Interfaces::configure_vlan);
    firmware.handle(op::nic::configure_rss, this, &Interfaces::configure_rss, firmware.board().is_tidewell() ? 0 : 1);

    if (firmware.chip() == ChipKind::korrin) {
        firmware.handle(op::common::add_queue_filter, this, &Interfaces::add_queue_filter);
        firmware.handle(op::common::delete_queue_filter, [this](Command& command) {
            const auto request = command.read<QueueFilterDeleteParams>().request;
            return delete_mac_filter(command, request.interface_id, request.filter_id, true);
        });
    }
    if (firmware.chip() == ChipKind::orvale)
        firmware.handle(op::common::manage_interface_filters, this, &Interfaces::manage_filters);
}

Interface* Interfaces::find(const Command& command, uint32_t id)
{
    Interface* interface = of(command).interfaces.lookup(id);
    // The table also holds the interfaces of virtual functions, so an id that exists may still
    // belong to another domain. Such an id is answered like an unknown one.
    return interface && interface->domain == command.header.domain ? interface : nullptr;
}

void Interfaces::drop_own(uint8_t function)
{
    // Domain 0 is the function itself. ids_in() returns a separate list, because remove() erases
    // from the map that it walks.
    for (const uint32_t id : of(function).ids_in(0))
        of(function).remove(id);
}

void Interfaces::reboot()
{
    for (auto& [number, interfaces] : functions_)
        interfaces = {};
}

Status Interfaces::create(Command& command)
{
    const auto request = command.read<InterfaceCreateParams>().request;
    // An interface can enable only what it declares: capabilities 0x3 with enable flags 0x5 are
    // refused because of 0x4.
    if (!firmware_.topic<Domains>().find(command) || (request.enable_flags & ~request.capability_flags) != 0)
        return illegal_field;

    FunctionInterfaces& state = of(command);
    const std::optional<uint32_t> id = state.interfaces.add(
        {.domain = command.header.domain, .capabilities = request.capability_flags, .enabled = request.enable_flags});
    if (!id)
        return out_of_resources;

    // With no_mac no filter is made and the reply carries 0 as the pmac id. If the filter table is
    // full, the new interface is taken back, so a failed command leaves nothing behind.
    const std::optional<uint32_t> pmac_id = request.no_mac ? 0 : state.mac_filters.add({*id, mac_of(request.mac)});
    if (!pmac_id) {
        state.remove(*id);
        return out_of_resources;
    }
    return command.reply(decltype(InterfaceCreateParams::response){*id, *pmac_id});
}

Status Interfaces::destroy(Command& command)
{
    const uint32_t id = command.read<InterfaceDestroyParams>().request.interface_id;
    if (!find(command, id))
        return illegal_field;

    const FunctionQueues& queues = firmware_.topic<Queues>().of(command.function.number);
    const auto uses_it = [&](const auto& queue) { return queue.interface_id == id; };
    // Queues keep the interface's id, so the driver has to destroy them before the interface.
    if (queues.receive.any(uses_it) || queues.transmit.any(uses_it))
        return failed(FW_DETAIL_INVALID_REQUEST);
    of(command).remove(id);
    return success;
}

Status Interfaces::add_mac_filter(Command& command, const MacFilter& filter)
{
    if (!find(command, filter.interface_id))
        return illegal_field;
    const std::optional<uint32_t> id = of(command).mac_filters.add(filter);
    return id ? command.reply(*id) : out_of_resources;
}

Status Interfaces::delete_mac_filter(Command& command, uint32_t interface_id, uint32_t filter_id, bool queue_filter)
{
    const MacFilter* filter = of(command).mac_filters.lookup(filter_id);
    // The filter must belong to the named interface and be of the kind the command deletes. A pmac
    // id given to the queue filter command fails, since a pmac has no cq_id.
    if (!find(command, interface_id) || !filter || filter->interface_id != interface_id ||
        filter->cq_id.has_value() != queue_filter)
        return illegal_field;
    of(command).mac_filters.erase(filter_id);
    return success;
}

Status Interfaces::add_pmac(Command& command)
{
    const auto request = command.read<PmacAddParams>().request;
    return add_mac_filter(command, {request.interface_id, mac_of(request.mac)});
}

Status Interfaces::migrate_pmac(Command& command)
{
    const auto request = command.read<PmacMigrateParams>().request;
    MacFilter* filter = of(command).mac_filters.lookup(request.pmac_id);
    if (!filter || filter->interface_id != request.source_interface_id ||
        !find(command, request.destination_interface_id))
        return illegal_field;
    filter->interface_id = request.destination_interface_id;
    return success;
}

Status Interfaces::add_queue_filter(Command& command)
{
    const auto request = command.read<QueueFilterAddParams>().request;
    if (!firmware_.topic<Queues>().of(command.function.number).completion.contains(request.queue_id))
        return illegal_field;
    return add_mac_filter(command, {request.interface_id, mac_of(request.mac), uint32_t{request.queue_id}});
}

Status Interfaces::configure_rx_filter(Command& command)
{
    const auto request = command.read<RxFilterParams>().request;
    Interface* interface = find(command, request.interface_id);
    // Flags beyond the capabilities are refused even when the mask would leave them out.
    if (!interface || (request.interface_flags & ~interface->capabilities) != 0)
        return illegal_field;
    set_flags(*interface, request.interface_flags_mask, request.interface_flags);
    return success;
}

Status Interfaces::configure_vlan(Command& command)
{
    const auto request = command.read<VlanConfigParams>().request;
    Interface* interface = find(command, request.interface_id);
    if (!interface || request.count > max_listed_vlans)
        return illegal_field;

    // The mask names just these two flags, so the other enabled flags survive. The VLAN list is
    // replaced, not extended, and stays empty in promiscuous mode.
    set_flags(*interface, interface_vlan_promiscuous | interface_untagged,
              (request.promiscuous ? interface_vlan_promiscuous : 0) | (request.untagged ? interface_untagged : 0));
    interface->vlans.clear();
    for (size_t i = 0; i < request.count && !request.promiscuous; i++)
        interface->vlans.insert(uint16_t{request.vlan_ids[i]});
    return success;
}

Status Interfaces::configure_rss(Command& command)
{
    const auto request = command.read<RssConfigParams>().request;
    Interface* interface = find(command, request.interface_id);
    if (!interface || !(interface->capabilities & interface_rss) || request.table_size_log2 > max_rss_table_size_log2)
        return illegal_field;

    // The size is an exponent, checked above before it is used as a shift: 7 gives 128 entries,
    // the largest table accepted.
    const std::span table{request.table, size_t{1} << request.table_size_log2};
    const FunctionQueues& queues = firmware_.topic<Queues>().of(command.function.number);
    // Each entry must be the RSS id of a receive queue that has RSS on and belongs to this
    // interface, so the queues come before the table. The old configuration stays in force if one
    // entry fails.
    for (const uint8_t rss_id : table)
        if (!queues.receive.any([&](const ReceiveQueue& queue) {
                return queue.rss && queue.rss_id == rss_id && queue.interface_id == request.interface_id;
            }))
            return illegal_field;

    interface->rss = {request.rss_flags, std::to_array(request.key), {table.begin(), table.end()}};
    return success;
}

Status Interfaces::manage_filters(Command& command)
{
    const auto request = command.read<InterfaceFiltersParams>().request;
    Interface* target = find(command, request.target_interface_id);
    if (!target)
        return illegal_field;

    switch (request.operation) {
    case TenantOperation::make_tunnel:
        target->role = TunnelRole::tunnel;
        return success;
    case TenantOperation::add_first_filter:
        return add_tenant_filter(command, *target);
    // add_first_filter turns an interface into a tenant, and add_filter is for one that has
    // already become so. On an interface without that role it is refused.
    case TenantOperation::add_filter:
        return target->role == TunnelRole::tenant ? add_tenant_filter(command, *target) : illegal_field;
    case TenantOperation::delete_filter: {
        const TenantFilter* filter = of(command).tenant_filters.lookup(request.filter_id);
        if (!filter || filter->interface_id != request.target_interface_id)
            return illegal_field;
        of(command).tenant_filters.erase(uint32_t{request.filter_id});
        return success;
    }
    }
    return illegal_field;
}

Status Interfaces::add_tenant_filter(Command& command, Interface& tenant)
{
    const auto request = command.read<InterfaceFiltersParams>().request;
    const Interface* tunnel = find(command, request.tunnel_interface_id);
    // The tunnel must have been marked by make_tunnel first, and an interface cannot be a tenant
    // of itself.
    if (!tunnel || tunnel->role != TunnelRole::tunnel || tunnel == &tenant ||
        request.filter_type != tenant_filter_mac_and_vxlan_id)
        return illegal_field;

    const std::optional<uint32_t> id =
        of(command).tenant_filters.add({request.target_interface_id, mac_of(request.mac), request.vxlan_id});
    if (!id)
        return out_of_resources;
    // The role changes only after the filter is stored, so a full table leaves the interface as it
    // was.
    tenant.role = TunnelRole::tenant;
    return command.reply(decltype(InterfaceFiltersParams::response){.filter_id = *id});
}

} // namespace sim
