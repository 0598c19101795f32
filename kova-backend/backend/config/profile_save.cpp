// SaveProfile: sends the pending settings of ConfiguredProfile, and puts back what the firmware forgets in a save.
#include "kova-backend/backend/config/profile_save.h"

#include "kova-backend/backend/config/channels.h"
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/flow_control.h"
#include "kova-backend/backend/config/profile_records.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/handlers/profile_actions.h"

namespace {

constexpr CodeName function_types[] = {{pf_type_nic, "NIC"},
                                       {pf_type_iscsi, "iSCSI"},
                                       {pf_type_fcoe, "FCoE"},
                                       {pf_type_roce, "NIC+RoCE"},
                                       {pf_type_roce, "RoCE"}};

struct ConfiguredFunction {
    uint32_t pf_number;
    uint8_t type;
    bool sriov;
};

struct PendingProfile {
    uint8_t id = 0;
    McTypes mc_types{};
    Value last_mc_type;
    Array<ConfiguredFunction> functions;

    MultiChannelType mc_type_of(const node* port) const
    {
        const int position = instance_number(port);
        return is_physical_port(position) ? static_cast<MultiChannelType>(mc_types[position]) : mc_type_unset;
    }
};

// A setting that has no record still has its cached value.
Value setting_of(node* group, std::string_view name)
{
    Value value;
    internal_get_property(group, name, value.data());
    return value;
}

// A protocol that the records hold but that is none of those a function can run is refused, as it is at the edit.
std::optional<ConfiguredFunction> read_configured_function(node* function)
{
    Value protocol = setting_of(function, "Protocol");
    if (check_value(protocol.data(), configured_protocols) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    const uint32_t type = code_for(function_types, protocol).value_or(pf_type_unused);
    const auto pf_number = static_cast<uint32_t>(leading_number(setting_of(function, "FunctionNumber"), 16));
    return ConfiguredFunction{.pf_number = pf_number,
                              .type = static_cast<uint8_t>(type),
                              .sriov = is_enabled(setting_of(function, "SRIOVState"))};
}

KOVA_status_t read_pending_profile(node* adapter, PendingProfile& pending)
{
    node* const configured = find_group(adapter, configured_profile_path);
    if (!get_first_instance(configured, "Port"))
        return KOVA_STATUS_FAILURE;

    size_t position = 0;
    for (node* port : instances(configured, "Port")) {
        if (position == pending.mc_types.size() || !get_first_instance(port, "Function"))
            return KOVA_STATUS_FAILURE;
        pending.last_mc_type = setting_of(port, "MCType");
        pending.mc_types[position++] = mc_type_named(pending.last_mc_type);
        for (node* function : instances(port, "Function")) {
            const std::optional<ConfiguredFunction> wanted = read_configured_function(function);
            if (!wanted)
                return KOVA_STATUS_FAILURE;
            if (!pending.functions.push_back(*wanted))
                return fail(out_of_memory);
        }
    }

    const std::optional<Value> id = read_property(configured, "ProfileId");
    if (!id)
        return KOVA_STATUS_FAILURE;
    pending.id = static_cast<uint8_t>(leading_number(*id));
    return KOVA_STATUS_SUCCESS;
}

// Both lists ascend. Once they are out of step, the census's descriptors stay.
void prefer_active_descriptors(std::span<VHI4_RESC_DESC_PCIE> functions, const ProfileConfig& active)
{
    auto cursor = functions.begin();
    for (const Descriptor descriptor : active) {
        if (descriptor.type() != descriptor_pcie || cursor == functions.end())
            continue;
        if (descriptor.pf_number() == cursor->pf_number)
            *cursor = descriptor.pcie;
        ++cursor;
    }
}

void configure(VHI4_RESC_DESC_PCIE& function, const PendingProfile& pending)
{
    const ConfiguredFunction* const wanted =
        std::ranges::find(pending.functions, uint32_t{function.pf_number}, &ConfiguredFunction::pf_number);
    if (wanted == pending.functions.end() || wanted->type == pf_type_unused) {
        mark_absent(function);
        function.sriov_state = false;
    } else {
        function.pf_state = pf_state_enabled;
        function.pf_type = wanted->type;
        function.sriov_state = wanted->sriov || pending.id == profile_id_sriov;
    }
    function.number_vfs = function.sriov_state ? most_vfs : 0;
}

// A save takes the pending settings with it, so they go before the firmware is told: a disk that cannot take the change
// then keeps the firmware from it too.
KOVA_status_t drop_pending_settings(node* adapter)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    RecordUpdate update(profile_file);
    if (!key || update.records().failed())
        return fail(setting_not_recorded);
    if (check_pending_edits(adapter, *key, update.records()) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (update.records().missing())
        return KOVA_STATUS_SUCCESS;
    for (const RecordLine& record : update.records().all())
        if (!record.matches(*key))
            update.write(record);
    if (update.commit() != KOVA_STATUS_SUCCESS)
        return fail(setting_not_recorded);
    forget_pending_edits(adapter);
    return KOVA_STATUS_SUCCESS;
}

// The records' lock is held from the first reading of the pending settings until they are dropped, so that what is sent
// is what the file held at its dropping, and no other process writes them anew in between.
KOVA_status_t send_profile(node* adapter, const Address& to, PendingProfile& pending)
{
    const RecordLock held(profile_file);
    if (!held.locked())
        return KOVA_STATUS_FAILURE;
    const std::optional<Array<VHI4_RESC_DESC_PCIE>> census = read_function_census(adapter);
    if (!census)
        return KOVA_STATUS_FAILURE;
    const ProfileConfig active = read_profile_config(to, profile_config_active);
    if (!active)
        return KOVA_STATUS_FAILURE;
    if (read_pending_profile(adapter, pending) != KOVA_STATUS_SUCCESS) {
        renew_lost_pending_settings(adapter);
        return KOVA_STATUS_FAILURE;
    }

    const std::span functions(census->data(), census->size());
    prefer_active_descriptors(functions, active);
    for (VHI4_RESC_DESC_PCIE& function : functions)
        configure(function, pending);

    ProfileWrite write = ProfileWrite::whole_profile(pending.id, functions, pending.mc_types);
    if (!write || drop_pending_settings(adapter) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    if (const KOVA_status_t status = write.send(to); status != KOVA_STATUS_SUCCESS) {
        LOG_AS("do_SaveProfile", log_error, "ioctl_set_profile_config failed with status = %d", status);
        rebuild_configured_profile(adapter);
        return fail(cannot_save_profile);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t restore_port(node* port, const PendingProfile& saved)
{
    if (KOVA_reset_flow_control_properties(port, saved.last_mc_type) != KOVA_STATUS_SUCCESS)
        LOG_AS("do_SaveProfile", log_error, "Failed to restore the flow control of %s.", display_name(port).c_str());

    KeptChannels kept;
    const KOVA_status_t status = KOVA_save_mc_props(port, kept);
    if (status == KOVA_STATUS_CHANNEL_NOT_FOUND)
        return KOVA_STATUS_SUCCESS;
    if (status != KOVA_STATUS_SUCCESS || rebuild_channels(port) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    KOVA_reset_mc_props(port, kept, saved.mc_type_of(port));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t finish_save(node* adapter, const Address& to, const PendingProfile& saved)
{
    const std::optional<bool> reset_needed = is_reset_needed(to);
    if (!reset_needed)
        return KOVA_STATUS_FAILURE;
    if (*reset_needed)
        succeed_with(configuration_changed);

    // The firmware holds the save, and the records no longer hold the settings that it took. So when the new ones
    // cannot be written, the model still shows what was saved, and the save goes on.
    const Rebuilt rebuilt = rebuild_configured_profile(adapter);
    if (rebuilt == Rebuilt::unrecorded)
        LOG_AS("do_SaveProfile", log_error, "The saved settings have no record until the library starts again.");
    if (rebuilt == Rebuilt::unread || !get_first_instance(adapter, port_class))
        return KOVA_STATUS_FAILURE;
    for (node* port : instances(adapter, port_class))
        if (restore_port(port, saved) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}

// The addresses that the server gave to the channels must not outlive them.
KOVA_status_t release_channel_addresses(node* adapter)
{
    node* const configured = get_first_instance(find_group(adapter, configured_profile_path), "Port");
    node* const active = get_first_instance(find_group(adapter, active_profile_path), "Port");
    if (!configured || !active)
        return KOVA_STATUS_FAILURE;

    const auto is_off = [](node* port) { return equal_caseless(setting_of(port, "MCType"), "None"); };
    if (!is_off(configured) || is_off(active))
        return KOVA_STATUS_SUCCESS;
    return reset_virtual_addresses(adapter, FirstFunctions::skip);
}

} // namespace

KOVA_status_t do_SaveProfile(node* context, node*, Params)
{
    node* const adapter = adapter_of(context);
    if (!features_of(adapter).profiles)
        return fail(command_unsupported);
    const std::optional<Address> to = reference_address(adapter);
    PendingProfile pending;
    if (!to || send_profile(adapter, *to, pending) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t finished = finish_save(adapter, *to, pending);
    if (KOVA_DetermineIfCorvelSystem(adapter) != KOVA_STATUS_SUCCESS)
        return finished;
    const KOVA_status_t released = release_channel_addresses(adapter);
    return finished != KOVA_STATUS_SUCCESS ? finished : released;
}
