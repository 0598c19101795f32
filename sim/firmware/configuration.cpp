#include "sim/firmware/configuration.h"

#include "wire/nic_filters.h"

namespace sim {
namespace {

constexpr uint8_t descriptor_size = sizeof(VHI4_RESC_DESC_NIC);
constexpr uint16_t usual_vf_capacity = 16;
constexpr uint8_t functions_per_port = 4;

constexpr uint32_t basic_capabilities = interface_promiscuous | interface_broadcast | interface_untagged |
                                        interface_vlan_promiscuous | interface_vlan | interface_multicast_promiscuous |
                                        interface_pass_l3l4_errors | interface_multicast;

struct Allowance {
    uint16_t rings;
    uint16_t rss_rings;
    uint16_t event_queues;
    uint32_t capabilities;
};

constexpr Allowance vf_allowance{1, 0, 1, basic_capabilities};

constexpr Allowance allowance_of(ChipKind chip)
{
    switch (chip) {
    case ChipKind::orvale:
        return {40, 32, 64, basic_capabilities | interface_rss | interface_default_queue_rss};
    case ChipKind::korrin:
        return {16, 8, 16, basic_capabilities | interface_rss | interface_queue_filters};
    default:
        return {16, 4, 16, basic_capabilities | interface_rss};
    }
}

VHI4_RESC_DESC_NIC nic_descriptor(const FunctionPlan& function, const Allowance& allowance, bool vf_template)
{
    constexpr uint16_t filters = 64;
    return {.res_desc_type = descriptor_nic,
            .descriptor_length = descriptor_size,
            .iface_caps_flags_valid = 1,
            .vf_template = vf_template,
            .pf_number = function.number,
            .mac_unicast_count = filters,
            .mq_count = allowance.event_queues,
            .vlan_count = filters,
            .mac_mcast_count = filters,
            .wq_count = allowance.rings,
            .rq_count = allowance.rings,
            .rss_queue_count = allowance.rss_rings,
            .cq_count = uint16_t(2 * allowance.rings + allowance.event_queues),
            .eq_count = allowance.event_queues,
            .iface_count = allowance.rings,
            .iface_caps_flags = allowance.capabilities,
            .link_number = function.port,
            .bw_max = ChannelSettings{}.bw_max};
}

uint8_t roles_of(const Board& board, const FunctionPlan& function)
{
    if (function.protocol == Protocol::iscsi)
        return pf_type_nic | pf_type_iscsi | pf_type_fcoe;
    return board.chip == ChipKind::orvale ? pf_type_nic | pf_type_roce : pf_type_nic;
}

FunctionResources factory_resources(const Board& board, const FunctionPlan& function, bool on_the_board)
{
    const bool nic = function.protocol == Protocol::nic;
    FunctionResources resources{.pcie = {.res_desc_type = descriptor_pcie,
                                         .descriptor_length = descriptor_size,
                                         .pf_number = function.number,
                                         .pf_state = on_the_board,
                                         .pf_type = nic ? pf_type_nic : pf_type_iscsi,
                                         .mission_roles = roles_of(board, function),
                                         .presentation_chg = function.number != 0,
                                         .sriov_state_chg = nic && on_the_board},
                                .port = function.port,
                                .mac = board.factory_mac(function),
                                .nic = nic_descriptor(function, allowance_of(board.chip), false),
                                .vf_template = nic_descriptor(function, vf_allowance, true),
                                .vf_capacity = board.max_vfs != 0 ? board.max_vfs : usual_vf_capacity,
                                .on_the_board = on_the_board};
    resources.set_sriov(resources.pcie.sriov_state_chg && board.max_vfs != 0);
    return resources;
}

VHI4_RESC_DESC_PORT factory_port(const Board& board, uint8_t number)
{
    const bool storage = board.has(Protocol::iscsi);
    return {.res_desc_type = descriptor_port,
            .descriptor_length = descriptor_size,
            .link_number = number,
            .mc_type = mc_type_none,
            .max_pf_count = functions_per_port,
            .max_storage_pf_count = storage,
            .max_nic_pf_count = functions_per_port,
            .max_roce_pf_count = board.chip == ChipKind::orvale,
            .max_iscsi_pf_count = storage,
            .max_fcoe_pf_count = storage};
}

// Fills in what the three protocol descriptors have in common.
template <typename Descriptor>
Descriptor& complete(Descriptor& side, DescriptorType type, const FunctionResources& function)
{
    side.res_desc_type = type;
    side.descriptor_length = descriptor_size;
    side.pf_number = function.pcie.pf_number;
    side.link_number = function.port;
    side.vlan_id = function.channel.vlan_id;
    side.channel_id = function.channel.channel_id;
    side.lld = function.channel.link_disabled;
    side.bw_min = function.channel.bw_min;
    side.bw_max = function.channel.bw_max;
    return side;
}

} // namespace

void FunctionResources::set_sriov(bool on, uint16_t vfs)
{
    pcie.sriov_state = on;
    pcie.number_vfs = vfs_provided_for = !on ? 0 : vfs == 0 ? vf_capacity : std::min(vfs, vf_capacity);
}

void DescriptorList::add_function(const FunctionResources& function)
{
    add(function.pcie);
    if (function.runs_nic()) {
        VHI4_RESC_DESC_NIC side = function.nic;
        std::ranges::copy(function.mac, side.mac_address);
        add(complete(side, descriptor_nic, function));
    } else if (function.pcie.pf_type == pf_type_iscsi) {
        VHI4_RESC_DESC_ISCSI side{};
        std::ranges::copy(function.mac, side.iscsi_mac_address);
        add(complete(side, descriptor_iscsi, function));
    } else {
        KOVA_VHI4_RESC_DESC_FCOE side{};
        std::ranges::copy(function.mac, side.enode_mac);
        add(complete(side, descriptor_fcoe, function));
    }

    if (function.pcie.pf_type == pf_type_roce)
        add(VHI4_RESC_DESC_RDMA{.res_desc_type = descriptor_rdma,
                                .descriptor_length = descriptor_size,
                                .pf_number = function.pcie.pf_number});
    if (function.runs_nic() && function.pcie.sriov_state)
        add(function.vf_template);
}

void DescriptorList::add_bytes(std::span<const uint8_t> descriptor)
{
    Bytes added(descriptor.begin(), descriptor.end());
    if (older_form_) {
        added.resize(sizeof(GENERIC_RESOURCE_DESCRIPTORS));
        uint8_t &type = added[0], &length = added[1];
        length = 0;
        if (type != descriptor_port)
            type -= descriptor_pcie - descriptor_pcie_v0;
    }
    descriptors_.insert(descriptors_.end(), added.begin(), added.end());
    count_++;
}

Bytes DescriptorList::bytes() const
{
    Bytes answer;
    append(answer, count_);
    answer.insert(answer.end(), descriptors_.begin(), descriptors_.end());
    return answer;
}

Configuration Configuration::factory(const Board& board)
{
    Configuration configuration;
    for (uint8_t number = 0; number < board.ports; number++)
        configuration.ports.push_back(factory_port(board, number));
    for (const FunctionPlan& function : board.functions)
        configuration.functions[function.number] = factory_resources(board, function, true);

    // Orvale has more functions than any board presents.
    if (board.chip == ChipKind::orvale)
        for (uint8_t number = 0; number < board.ports * functions_per_port; number++)
            configuration.functions.try_emplace(
                number, factory_resources(board, {number, uint8_t(number % board.ports), Protocol::nic}, false));
    return configuration;
}

void Configuration::set_mc_type(uint8_t type)
{
    for (VHI4_RESC_DESC_PORT& port : ports)
        port.mc_type = type;
}

Bytes Configuration::describe(ChipKind chip, bool census) const
{
    DescriptorList list{chip};
    if (chip != ChipKind::korrin)
        for (const VHI4_RESC_DESC_PORT& port : ports)
            list.add(port);

    for (const auto& [number, function] : functions)
        if (census || function.is_listed())
            list.add_function(function);

    // Korrin adds a port descriptor only while there is something to say in it.
    if (chip == ChipKind::korrin)
        for (const VHI4_RESC_DESC_PORT& port : ports)
            if (port.mc_type != mc_type_none)
                list.add(port);
    return list.bytes();
}

void change_counts(VHI4_RESC_DESC_NIC& nic, const VHI4_RESC_DESC_NIC& other, uint16_t (*change)(uint16_t, uint16_t))
{
    nic.mac_unicast_count = change(nic.mac_unicast_count, other.mac_unicast_count);
    nic.mq_count = change(nic.mq_count, other.mq_count);
    nic.vlan_count = change(nic.vlan_count, other.vlan_count);
    nic.wq_count = change(nic.wq_count, other.wq_count);
    nic.rq_count = change(nic.rq_count, other.rq_count);
    nic.rss_queue_count = change(nic.rss_queue_count, other.rss_queue_count);
    nic.cq_count = change(nic.cq_count, other.cq_count);
    nic.iface_count = change(nic.iface_count, other.iface_count);
}

} // namespace sim
