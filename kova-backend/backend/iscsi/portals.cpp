#include "kova-backend/backend/iscsi/portals.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_discovery.h"
#include "kova-backend/hm_data/iscsi_classes.h"

namespace {

constexpr Reason duplicate_portal{
    KOVA_STATUS_DUPLICATE_STP,
    "There already exists a send target portal entry with the given IP address and port number. Please provide "
    "different ipaddress or port number to add another send target portal entry."};

constexpr Reason portal_not_recorded{
    KOVA_STATUS_ADD_PERSIST_FAILED,
    "Failed to add persistency of the send target portal. Please check kova2d.log file for more information."};
constexpr Reason record_not_removed{
    KOVA_STATUS_DEL_PERSIST_FAILED,
    "Failed to delete persistency of the send target portal. Please check kova2d.log file for more information."};

// Whether the portal of a record is in the model.
bool check_for_stp_in_KOVA(node* discovery, const RecordLine& record, Case letters = Case::ignored)
{
    for (node* portal : instances(discovery, send_target_portal_class)) {
        const std::optional<RecordLine> key = send_target_portal_key(portal);
        if (!key)
            break;
        if (record.matches(*key, letters))
            return true;
    }
    return false;
}

node* log_missing(const char* caller, const char* what)
{
    LOG_AS(caller, log_error, "Failed to get %s node.", what);
    return nullptr;
}

} // namespace

std::optional<RecordLine> send_target_portal_key(node* portal)
{
    const std::optional<Value> address = read_property(portal, "IPAddress");
    const std::optional<Value> port = read_property(portal, "PortNumber");
    if (!address || !port)
        return std::nullopt;
    return instance_key(portal).add(*address).add(*port);
}

node* build_send_target_portal(const char* caller, node* discovery, const RecordLine& record)
{
    node* const command = find_command(discovery, "AddSendTargetPortal");
    if (!command)
        return log_missing(caller, "AddSendTargetPortal");

    const Slots slots{record[portal_field_address], record[portal_field_port]};
    PendingInstance portal(initialize_SendTargetPortal(discovery, {discovery, command, slots}));
    if (!portal)
        return log_missing(caller, send_target_portal_class);
    if (load_login_options(portal, portal_file, record) != KOVA_STATUS_SUCCESS)
        return log_missing(caller,
                           find_group(portal, portal_file.option_group) ? "Authentication" : "SendTarget LoginOptions");

    set_cached(portal, {{"IPAddress", record[portal_field_address]},
                        {"PortNumber", decimal(leading_number(record[portal_field_port]))},
                        {"PortMacAddress", record[portal_field_mac]}});
    return portal.keep();
}

KOVA_status_t KOVA_sync_stp_with_file(const RecordLine& key)
{
    const std::optional<Records> records = Records::read(portal_file);
    if (!records || !records->find(key))
        return KOVA_STATUS_FAILURE;
    LOG_DEBUG("Found the record of %s.", key.text().c_str());
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_AddSendTargetPortal(node* discovery, node* command, Params params)
{
    enum { slot_address, slot_port };
    const Arguments arguments(command, params);

    const node* const mac = find_property(function_of(discovery), "Network/NICConfiguration/MACAddress");
    if (!mac || !arguments.fits_record(slot_address, FieldKind::address) ||
        !arguments.fits_record(slot_port, FieldKind::number))
        return KOVA_STATUS_FAILURE;
    const std::optional<int32_t> port = arguments.number(slot_port);
    if (!port)
        return KOVA_STATUS_FAILURE;

    validateIPv6Address(params[slot_address]);
    const char* const address = arguments.text(slot_address);
    if (is_tidewell(get_tw_type(discovery)) && is_ipv6_text(address))
        return fail(ipv6_not_supported);
    if (check_iscsi_enabled(discovery) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    RecordLine record = instance_key(discovery).add(address).add(decimal(*port));
    if (check_for_stp_in_KOVA(discovery, record, Case::exact))
        return fail(duplicate_portal);
    // Records that cannot be read may hold the portal, and could take no new one either.
    const std::optional<bool> recorded = KOVA_check_for_duplicate_tgt(portal_file, record);
    if (!recorded)
        return fail(portal_not_recorded);
    if (*recorded)
        return fail(duplicate_portal);

    // The portal starts with the initiator's options, and does not follow them afterwards.
    record.set(portal_field_mac, cached_value(mac));
    // They are read from the initiator's record, and one that cannot be read gives none to record.
    node* const initiator_options = option_group_of(logical_hba_of(discovery), initiator_file);
    if (gather_login_options(initiator_options, portal_file, record) != KOVA_STATUS_SUCCESS)
        return fail(portal_not_recorded);

    PendingInstance portal(build_send_target_portal(__func__, discovery, record));
    if (!portal)
        return KOVA_STATUS_FAILURE;
    if (append_record(portal_file, record, discovery_portal_key_fields) != KOVA_STATUS_SUCCESS)
        return fail(portal_not_recorded);
    portal.keep();
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t do_DeleteSendTargetPortal(node* discovery, node* command, Params params)
{
    enum { slot_instance };
    node* const portal =
        get_selected_group_node(discovery, send_target_portal_class, Arguments(command, params).text(slot_instance));
    if (!portal)
        return fail(invalid_instance_number);

    const std::optional<RecordLine> key = send_target_portal_key(portal);
    if (!key)
        return KOVA_STATUS_FAILURE;
    if (KOVA_remove_entry_from_file(portal_file, *key) != KOVA_STATUS_SUCCESS)
        return fail(record_not_removed);
    delete_node(portal);
    return KOVA_STATUS_SUCCESS;
}

// Other processes add and delete portals too, and the file is what they share.
KOVA_status_t group_Discovery(node* discovery)
{
    if (!discovery)
        return KOVA_STATUS_FAILURE;

    const std::optional<Records> records = Records::read(portal_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    for (node* portal : instances(discovery, send_target_portal_class)) {
        const std::optional<RecordLine> key = send_target_portal_key(portal);
        if (!key)
            return KOVA_STATUS_FAILURE;
        if (!records->find(*key))
            delete_node(portal);
    }
    for (const RecordLine& record : records->matching(instance_key(discovery)))
        if (!check_for_stp_in_KOVA(discovery, record) && !build_send_target_portal(__func__, discovery, record))
            break;
    return KOVA_STATUS_SUCCESS;
}
