// The commands that report a function's resources and share them out among its virtual functions.
#include "wire/profiles.h"

#include "nrvnet/commands/command.h"
#include "nrvnet/commands/commands.h"
#include "wire/controller.h"
#include "wire/resources.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t DESCRIPTOR_REPLY_LENGTH = 23236;
constexpr uint32_t MAX_SENT_DESCRIPTOR_BYTES = 2 * sizeof(VHI4_RESC_DESC_NIC);
constexpr uint32_t MAX_PORT = 3;

// In the modifiable view, a count that may be set; in a descriptor that is sent, a count that is left alone.
constexpr uint16_t ANY_COUNT = count_unchanged;

constexpr uint32_t DEFAULT_CAP_FLAGS = interface_broadcast | interface_untagged | interface_vlan_promiscuous |
                                       interface_vlan | interface_multicast_promiscuous | interface_pass_l3l4_errors |
                                       interface_multicast;

using nrvnet_descriptorQuery = nrvnet_dmaCommand<GET_PROFILE_CONFIG_PARAMS>;

// The first descriptor of a type, in either of its versions, that `wanted` accepts.
template <typename Descriptor, typename Wanted>
std::optional<Descriptor> nrvnet_findDescriptor(nrvnet_descriptorQuery& reply, DescriptorType type, Wanted wanted)
{
    constexpr uint8_t versionBit = descriptor_nic ^ descriptor_nic_v0;
    constexpr size_t typeAndLength = 2;

    size_t offset = offsetof(GET_PROFILE_CONFIG_PARAMS, response.resources);
    for (unsigned left = reply->response.resource_descriptor_count;
         left != 0 && offset + typeAndLength <= DESCRIPTOR_REPLY_LENGTH; --left) {
        Descriptor descriptor{};
        std::memcpy(&descriptor, reply.payload() + offset,
                    std::min(sizeof descriptor, DESCRIPTOR_REPLY_LENGTH - offset));
        // Version 0 has one size and does not state it.
        if (descriptor.descriptor_length == 0)
            descriptor.descriptor_length = sizeof(GENERIC_RESOURCE_DESCRIPTORS);
        if ((descriptor.res_desc_type | versionBit) == type && wanted(descriptor))
            return descriptor;
        offset += descriptor.descriptor_length;
    }
    return std::nullopt;
}

enum class nrvnet_nicDesc { first, vfTemplate };

std::optional<VHI4_RESC_DESC_NIC> nrvnet_getNicDesc(nrvnet_descriptorQuery& reply, nrvnet_nicDesc kind)
{
    return nrvnet_findDescriptor<VHI4_RESC_DESC_NIC>(
        reply, descriptor_nic, [&](const auto& nic) { return kind == nrvnet_nicDesc::first || nic.vf_template; });
}

void nrvnet_updateFromNicDesc(nrvnet_adapter& adapter, const VHI4_RESC_DESC_NIC& nic, nrvnet_resources& res)
{
    res.max_tx_qs = nic.wq_count;
    res.max_rx_qs = nic.rq_count;
    res.max_rss_qs = nic.rss_queue_count;
    res.max_cqs = nic.cq_count;
    res.uc_mac = nic.mac_unicast_count;
    res.max_mcc_qs = nic.mq_count;
    res.total_evt_qs = nic.eq_count;
    res.max_vlans = nic.vlan_count;
    res.max_ifaces = nic.iface_count;
    res.cap_flags = nic.iface_caps_flags;
    if (res.cap_flags == 0) {
        res.cap_flags = DEFAULT_CAP_FLAGS | (adapter.functionCaps & function_caps_rss ? interface_rss : 0);
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                     "unable to get cap_flags from nic descriptor cap flags set to default");
    }
}

void nrvnet_noteSriov(nrvnet_adapter& adapter, bool enabled, uint8_t state, uint16_t allowedVfs)
{
    if (enabled)
        adapter.featureFlags.set(NRVNET_FEATURE_SRIOV);
    adapter.allowedVfs = allowedVfs;
    NRVNET_TRACE(adapter, NRVNET_DBG_SRIOV, 0, "sriov_state=(%d) allowed_vfs=(%d)", state, allowedVfs);
}

// What the profile says of the function itself: its port's multi-channel type and its SR-IOV setting.
void nrvnet_noteOwnProfile(nrvnet_adapter& adapter, nrvnet_descriptorQuery& reply, nrvnet_resources& res)
{
    const auto any = [](const auto&) { return true; };
    if (const auto port = nrvnet_findDescriptor<VHI4_RESC_DESC_PORT>(reply, descriptor_port, any)) {
        adapter.mcMode = port->mc_type;
        NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0, "mc_type = 0x%x", port->mc_type);
    }

    const auto own = [&](const auto& pcie) { return static_cast<uint8_t>(pcie.pf_number) == adapter.pciFuncNum; };
    if (const auto pcie = nrvnet_findDescriptor<VHI4_RESC_DESC_PCIE>(reply, descriptor_pcie, own)) {
        res.max_vfs = pcie->number_vfs;
        nrvnet_noteSriov(adapter, pcie->sriov_state != 0, pcie->sriov_state, pcie->number_vfs);
    }
}

// The queues of each virtual function: an even share of what the physical function leaves. That keeps all its RSS
// rings if there is room, else a few of them, else it takes a share like the others.
uint16_t nrvnet_vfQueueCount(const nrvnet_adapter& adapter, int numVfs, const nrvnet_resources& pool)
{
    constexpr int plainRings = 8;
    constexpr int usualRssRings = 4;
    constexpr int mostVfsWithRss = 14;

    if (numVfs == 0 || numVfs > mostVfsWithRss || adapter.mcMode > mc_type_none)
        return 1;

    int full = plainRings;
    int reduced = plainRings;
    for (const int32_t wanted : {adapter.rssQueues, adapter.defaultRssQueues}) {
        const int rings = wanted == NRVNET_RSS_UNSET ? usualRssRings : wanted;
        full += rings;
        reduced += std::min(rings, usualRssRings);
    }
    const int kept = numVfs < pool.max_vfs - full ? full : numVfs < pool.max_vfs - reduced ? reduced : 0;
    return static_cast<uint16_t>(std::clamp((pool.max_rx_qs - kept) / numVfs, 1, usualRssRings));
}

// A template for the virtual functions that changes nothing yet.
VHI4_RESC_DESC_NIC nrvnet_blankVfTemplate(const nrvnet_adapter& adapter)
{
    return {
        .res_desc_type = descriptor_nic,
        .descriptor_length = sizeof(VHI4_RESC_DESC_NIC),
        .vf_template = true,
        .immediate = true,
        .no_save = true,
        .pf_number = adapter.pciFuncNum,
        .mac_unicast_count = ANY_COUNT,
        .mq_count = ANY_COUNT,
        .vlan_count = ANY_COUNT,
        .mac_mcast_count = ANY_COUNT,
        .wq_count = ANY_COUNT,
        .rq_count = ANY_COUNT,
        .rss_queue_count = ANY_COUNT,
        .lro_queue_count = ANY_COUNT,
        .cq_count = ANY_COUNT,
        .toe_conn_count = ANY_COUNT,
        .eq_count = ANY_COUNT,
        .iface_count = ANY_COUNT,
        .link_number = 0x3F,
        .link_type = 0x3,
        .channel_id_type = channel_id_unchanged,
        .bw_min = bandwidth_unchanged,
        .bw_max = bandwidth_unchanged,
        .acpi_pattern_per_port = 0xFF,
        .oob_wol = 0x3,
        .wol = 0x3,
        .tunnel_iface_count = ANY_COUNT,
        .direct_tenant_iface_count = ANY_COUNT,
    };
}

int nrvnet_fillVfNicResDescriptor(nrvnet_adapter& adapter, uint16_t numVfs, const nrvnet_resources& pool,
                                  VHI4_RESC_DESC_NIC& nic)
{
    nrvnet_resources modifiable{};
    if (nrvnet_cmdGetProfileConfig(adapter, 0, nrvnet_profileView::modifiable, modifiable) != 0) {
        NRVNET_TRACE(adapter, NRVNET_DBG_MCC, 0,
                     "get_profile_config failed to get modifiable resources supressing to avoid bailing out");
        return FW_STATUS_ILLEGAL_REQUEST;
    }

    nic = nrvnet_blankVfTemplate(adapter);
    uint16_t queues = 1;
    if (modifiable.vf_cap_flags & interface_rss) {
        queues = nrvnet_vfQueueCount(adapter, numVfs, pool);
        nic.iface_caps_flags_valid = true;
        nic.iface_caps_flags = queues > 1 ? pool.vf_cap_flags | interface_rss
                                          : pool.vf_cap_flags & ~(interface_rss | interface_default_queue_rss);
    }
    nic.wq_count = nic.rq_count = nic.rss_queue_count = queues;

    const auto share = [&](uint32_t total) { return static_cast<uint16_t>(total / (numVfs + 1U)); };
    const auto shareIfModifiable = [&](auto nrvnet_resources::*limit) {
        return modifiable.*limit == ANY_COUNT ? share(pool.*limit) : ANY_COUNT;
    };
    nic.cq_count = share(pool.max_cqs);
    nic.mac_unicast_count = shareIfModifiable(&nrvnet_resources::uc_mac);
    nic.iface_count = shareIfModifiable(&nrvnet_resources::max_ifaces);
    nic.mq_count = shareIfModifiable(&nrvnet_resources::max_mcc_qs);
    nic.vlan_count = shareIfModifiable(&nrvnet_resources::max_vlans);

    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "VF resource redistribution:TXQs :%d RXQs :%d RSSQs :%d MCCQs :%d CQs :%d UCmacs :%d IFaces :%d "
                 "VLANs :%d",
                 nic.wq_count, nic.rq_count, nic.rss_queue_count, nic.mq_count, nic.cq_count, nic.mac_unicast_count,
                 nic.iface_count, nic.vlan_count);
    return 0;
}

} // namespace

int nrvnet_cmdGetProfileConfig(nrvnet_adapter& adapter, uint8_t domain, nrvnet_profileView view, nrvnet_resources& res)
{
    nrvnet_descriptorQuery query{
        adapter,
        op::common::get_profile_config,
        {.version = adapter.chip.versions.profile, .domain = domain, .length = DESCRIPTOR_REPLY_LENGTH}};
    if (!query)
        return -VMK_NO_MEMORY;
    query->request = {.config_type = profile_config_active, .changeable = view == nrvnet_profileView::modifiable};
    if (const int status = adapter.mcc.q.created ? query.poll() : query.mailbox())
        return status;

    if (domain == 0) {
        if (view == nrvnet_profileView::limits)
            nrvnet_noteOwnProfile(adapter, query, res);
        if (const auto vfTemplate = nrvnet_getNicDesc(query, nrvnet_nicDesc::vfTemplate))
            res.vf_cap_flags = vfTemplate->iface_caps_flags;
    }
    if (const auto nic = nrvnet_getNicDesc(query, nrvnet_nicDesc::first))
        nrvnet_updateFromNicDesc(adapter, *nic, res);

    const auto sriovOn = [](const auto& pcie) { return pcie.sriov_state != 0; };
    if (adapter.chip.isTidewell3() && nrvnet_findDescriptor<VHI4_RESC_DESC_PCIE>(query, descriptor_pcie, sriovOn))
        adapter.profileSriovOn = true;
    return 0;
}

int nrvnet_cmdGetFuncConfig(nrvnet_adapter& adapter, nrvnet_resources& res)
{
    nrvnet_descriptorQuery query{adapter,
                                 op::common::get_function_config,
                                 {.version = adapter.chip.versions.funcConfig, .length = DESCRIPTOR_REPLY_LENGTH}};
    if (!query)
        return -VMK_NO_MEMORY;
    if (const int status = query.mailbox())
        return status;
    if (const auto nic = nrvnet_getNicDesc(query, nrvnet_nicDesc::first))
        nrvnet_updateFromNicDesc(adapter, *nic, res);
    NRVNET_TRACE(adapter, NRVNET_DBG_DRIVER, 0,
                 "Max Available VFs =%d, TXQs =%d, RXQs =%d, RSSQs =%d, EVTQs =%d, CQs =%d, VLANs =%d, UCMacs =%d, "
                 "IFaces =%d",
                 res.max_vfs, res.max_tx_qs, res.max_rx_qs, res.max_rss_qs, res.total_evt_qs, res.max_cqs,
                 res.max_vlans, res.uc_mac, res.max_ifaces);
    return 0;
}

int nrvnet_cmdSetProfileConfig(nrvnet_adapter& adapter, std::span<const std::byte> descriptors, uint32_t count,
                               uint8_t version, uint8_t domain)
{
    constexpr uint32_t listOffset = offsetof(SET_PROFILE_CONFIG_PARAMS, request.resources);
    if (descriptors.size() > MAX_SENT_DESCRIPTOR_BYTES)
        return -VMK_BAD_PARAM;
    nrvnet_dmaCommand<SET_PROFILE_CONFIG_PARAMS> command{
        adapter,
        op::common::set_profile_config,
        {.version = version, .domain = domain, .length = listOffset + MAX_SENT_DESCRIPTOR_BYTES}};
    if (!command)
        return -VMK_NO_MEMORY;
    command->request.resource_descriptor_count = count;
    std::memcpy(command.payload() + listOffset, descriptors.data(), descriptors.size());
    return command.mailbox();
}

int nrvnet_cmdSetSriovConfig(nrvnet_adapter& adapter, uint16_t numVfs, const nrvnet_resources& pool)
{
    if (!adapter.chip.isOrvale())
        return 0;

    struct {
        VHI4_RESC_DESC_PCIE pcie;
        VHI4_RESC_DESC_NIC nic;
    } descriptors{.pcie = {
                      .res_desc_type = descriptor_pcie,
                      .descriptor_length = sizeof(VHI4_RESC_DESC_PCIE),
                      .immediate = true,
                      .no_save = true,
                      .pf_number = adapter.pciFuncNum,
                      .sriov_state = numVfs != 0,
                      .pf_state = pf_state_unchanged,
                      .pf_type = pf_type_unchanged,
                      .number_vfs = numVfs,
                  }};
    if (const int status = nrvnet_fillVfNicResDescriptor(adapter, numVfs, pool, descriptors.nic))
        return status;
    return nrvnet_cmdSetProfileConfig(adapter, std::as_bytes(std::span{&descriptors, 1}), 2, 1, 0);
}

int nrvnet_getConfigResources(nrvnet_adapter& adapter)
{
    struct [[gnu::packed]] ResourceList {
        uint32_t resource_descriptor_count;
        TW_RESOURCES entries[max_tw_resources];
    };
    nrvnet_dmaCommand<ResourceList> command{adapter, op::common::get_configuration_and_resources};
    if (!command)
        return -VMK_NO_MEMORY;
    if (const int status = command.mailbox())
        return status;

    int result = 0;
    const uint32_t count = command->resource_descriptor_count;
    for (const TW_RESOURCES& entry : std::span{command->entries, std::min(count, max_tw_resources)}) {
        const TW_RESOURCES_PCIE& pcie = entry.resource_descriptor.pci_resources;
        if (entry.resource_type != resource_type_pcie || pcie.pf_type != tw_type_nic)
            continue;
        if (pcie.port_num > MAX_PORT) {
            NRVNET_ERR(adapter, "Invalid value of pciResources->portNum (%d)", pcie.port_num);
            result = -1;
        } else if (pcie.pf_num == adapter.pciFuncNum) {
            nrvnet_noteSriov(adapter, pcie.sriov_state == 1, pcie.sriov_state, pcie.number_of_vf);
        }
    }
    return result;
}

int nrvnet_cmdGetActiveProfile(nrvnet_adapter& adapter, uint16_t& profileId)
{
    nrvnet_command<GET_ACTIVE_PROFILE_PARAMS> command{adapter, op::common::get_active_profile};
    if (const int status = command.mailbox())
        return status;
    profileId = command->response.active_profile_id;
    return 0;
}
