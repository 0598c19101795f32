#include "kova-backend/backend/common/restore.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/isns.h"
#include "kova-backend/backend/iscsi/persistent_logins.h"
#include "kova-backend/backend/iscsi/portals.h"
#include "kova-backend/backend/iscsi/sessions.h"
#include "kova-backend/backend/iscsi/setup_erase.h"
#include "kova-backend/backend/iscsi/target_records.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/iscsi_classes.h"
#include "kova-backend/ioctlinterface/controller.h"
#include "kova-backend/linux/driver_queries.h"

namespace {

// The `config_change_source` of an adapter that this library was the last to configure, and of one that nothing has
// configured since it was made blank.
constexpr uint32_t changed_by_kova = 3;
constexpr uint32_t changed_by_none = 0;

// Unless this library configured the adapter last, its recorded login options no longer hold. Once another tool has,
// neither do the recorded persistent logins that the firmware lacks; a blank adapter names no tool, and the host's
// records are all the configuration that it has. An unreadable signature proves neither: a login that the firmware
// lacks may have been lost there or removed by another tool, so none is registered again and no record goes. A new
// signature is written only when the initiator records are gone, so that the next start looks again. Tells whether the
// records are stale.
RecordedLogins check_signature(node* adapter, const Address& to)
{
    IOCTL_COMMON_GET_CONFIG_SIGNATURE_PARAMS signature{};
    if (ioctl_get_config_sign(to, signature) != KOVA_STATUS_SUCCESS) {
        LOG_ERROR("Failed to read the configuration signature of %s, so the logins that its firmware lacks are "
                  "neither registered again nor dropped.",
                  display_name(adapter).c_str());
        return RecordedLogins::unknown;
    }

    const uint32_t source = signature.response.config_change_source;
    if (source == changed_by_kova) {
        KOVA_set_config_signature(to);
        return RecordedLogins::current;
    }
    // Options that could not be read were not dropped, so the signature stays for the next start to look again.
    const std::optional<Records> options = Records::read(initiator_file);
    if (options &&
        (options->missing() || remove_records(initiator_file, {display_name(adapter)}) == KOVA_STATUS_SUCCESS))
        KOVA_set_config_signature(to);
    return source == changed_by_none ? RecordedLogins::current : RecordedLogins::stale;
}

void restore_logical_hba(const char* caller, node* logical_hba, RecordedLogins recorded)
{
    node* const function = logical_hba->parent;

    KOVA_set_ini_loginopts_prop(logical_hba);

    Text<LEGACY_VMHBA_NAME_SIZE> name;
    if (ioctl_get_vmhba_name(get_port_number(function), name.buffer()) == KOVA_STATUS_SUCCESS)
        set_cached(logical_hba, "IfName", name);

    if (setup_iscsi(logical_hba, true_text(true)) != KOVA_STATUS_SUCCESS)
        LOG_AS(caller, log_info, "updating lhba properties failed.");

    KOVA_set_target_loginopts_prop(logical_hba, recorded);
    KOVA_set_stp_loginopts_prop(logical_hba);

    if (node* const isns = find_group(function, "iSNS"))
        get_all_isns(function, {isns, find_command(isns, "ConfigureiSNSServer")});
}

bool names_a_portal(const RecordLine& record)
{
    const std::string_view port = record[target_field_port];
    return *record[target_field_name] && *record[target_field_address] && !port.empty() && port != "0";
}

// The target that a record names: null when the model has none, and no result when a target cannot be read.
std::optional<node*> recorded_target(const char* caller, node* logical_hba, const RecordLine& record)
{
    for (node* target : instances(logical_hba, "Target")) {
        const std::optional<Value> name = read_property(target, "TargetISCSIName");
        if (!name || !option_group_of(target, target_file))
            return std::nullopt;
        LOG_AS(caller, log_debug,
               "target_name = %s,target_loginopts_prop[3] = %s\ntarget_loginopts_prop[4] = %s,"
               "target_loginopts_prop[5] = %s",
               name->c_str(), record[target_field_name], record[target_field_address], record[target_field_port]);
        if (equal_caseless(*name, record[target_field_name]))
            return target;
    }
    return nullptr;
}

KOVA_status_t restore_target(const char* caller, node* logical_hba, const RecordLine& record)
{
    const char* const name = record[target_field_name];
    const char* const address = record[target_field_address];
    const char* const port = record[target_field_port];

    const std::optional<node*> known = recorded_target(caller, logical_hba, record);
    if (!known)
        return KOVA_STATUS_FAILURE;

    node* target = *known;
    if (!target) {
        const Slots slots{name, address, port};
        target = setup_target(logical_hba, name, {logical_hba, find_command(logical_hba, "AddTarget"), slots},
                              target_static);
        if (!target)
            return KOVA_STATUS_FAILURE;
    }

    if (!find_session(target, address, port) && !find_target_portal(target, address, port)) {
        setup_portal(target, address, port, no_group_tag);
        set_cached(target, "TargetType", *record[target_field_type] ? record[target_field_type] : "Static");
    }
    return load_login_options(target, target_file, record);
}

} // namespace

KOVA_status_t KOVA_set_config_signature(const Address& adapter)
{
    IOCTL_COMMON_SET_CONFIG_SIGNATURE_PARAMS signature{.request = {.config_change_source = changed_by_kova}};
    return ioctl_set_config_sign(adapter, signature);
}

KOVA_status_t KOVA_set_lhba_prop()
{
    if (!get_first_instance(&ROOT, adapter_class))
        return KOVA_STATUS_FAILURE;

    for (node* adapter : adapters()) {
        const std::optional<Address> address = adapter_address(adapter);
        if (!address || address->driver != Driver::iscsi)
            return KOVA_STATUS_FAILURE;
        const RecordedLogins recorded = check_signature(adapter, *address);

        for (node* function : instances(adapter, iscsi_function_class)) {
            node* const logical_hba = initialize_LogicalHBA(function);
            if (!logical_hba || !handle_of(function))
                return KOVA_STATUS_FAILURE;
            restore_logical_hba(__func__, logical_hba, recorded);
        }
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_set_ini_loginopts_prop(node* logical_hba)
{
    if (!option_group_of(logical_hba, initiator_file))
        return KOVA_STATUS_FAILURE;
    LOG_DEBUG("setting initiator file.");

    // Defaults written over options that could not be read would lose them.
    RecordLine defaults = instance_key(logical_hba);
    const std::optional<Records> records = Records::read(initiator_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    const std::optional<RecordLine> recorded = records->find(defaults);
    LOG_DEBUG("logopts_flag = %d", recorded.has_value());
    if (recorded) {
        KOVA_change_permissions_file(initiator_file.path);
        return load_login_options(logical_hba, initiator_file, *recorded);
    }

    for (const LoginOption& option : login_options)
        defaults.set(option.initiator_field, option.initial);
    if (append_record(initiator_file, defaults, instance_key_fields, Case::ignored) == KOVA_STATUS_SUCCESS)
        load_login_options(logical_hba, initiator_file, defaults);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t KOVA_set_target_loginopts_prop(node* logical_hba, RecordedLogins recorded)
{
    const std::optional<Records> records = Records::read(target_file);
    if (!records || records->missing())
        return KOVA_STATUS_FAILURE;
    saw_recorded_targets(*records, logical_hba);

    // Building a target runs handlers, so the file is locked only afterwards.
    const RecordLine key = instance_key(logical_hba);
    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    int to_drop = 0;
    for (const RecordLine& record : records->matching(key)) {
        LOG_DEBUG("target_loginopts_prop[3] = %s,target_loginopts_prop[4] = %s,target_loginopts_prop[5] = %s",
                  record[target_field_name], record[target_field_address], record[target_field_port]);
        if (!names_a_portal(record))
            ++to_drop;
        else if (status = restore_target(__func__, logical_hba, record); status != KOVA_STATUS_SUCCESS)
            break;
    }

    // The lines behind an early end stay, whatever they hold.
    const KOVA_status_t rewritten = rewrite_records(target_file, [&](const RecordLine& record) {
        return !record.matches(key) || names_a_portal(record) || to_drop-- <= 0;
    });
    if (status != KOVA_STATUS_SUCCESS)
        return status;
    restore_lost_registrations(logical_hba, recorded);
    return rewritten;
}

KOVA_status_t KOVA_set_stp_loginopts_prop(node* logical_hba)
{
    const std::optional<Records> records = Records::read(portal_file);
    if (!records || records->missing())
        return KOVA_STATUS_FAILURE;
    for (const RecordLine& record : records->matching(instance_key(logical_hba)))
        if (!build_send_target_portal(__func__, find_group(logical_hba, "Discovery"), record))
            return KOVA_STATUS_FAILURE;
    return KOVA_STATUS_SUCCESS;
}
