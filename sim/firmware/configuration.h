// One way of sharing the adapter out among its ports and functions, and the resource descriptors that state it.
#pragma once

#include "sim/firmware/command.h"
#include "sim/firmware/per_function.h"
#include "wire/profiles.h"

namespace sim {

// A function's share of its port. Bandwidths are in percent.
struct ChannelSettings {
    uint16_t vlan_id = 0;    // of untagged frames
    uint16_t channel_id = 0; // the outer VLAN
    bool link_disabled = false;
    uint32_t bw_min = 0;
    uint32_t bw_max = 100;
};

struct FunctionResources {
    VHI4_RESC_DESC_PCIE pcie{}; // its `pf_type` decides which protocol descriptors follow it
    uint8_t port = 0;
    Mac mac{};
    ChannelSettings channel;
    VHI4_RESC_DESC_NIC nic{};         // the queues and filters that it has as a NIC
    VHI4_RESC_DESC_NIC vf_template{}; // those of each virtual function
    uint16_t vfs_provided_for = 0;    // among how many the driver has shared the pool out
    uint16_t vf_capacity = 0;
    bool on_the_board = false; // the others show only in a census, until they are enabled

    bool is_enabled() const { return pcie.pf_state == pf_state_enabled; }
    bool is_listed() const { return on_the_board || is_enabled(); }
    bool runs_nic() const { return pcie.pf_type == pf_type_nic || pcie.pf_type == pf_type_roce; }
    bool can_run_storage() const { return pcie.mission_roles & (pf_type_iscsi | pf_type_fcoe); }

    // No number of virtual functions, or more than it can have, means as many as it can have.
    void set_sriov(bool on, uint16_t vfs = most_vfs);
};

// An answer that is a count and then that many descriptors. Korrin's are the older, shorter ones without a length.
class DescriptorList {
public:
    explicit DescriptorList(ChipKind chip) : older_form_(chip == ChipKind::korrin) {}

    template <typename Descriptor>
    void add(const Descriptor& descriptor)
    {
        add_bytes(bytes_of(descriptor));
    }

    // Its PCIe descriptor, those of its protocols, and the template if it has virtual functions.
    void add_function(const FunctionResources& function);

    Bytes bytes() const;

private:
    void add_bytes(std::span<const uint8_t> descriptor);

    bool older_form_;
    uint32_t count_ = 0;
    Bytes descriptors_;
};

struct Configuration {
    static constexpr uint8_t factory_profile_id = 0x10;

    uint8_t profile_id = factory_profile_id;
    std::vector<VHI4_RESC_DESC_PORT> ports;
    PerFunction<FunctionResources> functions;

    static Configuration factory(const Board& board);

    void set_mc_type(uint8_t type); // of every port

    // The answer to a reader: the ports in link order, then the functions in ascending order.
    Bytes describe(ChipKind chip, bool census) const;
};

// Replaces each count that a driver may divide among its virtual functions by `change(count, count of other)`.
void change_counts(VHI4_RESC_DESC_NIC& nic, const VHI4_RESC_DESC_NIC& other, uint16_t (*change)(uint16_t, uint16_t));

// Runs one descriptor of a write. A refusal may leave the configuration half changed.
Status apply_descriptor(Configuration& configuration, ChipKind chip, std::span<const uint8_t> descriptor);

} // namespace sim
