// What each kind of descriptor does to a configuration when it is written.
#include "sim/firmware/configuration.h"

#include <bit>

namespace sim {
namespace {

constexpr Status role_not_offered = failed(FW_DETAIL_PERSONALITY_NOT_SUPPORTED);

bool is_mc_type(uint8_t code)
{
    return (code >= mc_type_none && code <= mc_type_qsweave_qbg) || code == mc_type_qsqmx;
}

// A driver's changes act at once and last for as long as it runs.
template <typename Descriptor>
bool is_transient(const Descriptor& wanted)
{
    return wanted.immediate && wanted.no_save;
}

Status apply_port(Configuration& configuration, ChipKind chip, const VHI4_RESC_DESC_PORT& wanted)
{
    if (wanted.link_number >= configuration.ports.size())
        return illegal_field;

    VHI4_RESC_DESC_PORT& port = configuration.ports[wanted.link_number];
    if (is_transient(wanted)) {
        port.nv_type = wanted.nv_type;
        port.nv_port_protocol = wanted.nv_port_protocol;
    } else if (!is_mc_type(wanted.mc_type)) {
        return illegal_field;
    } else if (chip == ChipKind::tidewell3) {
        configuration.set_mc_type(wanted.mc_type);
    } else {
        port.mc_type = wanted.mc_type;
    }
    return success;
}

Status apply_isap(Configuration& configuration, const VHI4_RESC_DESC_ISAP& wanted)
{
    for (VHI4_RESC_DESC_PORT& port : configuration.ports) {
        const uint8_t type = wanted.MC_Type[port.link_number];
        if (!is_mc_type(type))
            return illegal_field;
        port.mc_type = type;
    }
    return success;
}

// The roles and the bits that say what may be changed are the firmware's own.
Status apply_pcie(FunctionResources& function, const VHI4_RESC_DESC_PCIE& wanted)
{
    VHI4_RESC_DESC_PCIE& pcie = function.pcie;
    if (is_transient(wanted)) {
        if (wanted.number_vfs > pcie.number_vfs)
            return illegal_field;
        function.vfs_provided_for = wanted.number_vfs;
        return success;
    }

    if (wanted.pf_type != pf_type_unchanged) {
        if (!std::has_single_bit(wanted.pf_type) || !(wanted.pf_type & pcie.mission_roles))
            return role_not_offered;
        pcie.pf_type = wanted.pf_type;
    }
    if (wanted.pf_state != pf_state_unchanged) {
        if (wanted.pf_state > pf_state_enabled || (wanted.pf_state != pcie.pf_state && !pcie.presentation_chg))
            return illegal_field;
        pcie.pf_state = wanted.pf_state;
    }
    if (pcie.sriov_state_chg)
        function.set_sriov(wanted.sriov_state != 0, wanted.number_vfs);
    return success;
}

template <typename Descriptor>
Status apply_channel(FunctionResources& function, const Descriptor& wanted, const uint8_t (&mac)[6])
{
    ChannelSettings& channel = function.channel;
    if (wanted.mac_addr_valid)
        function.mac = mac_of(mac);
    if (wanted.vlan_valid)
        channel.vlan_id = wanted.vlan_id;
    if (wanted.logical_link_disable_valid)
        channel.link_disabled = wanted.lld;
    if (wanted.channel_id_type != channel_id_unchanged)
        channel.channel_id = wanted.channel_id;
    if (wanted.bw_min != bandwidth_unchanged)
        channel.bw_min = wanted.bw_min;
    if (wanted.bw_max != bandwidth_unchanged)
        channel.bw_max = wanted.bw_max;
    return channel.bw_min <= channel.bw_max && channel.bw_max <= ChannelSettings{}.bw_max ? success : illegal_field;
}

Status apply_nic(FunctionResources& function, const VHI4_RESC_DESC_NIC& wanted)
{
    if (wanted.vf_template && !function.pcie.sriov_state)
        return illegal_field;

    VHI4_RESC_DESC_NIC& nic = wanted.vf_template ? function.vf_template : function.nic;
    change_counts(nic, wanted, [](uint16_t now, uint16_t count) { return count == count_unchanged ? now : count; });
    if (wanted.iface_caps_flags_valid)
        nic.iface_caps_flags = wanted.iface_caps_flags;
    return wanted.vf_template ? success : apply_channel(function, wanted, wanted.mac_address);
}

} // namespace

Status apply_descriptor(Configuration& configuration, ChipKind chip, std::span<const uint8_t> descriptor)
{
    const auto pcie = record_at<VHI4_RESC_DESC_PCIE>(descriptor);
    if (pcie.res_desc_type == descriptor_port)
        return apply_port(configuration, chip, record_at<VHI4_RESC_DESC_PORT>(descriptor));
    if (pcie.res_desc_type == descriptor_isap)
        return apply_isap(configuration, record_at<VHI4_RESC_DESC_ISAP>(descriptor));

    if (pcie.pf_number > UINT8_MAX || !configuration.functions.contains(uint8_t(pcie.pf_number)))
        return illegal_field;
    FunctionResources& function = configuration.functions.at(uint8_t(pcie.pf_number));
    switch (pcie.res_desc_type) {
    case descriptor_pcie:
        return apply_pcie(function, pcie);
    case descriptor_nic:
        return apply_nic(function, record_at<VHI4_RESC_DESC_NIC>(descriptor));
    case descriptor_iscsi: {
        const auto wanted = record_at<VHI4_RESC_DESC_ISCSI>(descriptor);
        return apply_channel(function, wanted, wanted.iscsi_mac_address);
    }
    case descriptor_fcoe: {
        const auto wanted = record_at<KOVA_VHI4_RESC_DESC_FCOE>(descriptor);
        return apply_channel(function, wanted, wanted.enode_mac);
    }
    default:
        return illegal_field;
    }
}

} // namespace sim
