// Brings the targets that the firmware knows, and their portals, into the model.
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/isns.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/ioctlinterface/iscsi_discovery.h"

namespace {

constexpr char log_name[] = "get_all_targets";
constexpr size_t target_list_size = 64000;

constexpr Reason cannot_get_target_ids{KOVA_STATUS_GET_TARGET_ID_FAILED,
                                       "Failed to get target IDs. Application internal error occurred. Please check "
                                       "kova2d.log file for more information."};
constexpr Reason cannot_get_target{
    KOVA_STATUS_GET_TARGET_FAILURE,
    "Failed to get a target. Application internal error occurred. Please check kova2d.log file for more information."};

using Report = Payload<REPORT_A_TARGET_PARAMS>;

// Tells the firmware under which name to ask an iSNS server. Without the flag of a server, the servers stay.
KOVA_status_t name_isns_entity(node* logical_hba, const Address& to, const DISCOVERY_PARAMS& current)
{
    DISCOVERY_PARAMS params{};
    params.isns_param.flags = current.isns_param.flags & isns_enabled;
    char* const name = params.isns_param.entity.initiator_iscsiname;
    const KOVA_status_t status = get_initiator_name(find_group(function_of(logical_hba), "iSNS"), name, to.domain);
    if (status != KOVA_STATUS_SUCCESS)
        return status;
    LOG_AS(log_name, log_debug, "initiator_iscsiname = %s, domain = %d", name, to.domain);
    return write_discovery_params(to, params);
}

// Without a report the last status has been set.
Report read_report(const Address& to, uint32_t target_id)
{
    const REPORT_A_TARGET_PARAMS request{.request = {target_id}};
    REPORT_A_TARGET_PARAMS probe = request;
    uint32_t size = 0;
    if (ioctl_get_a_target_size(to, probe, size) != KOVA_STATUS_SUCCESS || size == 0 || size > max_payload_size) {
        fail(insufficient_buffer);
        return {};
    }

    Report report(std::max<size_t>(size, sizeof request));
    if (!report) {
        fail(out_of_memory);
        return {};
    }
    *report = request;
    if (or_fail(ioctl_get_a_target(to, report), cannot_get_target) != KOVA_STATUS_SUCCESS)
        return {};
    return report;
}

// False when the portal is new and cannot be built.
bool add_portal(node* target, const char* name, const MGMT_PORTAL& portal, uint16_t group_tag)
{
    const IpText address = ip_text(portal.ip_address);
    const Value port = decimal(portal.port_number);
    if (find_target_portal(target, address.c_str(), port.c_str()))
        return true;
    if (!setup_portal(target, address.c_str(), port.c_str(), decimal(group_tag).c_str()))
        return false;

    Value persistent;
    KOVA_get_tgt_persistent_val(target, name, persistent);
    KOVA_add_target_into_file(target, name, address.c_str(), port.c_str(), nullptr, persistent.c_str());
    return true;
}

// Groups lie at the stride of a group with one portal, whatever number of portals each has.
bool add_portals(node* target, const char* name, const Report& report)
{
    const uint32_t group_count = report->response.target_info.pg_count;
    size_t offset = offsetof(MGMT_TARGET_INFO, pg_list);
    for (const MGMT_PORTAL_GROUP& group : CountedList<MGMT_PORTAL_GROUP>(report.bytes(), offset, group_count)) {
        LOG_PLAIN(log_debug, "portal count is %d and pg count  is %d\n", group.portal_count, group_count);
        const size_t portals = offset + offsetof(MGMT_PORTAL_GROUP, portal_list);
        for (const MGMT_PORTAL_ENTRY& entry :
             CountedList<MGMT_PORTAL_ENTRY>(report.bytes(), portals, group.portal_count))
            if (!add_portal(target, name, entry.portal, group.pg_tag))
                return false;
        offset += sizeof group;
    }
    return true;
}

void add_reported_target(node* logical_hba, node* add_target, const Report& report, TargetType type)
{
    const MGMT_TARGET_INFO& info = report->response.target_info;
    const MGMT_PORTAL& first_portal = info.pg_list[0].portal_list[0].portal;
    const Text<iscsi_name_size> name = fixed_text(info.target_name).view();
    const IpText address = ip_text(first_portal.ip_address);
    LOG_PLAIN(log_debug, "target name is %s\n", name.c_str());
    LOG_PLAIN(log_debug, "ipaddress is %s\n", address.c_str());
    if (name.empty() || address.empty())
        return;
    LOG_PLAIN(log_debug, "portnumber is %d and target_type is %d\n", first_portal.port_number, type);

    const Slots slots{name, address, decimal(first_portal.port_number)};
    node* target = setup_target(logical_hba, name.c_str(), {logical_hba, add_target, slots}, type);
    if (!target)
        target = find_target(logical_hba, name.c_str());
    if (!target) {
        LOG_PLAIN(log_error, "find target passed\n");
        return;
    }

    LOG_AS(log_name, log_debug, "target alias retrieved from f/w is %s", fixed_text(info.target_alias).c_str());
    if (!add_portals(target, name.c_str(), report))
        delete_node(target);
}

KOVA_status_t add_listed_targets(node* logical_hba, const Address& to,
                                 Payload<GET_ALL_DISCOVERED_TARGET_ID_PARAMS>& ids, TargetType type)
{
    if (ioctl_get_all_tgt_id(to, ids) != KOVA_STATUS_SUCCESS)
        return fail(cannot_get_target_ids);
    LOG_PLAIN(log_debug, "targetcount = %d\n", ids->response.target_count);

    node* const add_target = find_command(logical_hba, "AddTarget");
    if (!add_target)
        return KOVA_STATUS_FAILURE;
    const CountedList<MGMT_TARGET_ID_PORTAL_COUNT> entries(
        ids.bytes(), offsetof(GET_ALL_DISCOVERED_TARGET_ID_PARAMS, response.list), ids->response.target_count);
    for (const MGMT_TARGET_ID_PORTAL_COUNT& entry : entries) {
        const Report report = read_report(to, entry.target_id);
        if (!report)
            return KOVA_STATUS_FAILURE;
        add_reported_target(logical_hba, add_target, report, type);
    }
    return KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t get_all_targets(node* logical_hba, bool discover)
{
    const Address to = iscsi_address(logical_hba);

    // Only the write may find the server unreachable: parameters that cannot be read end the listing.
    DISCOVERY_PARAMS current{};
    if (const KOVA_status_t status = read_discovery_params(to, current); status != KOVA_STATUS_SUCCESS)
        return status;
    const KOVA_status_t named = name_isns_entity(logical_hba, to, current);
    if (named != KOVA_STATUS_SUCCESS && named != KOVA_STATUS_DEST_HOST_UNREACHABLE)
        return named;

    // From the listing to the last record that it writes, so that a target that another process deletes meanwhile
    // either is not listed or has its records removed after they are written.
    const RecordLock held(target_file);
    if (!held.locked())
        return KOVA_STATUS_FAILURE;

    Payload<GET_ALL_DISCOVERED_TARGET_ID_PARAMS> ids(target_list_size);
    if (!ids)
        return fail(out_of_memory);

    // A server that cannot be reached would only make the firmware's discovery time out.
    ids->request = {.perform_discovery = discover && named == KOVA_STATUS_SUCCESS, .target_flags = all_target_kinds};
    if (add_listed_targets(logical_hba, to, ids, discover ? target_discovered : target_static) != KOVA_STATUS_SUCCESS) {
        LOG_PLAIN(log_error, "%s failure\n", __func__);
        return KOVA_STATUS_FAILURE;
    }
    LOG_PLAIN(log_info, "%s success\n", __func__);
    return KOVA_STATUS_SUCCESS;
}

std::optional<bool> firmware_lists_target(node* logical_hba, const char* name)
{
    const Address to = iscsi_address(logical_hba);
    Payload<GET_ALL_DISCOVERED_TARGET_ID_PARAMS> ids(target_list_size);
    if (!ids) {
        fail(out_of_memory);
        return std::nullopt;
    }
    ids->request = {.perform_discovery = 0, .target_flags = all_target_kinds};
    if (ioctl_get_all_tgt_id(to, ids) != KOVA_STATUS_SUCCESS) {
        fail(cannot_get_target_ids);
        return std::nullopt;
    }
    const CountedList<MGMT_TARGET_ID_PORTAL_COUNT> entries(
        ids.bytes(), offsetof(GET_ALL_DISCOVERED_TARGET_ID_PARAMS, response.list), ids->response.target_count);
    for (const MGMT_TARGET_ID_PORTAL_COUNT& entry : entries) {
        const Report report = read_report(to, entry.target_id);
        if (!report)
            return std::nullopt;
        if (equal_caseless(fixed_text(report->response.target_info.target_name).view(), name))
            return true;
    }
    return false;
}
