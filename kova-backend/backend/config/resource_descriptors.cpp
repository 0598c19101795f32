#include "kova-backend/backend/config/resource_descriptors.h"

#include "kova-backend/ioctlinterface/controller.h"

namespace {

constexpr size_t answer_header_size = offsetof(GET_PROFILE_CONFIG_PARAMS, response.resources);
constexpr size_t answer_size = answer_header_size + max_descriptors * sizeof(Descriptor);

} // namespace

Descriptor Descriptor::blank(DescriptorType type)
{
    const uint8_t length = type == descriptor_isap ? sizeof isap : sizeof pcie;
    return {.pcie = {.res_desc_type = type, .descriptor_length = length}};
}

uint32_t Descriptor::link_number() const
{
    return with_protocol([](const auto& side) -> uint32_t { return side.link_number; });
}

uint32_t Descriptor::bw_min() const
{
    return with_protocol([](const auto& side) { return side.bw_min; });
}

uint32_t Descriptor::bw_max() const
{
    return with_protocol([](const auto& side) { return side.bw_max; });
}

bool Descriptor::logical_link_disabled() const
{
    return with_protocol([](const auto& side) { return side.lld != 0; });
}

MacText Descriptor::mac() const
{
    if (type() == descriptor_nic)
        return mac_text(nic.mac_address);
    return mac_text(type() == descriptor_iscsi ? iscsi.iscsi_mac_address : fcoe.enode_mac);
}

Descriptor Descriptor::as_patch(uint8_t phba_port) const
{
    Descriptor patch = *this;
    patch.with_protocol([](auto& side) {
        side.descriptor_length = sizeof side;
        side.mac_addr_valid = side.immediate = side.no_save = false;
    });
    if (type() == descriptor_nic) {
        VHI4_RESC_DESC_NIC& side = patch.nic;
        side.mac_unicast_count = side.vlan_count = side.mac_mcast_count = count_unchanged;
        side.lro_queue_count = side.toe_conn_count = count_unchanged;
        side.iface_count = side.tunnel_iface_count = side.direct_tenant_iface_count = count_unchanged;
        side.link_number = phba_port;
    }
    return patch;
}

void Descriptor::leave_bandwidth_unchanged()
{
    with_protocol([](auto& side) { side.bw_min = side.bw_max = bandwidth_unchanged; });
}

Descriptor DescriptorRange::operator*() const
{
    Descriptor descriptor{};
    memcpy(&descriptor, rest_.data(), std::min(length(), sizeof descriptor));
    return descriptor;
}

ProfileConfig::ProfileConfig(const Address& to, ProfileConfigType type, uint8_t profile_id, Census census)
    : answer_(answer_size)
{
    if (!answer_) {
        fail(out_of_memory);
        return;
    }
    answer_->request = {.profile_id = profile_id, .config_type = type, .census_mode = census == Census::on};
    status_ = ioctl_get_profile_config(to, answer_);
}

bool ProfileConfig::in_profile_form() const
{
    return *this && answer_->response.resources[0].res_desc_type >= descriptor_pcie;
}

DescriptorRange ProfileConfig::begin() const
{
    return {clip(answer_.bytes(), answer_header_size), *this ? size_t{answer_->response.resource_descriptor_count} : 0};
}

std::optional<Descriptor> ProfileConfig::find(DescriptorType type, uint32_t pf_number) const
{
    for (const Descriptor descriptor : *this)
        if (descriptor.type() == type && descriptor.pf_number() == pf_number && !descriptor.is_vf_template())
            return descriptor;
    return std::nullopt;
}

std::optional<Descriptor> ProfileConfig::last(DescriptorType type) const
{
    std::optional<Descriptor> found;
    for (const Descriptor descriptor : *this)
        if (descriptor.type() == type)
            found = descriptor;
    return found;
}

ProfileConfig read_profile_config(const Address& to, ProfileConfigType type, uint8_t profile_id, Census census)
{
    ProfileConfig config(to, type, profile_id, census);
    if (config.refused()) {
        LOG_ERROR("ioctl_get_profile_config failed with status = %d", config.status());
        fail(cannot_get_profile_config);
    }
    return config;
}

ProfileConfig KOVA_get_profile(node* adapter, ProfileConfigType type, uint8_t profile_id, Census census)
{
    const std::optional<Address> to = reference_address(adapter);
    return to ? read_profile_config(*to, type, profile_id, census) : ProfileConfig();
}

std::optional<Array<VHI4_RESC_DESC_PCIE>> read_function_census(node* adapter)
{
    const ProfileConfig census = KOVA_get_profile(adapter, profile_config_saved, 0, Census::on);
    if (!census)
        return std::nullopt;

    // A save needs one descriptor besides those of the functions.
    Array<VHI4_RESC_DESC_PCIE> functions;
    for (const Descriptor descriptor : census) {
        if (descriptor.type() != descriptor_pcie || functions.size() == max_descriptors - 1)
            continue;
        if (!functions.push_back(descriptor.pcie)) {
            fail(out_of_memory);
            return std::nullopt;
        }
    }
    return functions;
}

ProfileWrite::ProfileWrite(size_t size) : request_(size)
{
    if (!request_)
        fail(out_of_memory);
}

ProfileWrite ProfileWrite::whole_profile(uint8_t profile_id, std::span<const VHI4_RESC_DESC_PCIE> functions,
                                         const McTypes& mc_types)
{
    ProfileWrite write(header_size + functions.size_bytes() + sizeof(VHI4_RESC_DESC_ISAP));
    if (!write)
        return write;

    write.request_->request.profile_id = profile_id;
    write.request_->request.ISAP = true;
    for (VHI4_RESC_DESC_PCIE function : functions) {
        function.res_desc_type = descriptor_pcie;
        function.descriptor_length = sizeof function;
        function.immediate = function.no_save = false;
        write.add({.pcie = function});
    }
    Descriptor ports = Descriptor::blank(descriptor_isap);
    std::ranges::copy(mc_types, ports.isap.MC_Type);
    write.add(ports);
    return write;
}

void ProfileWrite::add(const Descriptor& descriptor)
{
    const ByteView bytes = clip(raw_bytes(descriptor), 0, descriptor.pcie.descriptor_length);
    if (clip(request_.bytes(), used_).size() < bytes.size())
        return;
    std::ranges::copy(bytes, request_.bytes().data() + used_);
    used_ += bytes.size();
    request_->request.resource_descriptor_count++;
}

KOVA_status_t write_descriptor(const Address& to, const Descriptor& descriptor, const Reason& refused)
{
    ProfileWrite write(ProfileWrite::short_size);
    if (!write)
        return KOVA_STATUS_FAILURE;
    write.add(descriptor);
    return or_fail(write.send(to), refused);
}

std::optional<bool> is_reset_needed(const Address& to)
{
    GET_RESET_NEEDED_PARAMS reset{};
    if (or_fail(ioctl_get_reset_needed(to, reset), cannot_get_reset_needed) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return reset.response.change_status != 0;
}
