#include "sim/firmware/profiles.h"

#include "sim/firmware/domains.h"
#include "sim/firmware/hardware.h"
#include "wire/nic_filters.h"
#include "wire/resources.h"

namespace sim {
namespace {

const TopicRegistration<Profiles> registration;

// How firmware from before the profiles answers their commands.
constexpr Status no_profiles{FW_STATUS_ILLEGAL_REQUEST, FW_DETAIL_INVALID_OPCODE};

constexpr uint8_t descriptor_size = sizeof(VHI4_RESC_DESC_NIC);
constexpr uint16_t count_may_be_set = 0xFFFF; // in a write: leave the count as it is
constexpr uint8_t pf_state_enabled = 1;
constexpr uint8_t legacy_pf_type_nic = 0, legacy_pf_type_iscsi = 1;
constexpr uint32_t full_bandwidth = 100;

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
            .bw_max = full_bandwidth};
}

FunctionResources factory_resources(const Board& board, const FunctionPlan& function)
{
    const bool nic = function.protocol == Protocol::nic;
    const uint16_t vfs = nic ? board.max_vfs : 0;
    FunctionResources resources{.pcie = {.res_desc_type = descriptor_pcie,
                                         .descriptor_length = descriptor_size,
                                         .pf_number = function.number,
                                         .sriov_state = vfs != 0,
                                         .pf_state = pf_state_enabled,
                                         .pf_type = nic ? pf_type_nic : pf_type_iscsi,
                                         .number_vfs = vfs},
                                .vfs_provided_for = vfs};
    if (nic)
        resources.nic = nic_descriptor(function, allowance_of(board.chip), false);
    if (vfs != 0)
        resources.vf_template = nic_descriptor(function, vf_allowance, true);
    return resources;
}

// Replaces each count that a driver may divide among its virtual functions by `change(count, count of other)`.
template <typename Change>
void change_counts(VHI4_RESC_DESC_NIC& nic, const VHI4_RESC_DESC_NIC& other, Change change)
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

VHI4_RESC_DESC_NIC changeable_view(VHI4_RESC_DESC_NIC nic)
{
    change_counts(nic, nic, [](uint16_t, uint16_t) { return count_may_be_set; });
    nic.iface_caps_flags = interface_rss;
    return nic;
}

// An answer that is a count and then that many descriptors. Korrin's are the older, shorter ones without a length.
class DescriptorList {
public:
    explicit DescriptorList(ChipKind chip) : older_form_(chip == ChipKind::korrin) {}

    template <typename Descriptor>
    void add(Descriptor descriptor)
    {
        const size_t size = older_form_ ? sizeof(GENERIC_RESOURCE_DESCRIPTORS) : sizeof descriptor;
        if (older_form_) {
            descriptor.descriptor_length = 0;
            if (descriptor.res_desc_type != descriptor_port)
                descriptor.res_desc_type -= descriptor_pcie - descriptor_pcie_v0;
        }
        const auto added = bytes_of(descriptor).first(size);
        descriptors_.insert(descriptors_.end(), added.begin(), added.end());
        count_++;
    }

    Status reply(Command& command) const
    {
        Bytes answer;
        append(answer, count_);
        answer.insert(answer.end(), descriptors_.begin(), descriptors_.end());
        return command.reply_bytes(answer);
    }

private:
    bool older_form_;
    uint32_t count_ = 0;
    Bytes descriptors_;
};

} // namespace

Profiles::Profiles(Firmware& firmware) : firmware_(firmware)
{
    const Board& board = firmware.board();
    for (const FunctionPlan& function : board.functions)
        functions_[function.number] = factory_resources(board, function);
    for (uint8_t number = 0; number < board.ports; number++)
        ports_.push_back({.res_desc_type = descriptor_port,
                          .descriptor_length = descriptor_size,
                          .link_number = number,
                          .mc_type = mc_type_none});

    if (board.is_tidewell())
        firmware.handle(op::common::get_configuration_and_resources, this, &Profiles::get_configuration_and_resources,
                        0);
    else
        firmware.handle(op::common::get_function_config, this, &Profiles::get_function_config);

    if (board.chip == ChipKind::tidewell2) {
        for (const Opcode opcode :
             {op::common::get_profile_config, op::common::set_profile_config, op::common::get_active_profile})
            firmware.refuse(opcode, no_profiles);
        return;
    }
    firmware.handle(op::common::get_profile_config, this, &Profiles::get_profile_config);
    firmware.handle(op::common::set_profile_config, this, &Profiles::set_profile_config);
    firmware.handle(op::common::get_active_profile, [this](Command& command) {
        return command.reply(GET_ACTIVE_PROFILE_PARAMS{{active_profile_id, active_profile_id}});
    });
}

void Profiles::reboot()
{
    for (VHI4_RESC_DESC_PORT& descriptor : ports_)
        descriptor.nv_type = descriptor.nv_port_protocol = 0;
    for (auto& [number, resources] : functions_)
        resources.vfs_provided_for = resources.pcie.number_vfs;
}

void Profiles::set_channel(uint8_t function, MultiChannelType type, uint16_t vlan_id)
{
    const auto held = firmware_.lock();
    for (VHI4_RESC_DESC_PORT& descriptor : ports_)
        descriptor.mc_type = type;
    of(function).nic.value().channel_id = vlan_id;
    announce_channel(function);
}

std::optional<ChannelVlan> Profiles::channel_vlan(uint8_t function)
{
    const std::optional<VHI4_RESC_DESC_NIC>& nic = of(function).nic;
    if (!nic || nic->channel_id == 0)
        return {};

    switch (port(nic->link_number).mc_type) {
    case mc_type_qsweave:
    case mc_type_vqm1:
    case mc_type_zqp:
    case mc_type_qsweave_qbg:
        return ChannelVlan{uint16_t(nic->channel_id), true};
    case mc_type_qmx:
    case mc_type_vqm2:
    case mc_type_qsqmx:
        return ChannelVlan{uint16_t(nic->channel_id), false};
    default:
        return {};
    }
}

void Profiles::announce_channel(uint8_t function)
{
    const std::optional<ChannelVlan> vlan = channel_vlan(function);
    if (!vlan)
        return;

    Hardware& hardware = firmware_.topic<Hardware>();
    hardware.post_event(function, EventCode::group5, event_type_pvid,
                        {.vlan = {.enabled = !vlan->outer, .vlan_id = vlan->id}});
    hardware.post_event(function, EventCode::qnq, event_type_qnq,
                        {.vlan = {.enabled = vlan->outer, .vlan_id = vlan->id}});
}

Status Profiles::get_profile_config(Command& command)
{
    if (!firmware_.topic<Domains>().find(command))
        return illegal_field;

    DescriptorList list{firmware_.chip()};
    if (command.header.domain != 0) {
        VHI4_RESC_DESC_NIC nic = of(command.function.number).vf_template.value();
        nic.vf_template = 0;
        nic.vf_number = command.header.domain;
        list.add(nic);
        return list.reply(command);
    }

    // Korrin has a port descriptor only while there is something to say in it.
    for (const VHI4_RESC_DESC_PORT& descriptor : ports_)
        if (firmware_.chip() != ChipKind::korrin || descriptor.mc_type != mc_type_none)
            list.add(descriptor);

    const bool changeable = command.read<GET_PROFILE_CONFIG_PARAMS>().request.changeable;
    for (const auto& [number, resources] : functions_) {
        list.add(resources.pcie);
        for (const std::optional<VHI4_RESC_DESC_NIC>& nic : {resources.nic, resources.vf_template})
            if (nic)
                list.add(changeable ? changeable_view(*nic) : *nic);
    }
    return list.reply(command);
}

Status Profiles::get_function_config(Command& command)
{
    const FunctionResources& resources = of(command.function.number);
    DescriptorList list{firmware_.chip()};
    list.add(resources.pcie);
    if (resources.nic)
        list.add(*resources.nic);
    return list.reply(command);
}

Status Profiles::set_profile_config(Command& command)
{
    const uint32_t count = command.read<SET_PROFILE_CONFIG_PARAMS>().request.resource_descriptor_count;
    size_t offset = offsetof(decltype(SET_PROFILE_CONFIG_PARAMS::request), resources);
    for (uint32_t i = 0; i < count; i++) {
        const size_t length = command.read<VHI4_RESC_DESC_PCIE>(offset).descriptor_length;
        if (length == 0 || offset + length > command.payload.size())
            return illegal_field;
        if (const Status status = apply_descriptor(command.payload.subspan(offset, length)); status != success)
            return status;
        offset += length;
    }
    return success;
}

// Serves the changes that a driver makes for as long as it runs.
Status Profiles::apply_descriptor(std::span<const uint8_t> descriptor)
{
    const auto pcie = record_at<VHI4_RESC_DESC_PCIE>(descriptor);
    if (!pcie.immediate || !pcie.no_save)
        return not_supported;

    if (pcie.res_desc_type == descriptor_port) {
        const auto wanted = record_at<VHI4_RESC_DESC_PORT>(descriptor);
        if (wanted.link_number >= ports_.size())
            return illegal_field;
        port(wanted.link_number).nv_type = wanted.nv_type;
        port(wanted.link_number).nv_port_protocol = wanted.nv_port_protocol;
        return success;
    }

    if (!functions_.contains(uint8_t(pcie.pf_number)))
        return illegal_field;
    FunctionResources& resources = of(pcie.pf_number);
    if (pcie.res_desc_type == descriptor_pcie && pcie.number_vfs <= resources.pcie.number_vfs) {
        resources.vfs_provided_for = pcie.number_vfs;
        return success;
    }

    const auto wanted = record_at<VHI4_RESC_DESC_NIC>(descriptor);
    if (wanted.res_desc_type != descriptor_nic || !wanted.vf_template || !resources.vf_template)
        return illegal_field;
    change_counts(*resources.vf_template, wanted,
                  [](uint16_t now, uint16_t count) { return count == count_may_be_set ? now : count; });
    if (wanted.iface_caps_flags_valid)
        resources.vf_template->iface_caps_flags = wanted.iface_caps_flags;
    return success;
}

Status Profiles::get_configuration_and_resources(Command& command)
{
    Bytes answer;
    append(answer, uint32_t(functions_.size()));
    for (const FunctionPlan& function : firmware_.board().functions) {
        const VHI4_RESC_DESC_PCIE& pcie = of(function.number).pcie;
        const TW_RESOURCES_PCIE entry{.pf_num = function.number,
                                      .pf_state = pcie.pf_state,
                                      .pf_type =
                                          pcie.pf_type == pf_type_nic ? legacy_pf_type_nic : legacy_pf_type_iscsi,
                                      .sriov_state = pcie.sriov_state,
                                      .number_of_vf = pcie.number_vfs,
                                      .port_num = function.port};
        append(answer, TW_RESOURCES{.resource_type = resource_type_pcie, .resource_descriptor = {entry}});
    }
    return command.reply_bytes(answer);
}

} // namespace sim
