// The saved configuration as Tidewell's resource lists, in both versions, and as the name of a personality.
#include "sim/firmware/profiles.h"
#include "wire/resources.h"

namespace sim {
namespace {

struct Personality {
    FunctionType type;
    TwFunctionType tw_type;
    ResourceType resource;
    std::string_view name;
};

// The order matters: the names of the available personalities are joined in it, and the first row
// is the answer when no enabled function can run storage.
constexpr Personality personalities[] = {
    {pf_type_nic, tw_type_nic, resource_type_nic, "NIC"},
    {pf_type_iscsi, tw_type_iscsi, resource_type_iscsi, "iSCSI"},
    {pf_type_fcoe, tw_type_fcoe, resource_type_fcoe, "FCoE"},
};

const Personality& personality_of(const FunctionResources& function)
{
    // The result of the search is dereferenced as it is, so a function that does not run as a NIC
    // must have a pf_type equal to the type of one row, not a mix of bits.
    return *std::ranges::find(personalities, function.runs_nic() ? uint8_t{pf_type_nic} : function.pcie.pf_type,
                              &Personality::type);
}

// Whatever is neither NIC nor iSCSI is taken for FCoE here, so a caller has to keep PCIe entries
// and unknown types away.
template <typename Entry>
std::span<uint8_t, 6> mac_in(Entry& entry)
{
    auto& descriptor = entry.resource_descriptor;
    if (entry.resource_type == resource_type_nic)
        return descriptor.nic_resources.nic_mac_address_start;
    if (entry.resource_type == resource_type_iscsi)
        return descriptor.iscsi_resources.iscsi_mac_address;
    return descriptor.fcoe_resources.fcoe_fip_mac_address;
}

template <typename Entry>
Entry pcie_entry(const FunctionResources& function)
{
    // The resource type stays as the blank record has it, whereas protocol_entry sets its own.
    auto entry = record_at<Entry>({});
    auto& pcie = entry.resource_descriptor.pci_resources;
    pcie.pf_num = uint8_t(function.pcie.pf_number);
    pcie.pf_state = tw_state_as_typed;
    pcie.pf_type = personality_of(function).tw_type;
    // A function whose SR-IOV state cannot be changed reports it as unavailable, whatever state it
    // holds. apply_pcie_entry likewise passes over the SR-IOV fields of such a function.
    pcie.sriov_state = function.pcie.sriov_state_chg ? function.pcie.sriov_state : uint8_t{tw_sriov_unavailable};
    pcie.number_of_vf = function.pcie.number_vfs;
    pcie.port_num = function.port;
    return entry;
}

template <typename Entry>
Entry protocol_entry(const FunctionResources& function)
{
    auto entry = record_at<Entry>({});
    entry.resource_type = personality_of(function).resource;
    // The number is written through the NIC descriptor for iSCSI and FCoE too, and set reads it
    // through the PCIe one. This needs pf_num to lie at the same place in each descriptor.
    entry.resource_descriptor.nic_resources.pf_num = uint8_t(function.pcie.pf_number);
    std::ranges::copy(function.mac, mac_in(entry).begin());
    return entry;
}

template <typename PcieEntry>
Status apply_pcie_entry(Configuration& configuration, const PcieEntry& wanted)
{
    // The lookup throws for an unknown number, so set checks that the function exists before it
    // calls this.
    FunctionResources& function = configuration.functions.at(wanted.pf_num);
    // The NIC-only state outweighs the type: an entry with that state and tw_type_iscsi still
    // selects the NIC row.
    const uint8_t tw_type = wanted.pf_state == tw_state_nic_only ? uint8_t{tw_type_nic} : wanted.pf_type;
    const Personality* personality = std::ranges::find(personalities, tw_type, &Personality::tw_type);
    if (personality == std::end(personalities))
        return failed(FW_DETAIL_UNKNOWN_PERSONALITY);
    // The type doubles as a bit of mission_roles, so a function takes on just the personalities
    // whose bit it has.
    if (!(personality->type & function.pcie.mission_roles))
        return failed(FW_DETAIL_PERSONALITY_NOT_SUPPORTED);
    function.pcie.pf_type = personality->type;

    // The wanted number of VFs is ignored as well when the state is fixed or stays the same.
    // Changing the number alone therefore has no effect.
    if (!function.pcie.sriov_state_chg || wanted.sriov_state == function.pcie.sriov_state)
        return success;
    // Any value but tw_sriov_enabled counts as a wish to turn it off, which multi-channel on the
    // port does not prevent.
    const bool sriov = wanted.sriov_state == tw_sriov_enabled;
    if (sriov && configuration.ports.at(function.port).mc_type == mc_type_qmx)
        return failed(FW_DETAIL_QMX_ENABLED);
    function.set_sriov(sriov, wanted.number_of_vf);
    return success;
}

Status reply_text(Command& command, std::string_view text)
{
    return command.reply_bytes(Bytes(text.begin(), text.end()));
}

class ResourceLists : public Topic {
public:
    explicit ResourceLists(Firmware& firmware) : profiles_(firmware.topic<Profiles>())
    {
        firmware.handle(op::common::get_configured_personality, this, &ResourceLists::get_configured_personality);
        // The configured personality is served on every board, the commands below on Tidewell
        // boards alone.
        if (!firmware.board().is_tidewell())
            return;

        firmware.handle(op::common::get_available_personalities, this, &ResourceLists::get_available_personalities);
        serve<TW_RESOURCES>(firmware, 0);
        serve<TW_RESOURCES_V1>(firmware, 1);
    }

private:
    // The version picks the entry type at compile time, so get and set of one version share one
    // record layout.
    template <typename Entry>
    void serve(Firmware& firmware, int version)
    {
        firmware.handle(op::common::get_configuration_and_resources, this, &ResourceLists::get<Entry>, version);
        firmware.handle(op::common::set_configuration_and_resources, this, &ResourceLists::set<Entry>, version);
    }

    template <typename Entry>
    Status get(Command& command) const
    {
        // The list is made as for tidewell2 in both versions. It holds two entries for each
        // function, the PCIe one first, so two functions give four entries.
        DescriptorList list{ChipKind::tidewell2};
        for (const auto& [number, function] : profiles_.saved.functions) {
            list.add(pcie_entry<Entry>(function));
            list.add(protocol_entry<Entry>(function));
        }
        return command.reply_bytes(list.bytes());
    }

    template <typename Entry>
    Status set(Command& command)
    {
        const auto count = command.read<uint32_t>();
        // The payload must hold the count and all the entries it announces before any entry is
        // read. It may be longer than that.
        if (count > max_tw_resources || sizeof count + count * sizeof(Entry) > command.payload.size())
            return illegal_field;

        // Changes gather in a copy that is saved after the last entry. If the third entry is
        // refused, the first two leave no trace.
        Configuration next = profiles_.saved;
        for (size_t i = 0; i < count; i++) {
            auto entry = command.read<Entry>(sizeof count + i * sizeof(Entry));
            const auto& pcie = entry.resource_descriptor.pci_resources;
            if (!next.functions.contains(pcie.pf_num) || entry.resource_type > resource_type_fcoe)
                return illegal_field;
            // A protocol entry changes nothing but the MAC address, even if its type is not the
            // function's personality. When two entries name the same function, the later one wins.
            if (entry.resource_type != resource_type_pcie)
                std::ranges::copy(mac_in(entry), next.functions.at(pcie.pf_num).mac.begin());
            else if (const Status status = apply_pcie_entry(next, pcie); status != success)
                return status;
        }
        profiles_.save(next);
        return success;
    }

    Status get_available_personalities(Command& command) const
    {
        // The roles of all functions are merged first, so a personality is named once however many
        // functions support it. Roles for NIC and FCoE give "NIC,FCoE".
        uint8_t roles = 0;
        for (const auto& [number, function] : profiles_.saved.functions)
            roles |= function.pcie.mission_roles;

        std::string names;
        for (const Personality& personality : personalities)
            if (roles & personality.type)
                names.append(names.empty() ? "" : ",").append(personality.name);
        return reply_text(command, names);
    }

    Status get_configured_personality(Command& command) const
    {
        // The first enabled function that can run storage speaks for the whole adapter, even if it
        // is set to run as a NIC.
        for (const auto& [number, function] : profiles_.saved.functions)
            if (function.can_run_storage() && function.is_enabled())
                return reply_text(command, personality_of(function).name);
        return reply_text(command, personalities[0].name);
    }

    Profiles& profiles_;
};

const TopicRegistration<ResourceLists> registration;

} // namespace
} // namespace sim
