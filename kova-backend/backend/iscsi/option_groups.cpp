#include "kova-backend/backend/iscsi/option_groups.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/common/iscsi_records.h"
#include "kova-backend/backend/iscsi/portals.h"
#include "kova-backend/backend/iscsi/reauthentication.h"
#include "kova-backend/hm_data/handlers/iscsi_options.h"

namespace {

constexpr Reason level_needs_digest{KOVA_STATUS_CANNOT_SET_PREFFERED,
                                    "Cannot set the digest level to Preferred when the digest is default value."};
constexpr Reason digest_needed_by_level{KOVA_STATUS_CANNOT_SET_NONE,
                                        "Cannot set the digest to default when level is set to Preferred."};
// A value that a property cannot take while its sibling has a certain one.
struct Pairing {
    const char* property;
    const char* value;
    const char* sibling;
    const char* sibling_value;
    const Reason& refusal;
};

constexpr Pairing refused_pairings[] = {
    {"HeaderParam", "Preferred", "HeaderDigest", "None", level_needs_digest},
    {"DataParam", "Preferred", "DataDigest", "None", level_needs_digest},
    {"HeaderDigest", "None", "HeaderParam", "Preferred", digest_needed_by_level},
    {"DataDigest", "None", "DataParam", "Preferred", digest_needed_by_level},
};

KOVA_status_t check_pairing(node* property, std::string_view value)
{
    for (const Pairing& pairing : refused_pairings) {
        if (!has_name(property, pairing.property) || !equal_caseless(value, pairing.value))
            continue;
        const std::optional<Value> sibling = read_property(property->parent, pairing.sibling);
        if (!sibling)
            return KOVA_STATUS_FAILURE;
        if (equal_caseless(*sibling, pairing.sibling_value))
            return fail(pairing.refusal);
    }
    return KOVA_STATUS_SUCCESS;
}

// The record that a target's options are read from while a change of them is prepared.
struct StagedOptions {
    node* target = nullptr;
    const RecordLine* record = nullptr;
};

StagedOptions staged_options;

std::optional<RecordLine> target_key(node* target)
{
    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return std::nullopt;
    return instance_key(target).add(*name);
}

// A session record keeps the options with which its session was registered.
bool is_session_record(const RecordLine& record)
{
    return *record[target_field_isid] != '\0';
}

// Passes the records with this key to `change`, and writes them back with all their fields.
template <typename Change>
KOVA_status_t change_records(const IscsiRecordFile& file, const RecordLine& key, Change change)
{
    RecordUpdate update(file);
    if (!update.read() || update.records().missing() || update.records().has_empty_line())
        return KOVA_STATUS_FAILURE;
    for (RecordLine record : update.records().all()) {
        if (record.matches(key) && change(record) && record.size() < file.field_count)
            record.set(file.field_count - 1, "");
        update.write(record);
    }
    return update.commit();
}

void put_options(RecordLine& record, const IscsiRecordFile& file, OptionValues values)
{
    for (const NamedValue& value : values)
        record.set(file.field_of(*find_login_option(value.path)), value.text);
}

KOVA_status_t set_option_fields(const IscsiRecordFile& file, const RecordLine& key, OptionValues values)
{
    return change_records(file, key, [&](RecordLine& record) {
        put_options(record, file, values);
        return true;
    });
}

// Of several lines for one logical HBA the last holds.
KOVA_status_t KOVA_get_initiator_loginoptions(node* logical_hba)
{
    const std::optional<Records> records = Records::read(initiator_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    for (const RecordLine& record : records->matching(instance_key(logical_hba)))
        load_login_options(logical_hba, initiator_file, record);
    return !records->missing() && !records->has_empty_line() ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_set_initiator_loginoptions(node* logical_hba, OptionValues values)
{
    return set_option_fields(initiator_file, instance_key(logical_hba), values);
}

KOVA_status_t KOVA_get_stploginoptions(node* portal)
{
    const std::optional<RecordLine> key = send_target_portal_key(portal);
    if (!key)
        return KOVA_STATUS_FAILURE;
    const std::optional<Records> records = Records::read(portal_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    if (const std::optional<RecordLine> record = records->find(*key))
        return load_login_options(portal, portal_file, *record);
    return !records->missing() && !records->has_empty_line() ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_set_stploginoptions(node* portal, OptionValues values)
{
    const std::optional<RecordLine> key = send_target_portal_key(portal);
    return key ? set_option_fields(portal_file, *key, values) : KOVA_STATUS_FAILURE;
}

// A target is in the model before it is recorded, so it keeps its cached values while there is no file.
KOVA_status_t KOVA_get_target_loginoptions(node* target)
{
    if (staged_options.target && staged_options.target == target)
        return load_login_options(target, target_file, *staged_options.record);
    const std::optional<RecordLine> key = target_key(target);
    if (!key)
        return KOVA_STATUS_FAILURE;
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    for (const RecordLine& record : records->matching(*key))
        if (!is_session_record(record))
            return load_login_options(target, target_file, record);
    return KOVA_STATUS_SUCCESS;
}

// A target record as a change of its options leaves it.
void put_target_options(RecordLine& record, OptionValues values)
{
    put_options(record, target_file, values);
    record.set(target_field_persistent, true_text(true));
}

// The session records take the place of those of their logins, behind all other records. A record names one login by
// its session key and its initiator name: another initiator name's record of the portal and qualifier stays. A login's
// key alone among them takes its record away with nothing in its place.
KOVA_status_t set_target_options(node* target, OptionValues values, std::span<const RecordLine> session_records)
{
    const std::optional<RecordLine> key = target_key(target);
    if (!key)
        return KOVA_STATUS_FAILURE;
    const bool has_portal = get_first_instance(target, "TargetPortal");

    RecordUpdate update(target_file);
    if (!update.read() || update.records().missing() || update.records().has_empty_line())
        return KOVA_STATUS_FAILURE;
    for (RecordLine record : update.records().all()) {
        const auto replaced = [&](const RecordLine& session) { return record.matches(session.key(login_key_fields)); };
        if (std::ranges::any_of(session_records, replaced))
            continue;
        if (record.matches(*key) && has_portal && !is_session_record(record)) {
            put_target_options(record, values);
            if (record.size() < target_file.field_count)
                record.set(target_file.field_count - 1, "");
        }
        update.write(record);
    }
    for (const RecordLine& session : session_records)
        if (session.size() > login_key_fields)
            update.write(session);
    return update.commit();
}

KOVA_status_t KOVA_set_target_loginoptions(node* target, OptionValues values)
{
    return set_target_options(target, values, {});
}

// A class that has an option group, and the way to its record.
struct Owner {
    const IscsiRecordFile& file;
    KOVA_status_t (*load)(node* owner);
    KOVA_status_t (*store)(node* owner, OptionValues values);
};

constexpr Owner initiator_owner{initiator_file, KOVA_get_initiator_loginoptions, KOVA_set_initiator_loginoptions};
constexpr Owner portal_owner{portal_file, KOVA_get_stploginoptions, KOVA_set_stploginoptions};
constexpr Owner target_owner{target_file, KOVA_get_target_loginoptions, KOVA_set_target_loginoptions};

KOVA_status_t read_option(const Owner& kind, node* property, char* value)
{
    node* const options = find_ancestor(property, kind.file.option_group);
    if (!options || kind.load(options->parent) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;
    return publish_cached(property, value);
}

KOVA_status_t write_option(node* property, const char* value)
{
    node* const options = property->parent;
    if (check_record_field(value, FieldKind::text) != KOVA_STATUS_SUCCESS ||
        check_pairing(property, value) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    bool stored = false;
    const KOVA_status_t registered = change_login_options(options, {{property->node_name, value}}, stored);
    if (!stored)
        return KOVA_STATUS_FAILURE;
    set_cached(property, value);
    return registered;
}

KOVA_status_t handle_option(const Owner& kind, node* property, char* value, int operation)
{
    if (operation == op_get)
        return read_option(kind, property, value);
    return operation == op_set ? write_option(property, value) : KOVA_STATUS_SUCCESS;
}

} // namespace

KOVA_status_t store_login_options(node* option_group, OptionValues values)
{
    if (!std::ranges::all_of(values, find_login_option, &NamedValue::path))
        return KOVA_STATUS_FAILURE;
    for (const Owner* kind : {&initiator_owner, &portal_owner, &target_owner})
        if (has_name(option_group, kind->file.option_group))
            return or_fail(kind->store(option_group->parent, values), options_not_recorded);
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t change_login_options(node* option_group, OptionValues values, bool& stored)
{
    stored = false;
    if (!has_name(option_group, target_file.option_group)) {
        const KOVA_status_t status = store_login_options(option_group, values);
        stored = status == KOVA_STATUS_SUCCESS;
        return status;
    }
    if (!std::ranges::all_of(values, find_login_option, &NamedValue::path))
        return KOVA_STATUS_FAILURE;
    return KOVA_update_session_authentication(option_group->parent, values, stored);
}

KOVA_status_t target_record_with(node* target, OptionValues values, std::optional<RecordLine>& changed)
{
    changed.reset();
    const std::optional<RecordLine> key = target_key(target);
    if (!key)
        return KOVA_STATUS_FAILURE;
    if (!get_first_instance(target, "TargetPortal"))
        return KOVA_STATUS_SUCCESS;
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    for (RecordLine record : records->matching(*key)) {
        if (is_session_record(record))
            continue;
        put_target_options(record, values);
        changed = record;
        break;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t store_target_login_options(node* target, OptionValues values, std::span<const RecordLine> session_records)
{
    return or_fail(set_target_options(target, values, session_records), options_not_recorded);
}

StagedLoginOptions::StagedLoginOptions(node* target, const RecordLine& record)
    : previous_target_(staged_options.target), previous_record_(staged_options.record)
{
    staged_options = {target, &record};
}

StagedLoginOptions::~StagedLoginOptions()
{
    staged_options = {previous_target_, previous_record_};
}

KOVA_status_t handle_initiator_loginoptions(node* property, char* value, int operation)
{
    return handle_option(initiator_owner, property, value, operation);
}

KOVA_status_t handle_stploginoptions(node* property, char* value, int operation)
{
    return handle_option(portal_owner, property, value, operation);
}

KOVA_status_t handle_target_loginoptions(node* property, char* value, int operation)
{
    return handle_option(target_owner, property, value, operation);
}

KOVA_status_t handle_authentication_initiator_loginoptions(node* property, char* value, int)
{
    return read_option(initiator_owner, property, value);
}

KOVA_status_t handle_authentication_stploginoptions(node* property, char* value, int)
{
    return read_option(portal_owner, property, value);
}

KOVA_status_t handle_authentication_target_loginopts(node* property, char* value, int)
{
    return read_option(target_owner, property, value);
}
