// Reading and writing an adapter's configuration as resource descriptors. Tidewell's and Korrin's older forms are in
// legacy_resources.h.
//
// Whatever fails to allocate its buffer here has set the last status.
#pragma once

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/profiles.h"

#include <array>

inline constexpr Reason cannot_get_profile_config{
    KOVA_STATUS_GET_PROFILE_CONFIG_FAILED,
    "Failed to get profile config. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_set_port_protocol{
    KOVA_STATUS_SET_PROFILE_CONFIG_FAILED,
    "Failed to SetPortProtocol. Please check kova2d.log file for more information."};
inline constexpr Reason cannot_save_profile{
    KOVA_STATUS_SAVE_PROFILE_FAILED,
    "Failed to save configured profile, because invalid configuration provided. Please check the configuration."};
inline constexpr Reason cannot_get_reset_needed{
    KOVA_STATUS_GET_RESET_FAILED, "Failed to get reset needed. Please check kova2d.log file for more information."};
inline constexpr Reason unsupported_channel_type{KOVA_STATUS_MCTYPES_NOT_SUPPORTED,
                                                 "Failed to execute command. Given channel type is not supported."};
inline constexpr Reason configuration_changed{
    KOVA_STATUS_CONFIG_STATE_CHANGED,
    "User requested configuration changed successfully. Please reboot your system for the changes to take effect."};

// As a profile's ports show them. Read back, the names count in any case.
inline constexpr CodeName mc_type_names[] = {
    {mc_type_none, "None"},       {mc_type_unset, "None"}, {mc_type_qmx, "QMX"},
    {mc_type_qsweave, "QSWEAVE"}, {mc_type_vqm1, "VQM1"},  {mc_type_divr, "DIVR"},
    {mc_type_zqp, "ZQP"},         {mc_type_vqm2, "VQM2"},  {mc_type_qsweave_qbg, "QSWeAVEQBG"},
    {mc_type_qsqmx, "QSQMX"},
};

// mc_type_unset for a name that is none of them.
inline MultiChannelType mc_type_named(std::string_view name)
{
    return static_cast<MultiChannelType>(code_for(mc_type_names, name).value_or(mc_type_unset));
}

// The form in which the model shows a PCI function number.
inline Value function_number_text(uint32_t pf_number)
{
    return formatted("0x%x", pf_number);
}

// A copy of one descriptor of any type.
union Descriptor {
    VHI4_RESC_DESC_PCIE pcie;
    VHI4_RESC_DESC_NIC nic;
    VHI4_RESC_DESC_ISCSI iscsi;
    KOVA_VHI4_RESC_DESC_FCOE fcoe;
    VHI4_RESC_DESC_RDMA rdma;
    VHI4_RESC_DESC_PORT port;
    VHI4_RESC_DESC_ISAP isap;

    // All zero but for its type and length.
    static Descriptor blank(DescriptorType type);

    DescriptorType type() const { return static_cast<DescriptorType>(pcie.res_desc_type); }
    uint32_t pf_number() const { return pcie.pf_number; }

    // Whether it is the NIC, iSCSI or FCoE side of a function.
    bool is_protocol() const { return type() >= descriptor_nic && type() <= descriptor_fcoe; }
    bool is_vf_template() const { return (is_protocol() || type() == descriptor_rdma) && nic.vf_template; }

    // The three protocol descriptors keep fields of the same names in different places:
    //     descriptor.with_protocol([](auto& side) { side.bw_min = 0; });
    template <typename Use>
    auto with_protocol(Use use)
    {
        return type() == descriptor_nic ? use(nic) : type() == descriptor_iscsi ? use(iscsi) : use(fcoe);
    }

    template <typename Use>
    auto with_protocol(Use use) const
    {
        return Descriptor(*this).with_protocol([&](const auto& side) { return use(side); });
    }

    // Of a protocol descriptor.
    uint32_t link_number() const;
    uint32_t bw_min() const;
    uint32_t bw_max() const;
    bool logical_link_disabled() const;
    MacText mac() const;

    // A protocol descriptor that was read, made ready to be written back: it is to be saved, not to act at once, and
    // leaves the MAC address and a NIC's filter and interface counts alone.
    Descriptor as_patch(uint8_t phba_port) const;
    void leave_bandwidth_unchanged();
};

// The descriptors of an answer, for a range-for. It ends early at a length of zero or one that passes the end.
class DescriptorRange {
public:
    DescriptorRange(ByteView bytes, size_t count) : rest_(bytes), count_(count) {}

    DescriptorRange begin() const { return *this; }
    std::nullptr_t end() const { return nullptr; }
    bool operator!=(std::nullptr_t) const { return count_ != 0 && length() != 0 && length() <= rest_.size(); }
    Descriptor operator*() const;
    void operator++() { *this = DescriptorRange(rest_.subspan(length()), count_ - 1); }

private:
    size_t length() const { return rest_.size() > 1 ? rest_[1] : 0; }

    ByteView rest_;
    size_t count_;
};

enum class Census : bool { off, on };

// One configuration of an adapter: `for (const Descriptor descriptor : config)`. False, and empty, when it could not be
// read.
class ProfileConfig {
public:
    ProfileConfig() = default;

    // Leaves the last status to the caller when the firmware refuses; status() tells why it did.
    ProfileConfig(const Address& to, ProfileConfigType type, uint8_t profile_id = 0, Census census = Census::off);

    explicit operator bool() const { return status_ == KOVA_STATUS_SUCCESS; }
    KOVA_status_t status() const { return status_; }
    bool refused() const { return answer_ && !*this; }

    // False when the firmware answered with the descriptors of before the profiles.
    bool in_profile_form() const;

    DescriptorRange begin() const;
    std::nullptr_t end() const { return nullptr; }

    // A function's first descriptor of a type, passing over the template of its virtual functions.
    std::optional<Descriptor> find(DescriptorType type, uint32_t pf_number) const;
    std::optional<Descriptor> last(DescriptorType type) const;

private:
    Payload<GET_PROFILE_CONFIG_PARAMS> answer_;
    KOVA_status_t status_ = KOVA_STATUS_FAILURE;
};

// Both set cannot_get_profile_config when the firmware refuses. The second asks through the reference function of the
// adapter that the node is in.
ProfileConfig read_profile_config(const Address& to, ProfileConfigType type, uint8_t profile_id = 0,
                                  Census census = Census::off);
ProfileConfig KOVA_get_profile(node* adapter, ProfileConfigType type, uint8_t profile_id = 0,
                               Census census = Census::off);

// The PCIe descriptor of every function that the adapter can have, from the census of its saved configuration.
std::optional<Array<VHI4_RESC_DESC_PCIE>> read_function_census(node* adapter);

// How a save says that a function is not to be presented.
inline void mark_absent(VHI4_RESC_DESC_PCIE& function)
{
    function.pf_state = pf_state_disabled;
    function.pf_type = pf_type_nic;
}

using McTypes = std::array<uint8_t, MAX_PHYSICAL_PORTS>; // by port

// A request that writes descriptors; false without memory. The firmware goes by the count, whatever the length.
class ProfileWrite {
public:
    static constexpr size_t header_size = offsetof(SET_PROFILE_CONFIG_PARAMS, request.resources);
    static constexpr size_t short_size = header_size + 2 * sizeof(Descriptor);
    static constexpr size_t full_size = header_size + max_descriptors * sizeof(Descriptor);

    explicit ProfileWrite(size_t size);

    // Saves all functions as the given profile, with the multi-channel type of each port.
    static ProfileWrite whole_profile(uint8_t profile_id, std::span<const VHI4_RESC_DESC_PCIE> functions,
                                      const McTypes& mc_types);

    explicit operator bool() const { return static_cast<bool>(request_); }

    // A descriptor for which there is no room is left out.
    void add(const Descriptor& descriptor);

    // Gives the command's own status.
    KOVA_status_t send(const Address& to) { return ioctl_set_profile_config(to, request_); }

private:
    Payload<SET_PROFILE_CONFIG_PARAMS> request_;
    size_t used_ = header_size;
};

// Writes one descriptor in a short request, and fails for this reason when the firmware refuses it.
KOVA_status_t write_descriptor(const Address& to, const Descriptor& descriptor, const Reason& refused);

// Whether a saved change waits for a reset. Without a result the last status has been set.
std::optional<bool> is_reset_needed(const Address& to);
