// The commands for interfaces, MAC addresses, and the filters and RSS that steer received frames.
#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "wire/functions.h"
#include "wire/mac.h"

#include <algorithm>
#include <bit>
#include <cstring>

int nrvnet_cmdIfCreate(nrvnet_adapter& adapter, uint32_t capFlags, uint32_t enableFlags, uint32_t& ifId, uint8_t domain,
                       const nrvnet_mac* mac, uint32_t* pmacId)
{
    nrvnet_command<InterfaceCreateParams> command{adapter, op::common::create_interface, {.domain = domain}};
    command->request = {.capability_flags = capFlags, .enable_flags = enableFlags, .no_mac = mac == nullptr};
    if (mac)
        std::ranges::copy(*mac, command->request.mac);
    if (const int status = command.mailbox())
        return status;
    ifId = command->response.interface_id;
    if (mac && pmacId)
        *pmacId = command->response.pmac_id;
    return 0;
}

int nrvnet_cmdIfDestroy(nrvnet_adapter& adapter, uint32_t ifId, uint8_t domain)
{
    nrvnet_command<InterfaceDestroyParams> command{adapter, op::common::destroy_interface, {.domain = domain}};
    command->request.interface_id = ifId;
    return command.mailbox();
}

int nrvnet_cmdMacAddrQuery(nrvnet_adapter& adapter, nrvnet_mac& mac, uint8_t type, bool permanent, uint16_t ifId)
{
    nrvnet_command<NTWK_MAC_QUERY_PARAMS> command{
        adapter, op::common::query_mac, {.length = offsetof(NTWK_MAC_QUERY_PARAMS, request.pmac_id)}};
    command->request = {.type = type, .permanent = permanent, .if_id = permanent ? uint16_t{0} : ifId};
    if (const int status = command.mailbox())
        return status;
    mac = std::to_array(command->response.mac.MACAddress);
    return 0;
}

int nrvnet_cmdGetMacFromList(nrvnet_adapter& adapter, nrvnet_mac& mac, bool& active, uint8_t domain)
{
    nrvnet_dmaCommand<NTWK_GET_MAC_LIST_PARAMS> command{adapter, op::common::get_mac_list, {.domain = domain}};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request = {.mac_type = mac_type_network, .permanent_override = true};
    if (const int status = command.mailbox())
        return status;

    const auto& list = command->response;
    const size_t count = std::min<size_t>(list.num_tpo_mac + list.num_ppo_mac, std::size(list.po_mac_address));
    const auto isMacId = [](const MAC_ADDRESS_FORMAT& entry) { return entry.SizeOfStructure == sizeof(uint32_t); };
    if (std::any_of(list.po_mac_address, list.po_mac_address + count, isMacId)) {
        active = true;
        return 0;
    }
    if (active)
        return -VMK_FAILURE;
    mac = std::to_array(list.po_mac_address[0].MACAddress);
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "MAC %x %x %x %x %x %x,", NRVNET_MAC_BYTES(mac));
    return 0;
}

int nrvnet_getPermMac(nrvnet_adapter& adapter, nrvnet_mac& mac)
{
    if (adapter.chip.isTidewell())
        return nrvnet_cmdMacAddrQuery(adapter, mac, mac_type_network, true, 0);
    bool active = false;
    return nrvnet_cmdGetMacFromList(adapter, mac, active, 0);
}

int nrvnet_cmdPmacAdd(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t ifId, uint32_t& pmacId, uint8_t domain,
                      bool tenant)
{
    nrvnet_command<PmacAddParams> command{adapter, op::common::add_pmac, {.version = tenant, .domain = domain}};
    command->request = {.interface_id = ifId, .tenant = tenant};
    std::ranges::copy(mac, command->request.mac);
    if (const int status = command.sleep("PmacAdd"))
        return status;
    pmacId = command->response.pmac_id;
    return 0;
}

int nrvnet_cmdPmacMigrate(nrvnet_adapter& adapter, uint32_t fromIfId, uint32_t toIfId, uint32_t pmacId, uint8_t domain)
{
    nrvnet_command<PmacMigrateParams> command{adapter, op::common::migrate_pmac, {.domain = domain}};
    command->request = {.pmac_id = static_cast<uint8_t>(pmacId),
                        .source_interface_id = static_cast<uint8_t>(fromIfId),
                        .destination_interface_id = static_cast<uint8_t>(toIfId)};
    return command.sleep("PmacMigrate");
}

int nrvnet_cmdPmacDel(nrvnet_adapter& adapter, uint32_t ifId, uint32_t pmacId, uint8_t domain)
{
    nrvnet_command<PmacDeleteParams> command{adapter, op::common::delete_pmac, {.domain = domain}};
    command->request = {.interface_id = ifId, .pmac_id = pmacId};
    return command.sleep("PmacDel");
}

int nrvnet_cmdPmacDelV1(nrvnet_adapter& adapter, uint32_t ifId, uint32_t pmacId, uint8_t domain)
{
    nrvnet_command<PmacDeleteParamsV1> command{adapter, op::common::delete_pmac, {.version = 1, .domain = domain}};
    command->request = {.interface_id = ifId, .pmac_id = pmacId, .tenant = true};
    return command.sleep("PmacDelV1");
}

int nrvnet_cmdSetMacList(nrvnet_adapter& adapter, std::span<const nrvnet_mac> macs, uint8_t domain)
{
    if (macs.size() > max_listed_macs)
        return -VMK_BAD_PARAM;
    nrvnet_dmaCommand<SetMacListParams> command{adapter, op::common::set_mac_list, {.domain = domain}};
    if (!command)
        return -VMK_NO_MEMORY;
    auto& list = command->request;
    for (const nrvnet_mac& mac : macs)
        std::ranges::copy(mac, list.macs[list.count++]);
    return command.sleep("SetMacList");
}

int nrvnet_cmdAddIfQueueFilter(nrvnet_adapter& adapter, const nrvnet_mac& mac, uint32_t ifId, uint32_t& filterId,
                               uint8_t domain, uint16_t queueId)
{
    nrvnet_command<QueueFilterAddParams> command{adapter, op::common::add_queue_filter, {.domain = domain}};
    command->request = {.interface_id = ifId, .queue_id = queueId};
    std::ranges::copy(mac, command->request.mac);
    if (const int status = command.poll())
        return status;
    filterId = command->response.filter_id;
    return 0;
}

int nrvnet_cmdDelIfQueueFilter(nrvnet_adapter& adapter, uint32_t ifId, uint32_t filterId, uint8_t domain)
{
    nrvnet_command<QueueFilterDeleteParams> command{adapter, op::common::delete_queue_filter, {.domain = domain}};
    command->request = {.interface_id = ifId, .filter_id = filterId};
    return command.poll();
}

int nrvnet_cmdSetHswConfig(nrvnet_adapter& adapter, uint16_t pvid, uint8_t domain, uint32_t ifId)
{
    nrvnet_command<SET_HSW_CONFIG_PARAMS> command{adapter, op::common::set_switch_config, {.domain = domain}};
    command->request = {.intf_pport_id = ifId, .pvid_valid = pvid != 0, .pvid = pvid};
    return command.poll();
}

int nrvnet_cmdRxfFilterConfig(nrvnet_adapter& adapter, uint32_t ifId, uint32_t flagsMask, uint32_t flags)
{
    nrvnet_dmaCommand<RxFilterParams> command{adapter, op::common::configure_rx_filter};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request = {.interface_flags_mask = flagsMask, .interface_flags = flags, .interface_id = ifId};
    return command.poll();
}

int nrvnet_cmdVlanConfig(nrvnet_adapter& adapter, uint32_t ifId, std::span<const uint16_t> vlanIds, bool untagged,
                         bool promiscuous, uint8_t domain)
{
    if (vlanIds.size() > max_listed_vlans)
        return -VMK_BAD_PARAM;
    nrvnet_command<VlanConfigParams> command{adapter, op::common::configure_vlan, {.domain = domain}};
    command->request = {.interface_id = static_cast<uint8_t>(ifId),
                        .promiscuous = promiscuous,
                        .untagged = untagged,
                        .count = static_cast<uint8_t>(vlanIds.size())};
    if (!promiscuous && !vlanIds.empty())
        std::memcpy(command->request.vlan_ids, vlanIds.data(), vlanIds.size_bytes());
    return command.sleep("VlanConfig");
}

int nrvnet_cmdConfigRSS(nrvnet_adapter& adapter, uint32_t ifId, uint16_t rssFlags, std::span<const uint8_t> key,
                        std::span<const uint8_t> table)
{
    if (key.size() > rss_max_key_size || table.size() > rss_max_table_size)
        return -VMK_BAD_PARAM;
    nrvnet_command<RssConfigParams> command{adapter, op::nic::configure_rss, {.version = adapter.chip.versions.rss}};
    command->request = {.interface_id = ifId,
                        .rss_flags = rssFlags,
                        .table_size_log2 = static_cast<uint16_t>(std::bit_width(table.size()) - 1),
                        .flush = true};
    std::ranges::copy(key, command->request.key);
    std::ranges::copy(table, command->request.table);
    return command.sleep("RssConfig");
}

int nrvnet_cmdManageIfaceFiltersCreate(nrvnet_adapter& adapter, TenantOperation operation, uint32_t tunnelIfId,
                                       uint32_t tenantIfId, const nrvnet_mac& mac, uint32_t vxlanId, uint32_t* filterId)
{
    NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "op:%d tunRxIf:%d tenant_RxIf:%d vxlanId:%d", static_cast<int>(operation),
                 tunnelIfId, tenantIfId, vxlanId);
    nrvnet_command<InterfaceFiltersParams> command{adapter, op::common::manage_interface_filters};
    auto& request = command->request;
    request.operation = operation;
    if (operation == TenantOperation::make_tunnel)
        request.target_interface_id = tunnelIfId;
    else
        NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "MAC: " NRVNET_MAC_FORMAT, NRVNET_MAC_BYTES(mac));

    const bool addsFilter = operation == TenantOperation::add_first_filter || operation == TenantOperation::add_filter;
    if (addsFilter) {
        request.filter_type = tenant_filter_mac_and_vxlan_id;
        request.tunnel_interface_id = tunnelIfId;
        request.target_interface_id = tenantIfId;
        request.vxlan_id = vxlanId;
        std::ranges::copy(mac, request.mac);
    }

    const int status = command.sleep("ManageIfaceFiltersCreate");
    if (status == 0 && addsFilter && filterId) {
        *filterId = command->response.filter_id;
        NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 3, "filterId=%d", *filterId);
    }
    return status;
}

int nrvnet_cmdManageIfaceFiltersDelete(nrvnet_adapter& adapter, uint32_t ifId, uint32_t filterId)
{
    nrvnet_command<InterfaceFiltersParams> command{adapter, op::common::manage_interface_filters};
    command->request = {
        .operation = TenantOperation::delete_filter, .target_interface_id = ifId, .filter_id = filterId};
    return command.sleep("ManageIfaceFiltersDelete");
}
