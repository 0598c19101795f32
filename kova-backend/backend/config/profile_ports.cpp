// Builds the ports and functions of ActiveProfile and ConfiguredProfile from the firmware's descriptors.
#include "kova-backend/backend/config/chip_features.h"
#include "kova-backend/backend/config/next_choices.h"
#include "kova-backend/backend/config/profile_records.h"
#include "kova-backend/backend/config/profiles.h"
#include "kova-backend/backend/config/resource_descriptors.h"
#include "kova-backend/hm_data/adapter_classes.h"
#include "kova-backend/ioctlinterface/functions.h"

namespace {

constexpr Reason cannot_get_active_profile{
    KOVA_STATUS_GET_ACTIVE_PROFILE_FAILED,
    "Failed to get active profile. Please check kova2d.log file for more information."};

// RDMA has no entry because it is no protocol descriptor here: add_roce() gives it its name.
constexpr CodeName protocol_names[] = {{descriptor_nic, "NIC"}, {descriptor_iscsi, "iSCSI"}, {descriptor_fcoe, "FCoE"}};

// One of the two groups while it is being built.
struct ProfileBuild {
    node* group;
    ProfileConfigType config_type;
    uint16_t profile_id;
    uint32_t highest_function = 0; // 0 sets no limit

    // ConfiguredProfile only: where its records go, and what they start with.
    RecordUpdate* records = nullptr;
    RecordLine key;

    // False once a port's functions could not all be read.
    bool whole = true;

    bool is_active() const { return config_type == profile_config_active; }
    // Called once for the list of ports and once more for each port's functions, so every walk
    // starts from the first descriptor.
    ProfileConfig read() const { return KOVA_get_profile(group, config_type, static_cast<uint8_t>(profile_id)); }
};

// A state counts only when it can be changed and is 0 or 1; a state of 2, or one that is fixed,
// shows as not applicable.
const char* sriov_text(const VHI4_RESC_DESC_PCIE& pcie)
{
    return pcie.sriov_state_chg && pcie.sriov_state <= 1 ? enabled_text(pcie.sriov_state) : not_applicable;
}

// Turns the descriptors of a configuration into the functions of one port. A descriptor leans on those before it.
class PortFunctions {
public:
    // Keeps a reference to the build, so it must not outlive it.
    PortFunctions(const ProfileBuild& build, node* port, uint32_t link_number, const char* mc_type)
        : build_(build), port_(port), link_number_(link_number), mc_type_(mc_type)
    {
    }

    KOVA_status_t enumerate(uint32_t limit)
    {
        const ProfileConfig config = build_.read();
        if (!config)
            return KOVA_STATUS_FAILURE;
        for (const Descriptor descriptor : config) {
            // Functions are counted, not descriptors: with a limit of 2 the walk goes on over
            // other descriptors until two functions exist. A function number above the highest
            // ends the walk instead of being skipped.
            if (created_ >= limit || (build_.highest_function != 0 && descriptor.pf_number() > build_.highest_function))
                break;
            if (!take(descriptor))
                return KOVA_STATUS_FAILURE;
        }
        return KOVA_STATUS_SUCCESS;
    }

private:
    // Take PCIe, NIC on link 1, then RDMA, for the port with link 1. The first is only remembered,
    // the second makes a function with the remembered PCIe state, and the third, having no link of
    // its own, counts as link 1 and is joined to that NIC. False means that a node could not be
    // made; a skipped descriptor gives true.
    bool take(const Descriptor& descriptor)
    {
        // Must come before the link test: a PCIe descriptor precedes the protocol it describes,
        // when the latest link may still be that of another port.
        if (descriptor.type() == descriptor_pcie)
            latest_pcie_ = descriptor.pcie;
        if (descriptor.is_protocol())
            latest_link_ = descriptor.link_number();
        if (latest_link_ != link_number_ || descriptor.is_vf_template())
            return true;

        const Value number = function_number_text(descriptor.pf_number());
        if (descriptor.type() == descriptor_rdma)
            return add_roce(number);
        if (!descriptor.is_protocol())
            return true;

        const char* const protocol = name_for(protocol_names, descriptor.type());
        // Set by protocol descriptors of this port alone, so a function made for RDMA by itself
        // shows the initial zero address.
        latest_mac_ = descriptor.mac();
        if (!add_function(number, protocol))
            return false;
        add_record(number, protocol);
        return true;
    }

    bool add_function(const Value& number, const char* protocol)
    {
        node* const function = build_.is_active() ? initialize_ActiveProfile_Port_Function(port_)
                                                  : initialize_ConfiguredProfile_Port_Function(port_);
        if (!function)
            return false;
        // Counted only once the node exists. Joining RDMA to a NIC adds nothing, so such a pair
        // takes one place under the limit.
        created_++;
        set_cached(function, {{"Protocol", shown(protocol)}, {"FunctionNumber", number}, {"MACAddress", latest_mac_}});
        // An active function that is off is shown by the protocol "None" instead, and gets neither
        // of these.
        if (!build_.is_active())
            set_cached(function, {{"SRIOVState", sriov_text(latest_pcie_)}, {"State", enabled_text(enabled())}});
        return true;
    }

    // RDMA is a function of its own while the port has none; otherwise it is joined to the NIC
    // with the same number. If there is no such NIC, nothing changes. That includes an active NIC
    // that is off, as its protocol reads "None".
    bool add_roce(const Value& number)
    {
        if (created_ == 0)
            return add_function(number, "RoCE");

        for (node* function : instances(port_, "Function")) {
            if (equal_caseless(cached_value(function, "Protocol"), "NIC") &&
                equal_caseless(cached_value(function, "FunctionNumber"), number)) {
                set_cached(function, "Protocol", shown("NIC+RoCE"));
                add_record(number, "NIC+RoCE");
                break;
            }
        }
        return true;
    }

    void add_record(const Value& number, const char* protocol) const
    {
        // Null for the active profile, for a rebuild that keeps the pending settings, and when the
        // old records could not be read. The model is still built in these cases.
        if (!build_.records)
            return;
        RecordLine record = build_.key;
        // The fields are told apart by position, so their order must stay as the readers of the
        // file expect it.
        record.add(decimal(build_.profile_id)).add(mc_type_).add(number).add(protocol).add(sriov_text(latest_pcie_));
        build_.records->write(record);
    }

    bool enabled() const { return latest_pcie_.pf_state == pf_state_enabled; }

    // A configured function has a State to say that it is off.
    const char* shown(const char* protocol) const { return build_.is_active() && !enabled() ? "None" : protocol; }

    const ProfileBuild& build_;
    node* port_;
    uint32_t link_number_;
    const char* mc_type_;
    uint32_t created_ = 0;
    VHI4_RESC_DESC_PCIE latest_pcie_{};
    uint32_t latest_link_ = 0;
    MacText latest_mac_ = mac_text(MacAddress{});
};

// Gives the most functions that a port may show. Every port gets the limits of the adapter's last one.
std::optional<uint32_t> KOVA_update_max_pf_count(const ProfileBuild& build, node* port)
{
    // Read as the saved configuration with id 0 for both groups, not through build.read(), which
    // would give the descriptors of the group's own profile.
    const ProfileConfig census = KOVA_get_profile(port, profile_config_saved, 0, Census::on);
    if (!census)
        return std::nullopt;
    // No port descriptor gives a limit of 0, so the port stays without functions. That differs
    // from no result, which means that the read failed.
    const std::optional<Descriptor> last = census.last(descriptor_port);
    if (!last)
        return 0;

    const VHI4_RESC_DESC_PORT& limits = last->port;
    if (build.is_active())
        set_cached(port, {{"MaxStoragePFCount", decimal(limits.max_storage_pf_count)},
                          {"MaxNICPFCount", decimal(limits.max_nic_pf_count)},
                          {"MaxRoCEPFCount", decimal(limits.max_roce_pf_count)},
                          {"MaxiSCSIPFCount", decimal(limits.max_iscsi_pf_count)},
                          {"MaxFCoEPFCount", decimal(limits.max_fcoe_pf_count)}});
    return uint32_t{limits.max_pf_count};
}

KOVA_status_t KOVA_get_port_profile(ProfileBuild& build)
{
    const ProfileConfig config = build.read();
    if (!config)
        return KOVA_STATUS_FAILURE;

    for (const Descriptor descriptor : config) {
        if (descriptor.type() != descriptor_port)
            continue;
        node* const port = build.is_active() ? initialize_ActiveProfile_Port(build.group)
                                             : initialize_ConfiguredProfile_Port(build.group);
        if (!port)
            return KOVA_STATUS_FAILURE;
        // An unknown type gives an empty text: the property is then left unset, but the records
        // still get the empty field.
        const char* const mc_type = name_for(mc_type_names, descriptor.port.mc_type, "");
        if (*mc_type != '\0')
            set_cached(port, "MCType", mc_type);

        const std::optional<uint32_t> limit = KOVA_update_max_pf_count(build, port);
        // Without a limit the remaining ports are left out too. The result is still success,
        // because the ports so far are shown; `whole` tells build_ports() that some are missing.
        if (!limit) {
            build.whole = false;
            return KOVA_STATUS_SUCCESS;
        }
        // One port that fails does not stop the others, but it marks the whole build as
        // incomplete.
        if (PortFunctions(build, port, descriptor.port.link_number, mc_type).enumerate(*limit) != KOVA_STATUS_SUCCESS)
            build.whole = false;
    }
    return KOVA_STATUS_SUCCESS;
}

// No result for an adapter that has no profiles, or no such group.
std::optional<GET_ACTIVE_PROFILE_PARAMS> read_profile_ids(node* adapter, const node* group)
{
    const std::optional<Address> to = reference_address(adapter);
    if (!features_of(adapter).profiles || !to || !group)
        return std::nullopt;
    GET_ACTIVE_PROFILE_PARAMS ids{};
    if (or_fail(ioctl_get_active_profile(*to, ids), cannot_get_active_profile) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return ids;
}

Rebuilt build_ports(ProfileBuild& build)
{
    if (KOVA_get_port_profile(build) != KOVA_STATUS_SUCCESS)
        return Rebuilt::unread;
    return build.whole ? Rebuilt::whole : Rebuilt::partly;
}

// Replaces the adapter's records in one rewrite, so that a failed one leaves them all as they were.
Rebuilt renew_pending_settings(ProfileBuild& build, const RecordLine& key)
{
    RecordUpdate update(profile_file);
    // The other adapters' records are copied over first and this one's are left out; building the
    // ports then adds the new ones. If the file could not be read, nothing is copied and the
    // result is at best `unrecorded`.
    if (!update.records().failed()) {
        for (const RecordLine& record : update.records().all())
            if (!record.matches(key))
                update.write(record);
        build.records = &update;
        build.key = key;
    }
    const Rebuilt built = build_ports(build);
    // Returns without a commit, so an incomplete set of functions never replaces the file.
    if (built != Rebuilt::whole)
        return built;
    return build.records && update.commit() == KOVA_STATUS_SUCCESS ? Rebuilt::whole : Rebuilt::unrecorded;
}

} // namespace

KOVA_status_t KOVA_get_active_profiles(node* adapter)
{
    node* const group = find_group(adapter, active_profile_path);
    const auto ids = read_profile_ids(adapter, group);
    if (!ids)
        return KOVA_STATUS_FAILURE;

    ProfileBuild build{group, profile_config_active, ids->response.active_profile_id};
    set_cached_number(group, "ProfileId", build.profile_id);
    // A failed read is no error: the highest function stays 0 and no function is held back. The
    // limit applies to the active group alone.
    if (GET_ARI_SETTINGS_PARAMS ari{};
        ioctl_get_ari_settings(*reference_address(adapter), ari) == KOVA_STATUS_SUCCESS) {
        build.highest_function = ari.response.active_max_pf_id;
        remember_next_max_function_number(adapter, ari.response.next_max_pf_id);
    }
    return KOVA_get_port_profile(build);
}

KOVA_status_t KOVA_get_configured_profiles(node* adapter)
{
    // Ports that are shown in part, or whose records could not be written, still count as success
    // here.
    return rebuild_configured_profile(adapter) == Rebuilt::unread ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
}

Rebuilt rebuild_configured_profile(node* adapter, PendingSettings settings)
{
    node* const group = find_group(adapter, configured_profile_path);
    // The old ports go first, as the build adds new nodes and would otherwise show each port
    // twice.
    if (!group || purge_nodes_within(group, "Port") != KOVA_STATUS_SUCCESS)
        return Rebuilt::unread;
    const auto ids = read_profile_ids(adapter, group);
    if (!ids)
        return Rebuilt::unread;
    const uint16_t profile_id = ids->response.next_active_profile_id;
    set_cached_number(group, "ProfileId", profile_id);
    remember_next_profile(adapter, static_cast<uint8_t>(profile_id));

    ProfileBuild build{group, profile_config_saved, profile_id};
    // Leaves before the records and the pending edits are touched; choose() needs this after a
    // failed write.
    if (settings == PendingSettings::keep)
        return build_ports(build);

    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return Rebuilt::unread;
    // After `unrecorded` the old records are kept, which lets choose() send the earlier choice
    // again and have it match them.
    const Rebuilt renewed = renew_pending_settings(build, *key);
    forget_pending_edits(adapter);

    // The records of only some functions must not be kept: a save would turn the others off.
    if (renewed == Rebuilt::partly || renewed == Rebuilt::unread)
        KOVA_delete_cfg_prof_from_file(*key);
    return renewed;
}

bool renew_lost_pending_settings(node* adapter)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    const std::optional<Records> records = key ? Records::read(profile_file) : std::nullopt;
    // An unreadable file is not taken for a lost record, so nothing is rewritten then.
    if (!records || records->find(*key))
        return false;
    LOG_ERROR("The records hold no pending settings of %s; they are written anew.", key->text().c_str());
    // Called for the reason it leaves behind, so its result is dropped. True tells the caller that
    // the settings were missing, whether or not writing them anew worked.
    fail(rebuild_configured_profile(adapter) == Rebuilt::whole ? settings_lost : settings_missing);
    return true;
}
