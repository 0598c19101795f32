// The configuration of the chips that have no profiles: Tidewell's resource lists and Korrin's short descriptors.
//
// Each class is false when its buffer could not be allocated, and has then set the last status. Reads and writes give
// the command's own status.
#pragma once

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/ioctlinterface/profiles.h"

inline constexpr Reason cannot_get_personality{KOVA_STATUS_GET_TW_CONF_FAILED,
                                               "Cannot get the personality of the adapter. Application internal error "
                                               "occurred. Please check kova2d.log file for more information."};

// Whether a command of the profiles has failed because the firmware knows only these forms.
constexpr bool needs_older_scheme(KOVA_status_t status)
{
    return status == KOVA_STATUS_INVALID_OPCODE || status == KOVA_STATUS_TRY_PROFILE_V0;
}

// A cleared record that is too large for the stack.
template <typename Record>
class HeapRecord {
public:
    HeapRecord()
    {
        if (!record_)
            fail(out_of_memory);
    }

    explicit operator bool() const { return static_cast<bool>(record_); }

protected:
    KOVA_status_t send(const Route& route, const Address& to) { return route.send(to, record_.get(), sizeof(Record)); }

    Owned<Record> record_ = Owned<Record>::make();
};

template <typename Entry>
struct [[gnu::packed]] ResourceRecord {
    uint32_t resource_descriptor_count;
    Entry entries[max_tw_resources];
};

// Tidewell's list. It is read, changed in place, and written back whole. A function's PCIe entry is followed by the
// entry of its protocol.
template <typename Entry, const auto& get_command, const auto& set_command>
class ResourceList : public HeapRecord<ResourceRecord<Entry>> {
public:
    KOVA_status_t read(const Address& to) { return this->send(get_command.route, to); }
    KOVA_status_t write(const Address& to) { return this->send(set_command.route, to); }

    std::span<Entry> entries() const
    {
        return used_entries(this->record_->entries, this->record_->resource_descriptor_count);
    }

    // The PCIe entry of a function that runs as this type, or null.
    Entry* find_function(uint32_t pf_number, TwFunctionType type) const
    {
        for (Entry& entry : entries()) {
            const auto& pcie = entry.resource_descriptor.pci_resources;
            if (entry.resource_type == resource_type_pcie && pcie.pf_num == pf_number && pcie.pf_type == type &&
                pcie.pf_state == tw_state_as_typed)
                return &entry;
        }
        return nullptr;
    }

    // Null when the list ends with the PCIe entry.
    Entry* protocol_entry(Entry& pcie) const { return &pcie == &entries().back() ? nullptr : &pcie + 1; }
};

// Version 0 goes the adapter's own path, version 1 the one that the address names.
using TwResources = ResourceList<TW_RESOURCES, ioctl_get_tw_conf, ioctl_set_tw_conf>;
using TwResourcesV1 = ResourceList<TW_RESOURCES_V1, ioctl_get_tw_conf_V1, ioctl_set_tw_conf_V1>;

// Korrin's active configuration.
class CommonProfileConfig : public HeapRecord<GET_COMMON_PROFILE_CONFIG_PARAMS> {
public:
    KOVA_status_t read(const Address& to)
    {
        record_->request.config_type = profile_config_active;
        return send(ioctl_get_common_profile_config.route, to);
    }

    // Whether the count is one that a working firmware could give.
    bool is_plausible() const { return record_->response.resource_descriptor_count <= highest_plausible_count; }

    // Descriptors of all types. Those of the functions have the type descriptor_pcie_v0.
    std::span<const PCIE_RESOURCE_DESCRIPTORS> descriptors() const
    {
        return used_entries(record_->response.pcie_resource_descriptor, record_->response.resource_descriptor_count);
    }

private:
    static constexpr uint32_t highest_plausible_count = 512;
};
