// SendTargets discovery at one portal, and the refresh of a logical HBA's targets from every source.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/login.h"
#include "kova-backend/backend/iscsi/luns.h"
#include "kova-backend/backend/iscsi/portals.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/ioctlinterface/iscsi_discovery.h"
#include "kova-backend/ioctlinterface/iscsi_sessions.h"

namespace {

constexpr size_t answer_size = 64000;
constexpr uint32_t max_tidewell_answer_targets = 128;

constexpr Reason cannot_discover{KOVA_STATUS_CANNOT_DISCOVER_TARGET,
                                 "Unable to discover targets for the sendtargetportal."};

using AddressEntries = CountedList<MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY>;

// One discovery. The context of its origin is the portal.
struct Discovery {
    Origin origin;
    Address to;
    ChipType chip;
    Value text_key;
    uint32_t max_target_count = 0; // only Orvale has one
};

struct AnsweredTarget {
    Text<iscsi_name_size + 1> name;
    AddressEntries entries;
};

// There is none once the answer has run out, whatever its count says.
std::optional<AnsweredTarget> next_target(ByteReader& answer)
{
    const std::optional<uint32_t> count = answer.next<uint32_t>();
    const std::optional<ByteView> name = answer.take(iscsi_name_size);
    if (!count || !name)
        return std::nullopt;

    const AddressEntries entries = answer.next_list<MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY>(*count);
    if (entries.size() < *count)
        return std::nullopt;
    if (entries.empty())
        answer.next<MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY>();
    return AnsweredTarget{text_in(*name), entries};
}

// The name is the remote side's word, and goes into the record file and the log.
bool is_usable_name(std::string_view name)
{
    const KeepLastStatus unchanged;
    return name.size() < iscsi_name_size && check_record_field(name, FieldKind::iscsi_name) == KOVA_STATUS_SUCCESS;
}

// A target that discovery has just built, with the records of the portals it has so far.
void forget_target(node* target, const char* name)
{
    const KeepLastStatus reason;
    for (node* portal : instances(target, "TargetPortal"))
        if (const std::optional<Destination> own = portal_destination(portal))
            remove_target_records(target_portal_key(target, name, own->address.c_str(), own->port.c_str()));
    delete_node(target);
}

// Gives a target the answered portals that it lacks, and records them. A portal that cannot be recorded is not kept.
KOVA_status_t add_portals(const char* caller, node* target, bool is_new, const AnsweredTarget& answered,
                          node* send_target_portal)
{
    for (const MGMT_ISCSI_DISCOVERED_PORTAL_ENTRY entry : answered.entries) {
        const IpText address = ip_text(entry.portal.ip_address);
        if (address.empty() || address.view().starts_with("0.0.0.0"))
            break;

        const Value port = decimal(entry.portal.port_number);
        if (is_new)
            LOG_AS(caller, log_info, "ipaddress = %s", address.c_str());
        const bool known = !is_new && find_target_portal(target, address.c_str(), port.c_str());
        PendingInstance added(
            known ? nullptr : setup_portal(target, address.c_str(), port.c_str(), decimal(entry.pg_tag).c_str()));
        if (!known && !added)
            return KOVA_STATUS_FAILURE;

        // A known portal lacks its record, and with it the credentials, if it was listed when that could not be
        // written.
        const char* const name = known ? cached_value(target, "TargetISCSIName") : answered.name.c_str();
        if (KOVA_add_target_into_file(target, name, address.c_str(), port.c_str(), send_target_portal,
                                      true_text(true)) != KOVA_STATUS_SUCCESS)
            return fail(target_not_recorded);
        added.keep();
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t BuildTargetInfoList(ByteView parsed_data, const Discovery& discovery)
{
    node* const portal = discovery.origin.context;
    node* const logical_hba = logical_hba_of(portal);

    ByteReader answer(parsed_data);
    uint32_t count = answer.next<uint32_t>().value_or(0);
    LOG_INFO("targetcount returned from f/w = %d", count);
    if (is_tidewell(discovery.chip))
        count = std::min(count, max_tidewell_answer_targets);

    uint32_t used = 0;
    uint32_t failures = 0;
    for (; used < count; ++used) {
        const std::optional<AnsweredTarget> answered = next_target(answer);
        if (!answered)
            break;
        if (!is_usable_name(answered->name)) {
            ++failures;
            continue;
        }

        const char* const name = answered->name.c_str();
        LOG_PLAIN(log_info, "targetname returned from f/w = %s, num_addr_entries = %d\n:", name,
                  static_cast<int>(answered->entries.size()));
        if (answered->name.empty() || answered->entries.empty()) {
            LOG_INFO("TargetName or num_addr_entries are NULL.");
            continue;
        }

        node* const known = find_target(logical_hba, name);
        node* const target = known ? known : setup_target(logical_hba, name, discovery.origin, target_discovered);
        if (!target) {
            ++failures;
        } else if (add_portals(__func__, target, !known, *answered, portal) != KOVA_STATUS_SUCCESS) {
            if (!known)
                forget_target(target, name);
            return KOVA_STATUS_FAILURE;
        }
    }
    LOG_INFO("Only %d of %d targets added.", used - failures, used);
    return KOVA_STATUS_SUCCESS;
}

// An answer that does not hold all targets is still good for those that it holds.
bool is_answered(KOVA_status_t status)
{
    return status == KOVA_STATUS_SUCCESS || status == KOVA_STATUS_INSUFFICIENT_BUFFER;
}

KOVA_status_t fetch_remaining_targets(const char* caller, const Discovery& discovery, uint32_t fetched)
{
    Payload<ISCSI_RETRIEVE_PARSED_TARGET_INFO_PARAMS> rest(answer_size);
    if (!rest)
        return fail(out_of_memory);
    const uint32_t room = discovery.max_target_count - std::min(fetched, discovery.max_target_count);
    rest->request = {.target_index = static_cast<uint16_t>(fetched),
                     .num_of_targets = static_cast<uint16_t>(room),
                     .target_inf_flags = retrieve_parsed_data};

    if (const KOVA_status_t status = ioctl_sendtargets_info(discovery.to, rest); !is_answered(status))
        return with_reason(status, cannot_discover);
    LOG_AS(caller, log_debug, "additional target_count = %d", rest->response.parsed_data.target_count);
    return BuildTargetInfoList(rest.bytes(), discovery);
}

KOVA_status_t fetch_targets(const char* caller, const Discovery& discovery, uint32_t session_handle)
{
    Payload<ISCSI_SEND_TARGETS_PARAMS> answer(answer_size);
    if (!answer)
        return fail(out_of_memory);
    answer->request = {.session_handle = session_handle, .parse_data = 1};
    set_fixed_text(answer->request.textkey, discovery.text_key);

    const KOVA_status_t sent = ioctl_sendtargets(discovery.to, answer);
    if (!is_answered(sent))
        return with_reason(sent, cannot_discover);
    if (const KOVA_status_t status = BuildTargetInfoList(answer.bytes(), discovery))
        return status;
    if (sent == KOVA_STATUS_INSUFFICIENT_BUFFER && discovery.chip == chip_orvale)
        return fetch_remaining_targets(caller, discovery, answer->response.parsed_data.target_count);
    return KOVA_STATUS_SUCCESS;
}

std::optional<Value> text_key_for(const char* target_name)
{
    Text<iscsi_name_buffer_size> wanted = "All";
    if (*target_name && validateISCSIName(target_name, wanted.data()) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return formatted("SendTargets=%s", wanted.c_str());
}

// Only a portal that has a record is logged in to, because the record holds its options.
KOVA_status_t open_discovery_session(node* portal, LOGIN_TARGET_PARAMS& login)
{
    const std::optional<Value> name = read_initiator_name(portal);
    const std::optional<Value> alias = name ? read_initiator_alias(portal) : std::nullopt;
    const std::optional<RecordLine> key = send_target_portal_key(portal);
    if (!alias || !key || KOVA_sync_stp_with_file(*key) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    MGMT_LOGIN_REQUEST& request = login.request;
    set_fixed_text(request.tgt_iscsi_name, "iSCSI");
    request.ip_address = portal_address_record((*key)[portal_field_address]);
    request.tcp_port = static_cast<uint16_t>(leading_number((*key)[portal_field_port]));
    request.extended_timeout = no_extended_timeout;
    set_fixed_text(request.initiator_name, *name);
    set_fixed_text(request.initiator_alias, *alias);
    return KOVA_esx_login(find_group(portal, portal_file.option_group), login);
}

KOVA_status_t discover_targets(node* portal, node* command, ConstParams params)
{
    enum { slot_target_name };
    Discovery discovery{{portal, command, params}, iscsi_address(portal), get_tw_type(portal)};
    if (!command || discovery.chip == chip_undetermined)
        return KOVA_STATUS_FAILURE;

    const std::optional<Value> text_key = text_key_for(Arguments(command, params).text(slot_target_name));
    if (!text_key)
        return KOVA_STATUS_FAILURE;
    discovery.text_key = *text_key;

    if (discovery.chip == chip_orvale) {
        TW_FW_CFG config{};
        if (ioctl_get_fw_config(discovery.to, config) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        discovery.max_target_count = config.ulp[0].sq_count + config.ulp[1].sq_count;
        LOG_DEBUG(" max_target_count = %d", discovery.max_target_count);
    }

    LOGIN_TARGET_PARAMS login{};
    if (open_discovery_session(portal, login) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    LOGOUT_TARGET_PARAMS logout{.request = {.session_handle = login.response.session_handle}};
    // Without an open session no target was asked, so the portal's list is unknown rather than empty.
    if (!(login.response.session_status & session_status_open)) {
        ioctl_logout_target(discovery.to, logout);
        return fail(cannot_discover);
    }
    const KOVA_status_t status = fetch_targets(__func__, discovery, login.response.session_handle);
    return status | ioctl_logout_target(discovery.to, logout);
}

KOVA_status_t refresh_targets(node* logical_hba, node* discovery)
{
    if (add_target_from_file(logical_hba) != KOVA_STATUS_SUCCESS ||
        KOVA_sync_targets_with_file(logical_hba) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    if (const KOVA_status_t status = get_all_targets(logical_hba, true)) {
        LOG_ERROR("get_all_targets failed with status = %d", status);
        return KOVA_STATUS_FAILURE;
    }

    int portals = 0;
    int failures = 0;
    bool unrecorded = false;
    const Slots all_targets;
    for (node* portal : instances(discovery, send_target_portal_class)) {
        ++portals;
        if (discover_targets(portal, find_command(portal, "DiscoverTargets"), all_targets) != KOVA_STATUS_SUCCESS) {
            ++failures;
            unrecorded = unrecorded || kova_last_status_code == target_not_recorded.code;
        }
    }

    get_all_sessions(logical_hba);
    for (node* target : instances(logical_hba, "Target"))
        rescan_luns(target);

    // No firmware step failed then, and the client should hear what an add says.
    if (unrecorded)
        return fail(target_not_recorded);
    if (failures > 0)
        return fail(KOVA_STATUS_REFRESH_TARGET_FAILURE,
                    "%d out of %d SendTargetsPortals are failed to discover targets.", failures, portals);
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t do_DiscoverTargets(node* portal, node* command, Params params)
{
    if (check_iscsi_enabled(portal) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return discover_targets(portal, command, params);
}

KOVA_status_t do_RefreshAvailableTargets(node* discovery, node*, Params)
{
    if (check_iscsi_enabled(discovery) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return refresh_targets(logical_hba_of(discovery), discovery);
}
