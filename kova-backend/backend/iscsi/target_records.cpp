#include "kova-backend/backend/iscsi/target_records.h"

#include "host.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr size_t max_type_length = 34;

// The option group that a new portal of the target starts from; null when there is none to take.
node* inherited_options(const char* caller, node* logical_hba, bool discovered, const char* address,
                        node* send_target_portal)
{
    node* const initiator_options = option_group_of(logical_hba, initiator_file);
    if (!discovered)
        return initiator_options;
    if (send_target_portal)
        return has_name(send_target_portal, "SendTargetPortal") ? option_group_of(send_target_portal, portal_file)
                                                                : initiator_options;

    node* const discovery = find_group(logical_hba, "Discovery");
    if (!get_first_instance(discovery, "SendTargetPortal"))
        return nullptr;
    for (node* candidate : instances(discovery, "SendTargetPortal")) {
        const Value own_address = read_property(candidate, "IPAddress").value_or(Value{});
        LOG_AS(caller, log_debug, "IPAddress = %s", own_address.c_str());
        if (equal_caseless(own_address, address))
            return option_group_of(candidate, portal_file);
    }
    return initiator_options;
}

// Sets the fields of a record that say who logs in, and how the target became known.
KOVA_status_t gather_identity(node* target, RecordLine& record)
{
    const std::optional<Value> initiator = read_initiator_name(target);
    const std::optional<Value> type = initiator ? read_property(target, "TargetType") : std::nullopt;
    if (!type)
        return KOVA_STATUS_FAILURE;
    record.set(target_field_initiator, *initiator).set(target_field_type, *type);
    return KOVA_STATUS_SUCCESS;
}

// The fields up to the type, with the secrets left out.
RecordLine loggable(const RecordLine& record)
{
    RecordLine shown = record.key(target_field_type + 1);
    for (const char* secret : {"InitiatorSecret", "TargetSecret"})
        shown.set(find_login_option(secret)->target_field, "");
    return shown;
}

// The store logs a failure.
KOVA_status_t append_to_target_file(const RecordLine& record, size_t key_fields)
{
    const KOVA_status_t status = append_record(target_file, record, key_fields);
    if (status != KOVA_STATUS_SUCCESS)
        KOVA_change_permissions_file(target_file.path);
    return status;
}

void prune_portals(const Records& records, node* target, const char* name)
{
    for (node* portal : instances(target, "TargetPortal")) {
        const std::optional<Destination> own = portal_destination(portal);
        if (own && !records.find(target_portal_key(target, name, own->address.c_str(), own->port.c_str()), Case::exact))
            delete_node(portal);
    }
}

KOVA_status_t add_recorded_portal(const char* caller, node* target, const RecordLine& record)
{
    const char* const address = record[target_field_address];
    const char* const port = record[target_field_port];
    if (find_target_portal(target, address, port) || setup_portal(target, address, port, no_group_tag))
        return KOVA_STATUS_SUCCESS;
    LOG_AS(caller, log_error, "setup_portal Failed");
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t add_recorded_target(const char* caller, node* logical_hba, const RecordLine& record)
{
    const char* const name = record[target_field_name];
    const char* const address = record[target_field_address];
    const char* const port = record[target_field_port];
    const char* const type = record[target_field_type];

    const Slots slots{name, address, port};
    node* const target = setup_target(logical_hba, name, {logical_hba, find_command(logical_hba, "AddTarget"), slots},
                                      equal_caseless(type, "Static") ? target_static : target_discovered);
    if (!target) {
        LOG_AS(caller, log_error, "setup_target failed");
        return KOVA_STATUS_FAILURE;
    }
    if (add_recorded_portal(caller, target, record) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    // The levels of CHAP and the digests, which lie behind the type, are loaded when one of them is read.
    set_cached(target, "TargetType", type);
    for (const LoginOption& option : login_options)
        if (option.target_field < target_field_type)
            set_cached(option.property_in(option_group_of(target, target_file)), record[option.target_field]);

    if (*record[target_field_isid])
        run_command(target, "Login", {address, port, record[target_field_initiator], record[target_field_isid]});
    return KOVA_STATUS_SUCCESS;
}

// A persistent login's record, with the target's login options. None when a model value cannot be read.
std::optional<RecordLine> session_record(const char* caller, node* target, const char* address, const char* port,
                                         uint16_t qualifier, const char* persistent)
{
    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return std::nullopt;

    RecordLine record = session_key(target, name->c_str(), address, port, qualifier);
    if (gather_identity(target, record) != KOVA_STATUS_SUCCESS ||
        gather_login_options(option_group_of(target, target_file), target_file, record) != KOVA_STATUS_SUCCESS)
        return std::nullopt;

    LOG_AS(caller, log_debug, "%s", loggable(record).text().c_str());
    return record.set(target_field_persistent, persistent);
}

// A line with a NUL is none that the library wrote, and none that a reader can take.
bool is_sound(std::string_view line, const RecordFile& file)
{
    std::string_view key[instance_key_fields];
    return split_into(line, ',', key) == file.field_count && contains(key[field_adapter], adapter_class) &&
           contains(key[field_function], iscsi_function_class) && contains(key[field_logical_hba], logical_hba_class) &&
           line.find('\0') == std::string_view::npos;
}

// Passes each line to `use`, whole however long it is, and without its line feed.
template <typename Use>
void for_each_line(const Records& records, Use use)
{
    if (records.empty())
        return;
    std::string_view text = records.text();
    text.remove_suffix(text.ends_with('\n'));
    for (const std::string_view line : split(text, '\n'))
        use(line);
}

std::optional<std::string_view> first_unsound_line(const Records& records, const RecordFile& file)
{
    std::optional<std::string_view> unsound;
    for_each_line(records, [&](std::string_view line) {
        if (!unsound && !is_sound(line, file))
            unsound = line;
    });
    return unsound;
}

// What is taken out of a record file is kept beside it, as "savetgt.txt.damaged", else "savetgt.txt.damaged.1" and on.
constexpr int max_damaged_files = 1000;

Value damaged_file_name(const RecordFile& file, int number)
{
    return number == 0 ? formatted("%s.damaged", file.path) : formatted("%s.damaged.%d", file.path, number);
}

// The damaged text is added to what earlier starts kept, in the first of the names that is a regular file or free. A
// name may also hold what was set aside whole: a link, a FIFO without a reader or a folder.
File open_damaged_file(const RecordFile& file, Value& name)
{
    for (int number = 0; number < max_damaged_files; ++number) {
        name = damaged_file_name(file, number);
        File damaged = open_kept_file(name.c_str(), "a", mode_private_file);
        if (damaged && fchmod(damaged.descriptor(), mode_private_file) == 0)
            return damaged;
        if (damaged || (errno != ELOOP && errno != EINVAL && errno != ENXIO && errno != EISDIR))
            return {};
    }
    return {};
}

// The sound lines stay whole and in their order. Should the damaged ones not be kept, the file stays as it is.
void keep_sound_lines(RecordUpdate& update, const RecordFile& file)
{
    Value name;
    const File damaged = open_damaged_file(file, name);
    bool kept = static_cast<bool>(damaged);
    int damaged_lines = 0;
    int tokens = 0;
    for_each_line(update.records(), [&](std::string_view line) {
        if (is_sound(line, file)) {
            RecordLine record;
            record.parse(line);
            update.write(record);
            return;
        }
        if (damaged_lines++ == 0)
            tokens = static_cast<int>(std::ranges::count(line, ','));
        kept = kept && damaged.write(line) && damaged.write("\n");
    });
    if (damaged_lines == 0)
        return;

    if (!kept || !damaged.sync()) {
        LOG_AS("KOVA_check_for_corrupted_database", log_error,
               "tokens = %d, %s corrupted. Failed to keep its damaged lines in %s, so it stays as it is.", tokens,
               file.path, name.c_str());
        return;
    }
    if (update.commit() != KOVA_STATUS_SUCCESS) {
        LOG_AS(
            "KOVA_check_for_corrupted_database", log_error,
            "tokens = %d, %s corrupted. Failed to rewrite it, so it stays as it is; its damaged lines are in %s too.",
            tokens, file.path, name.c_str());
        return;
    }
    LOG_AS("KOVA_check_for_corrupted_database", log_error,
           "tokens = %d, %s corrupted. So keeping its sound lines, and moving the damaged ones (%d) to %s.", tokens,
           file.path, damaged_lines, name.c_str());
}

// Moves what lies in the file's place, a link or a FIFO itself, to the first free name. The name is claimed first, so
// that the move replaces nothing but the empty file that claims it.
void set_aside(const RecordFile& file)
{
    for (int number = 0; number < max_damaged_files; ++number) {
        const Value name = damaged_file_name(file, number);
        File claim = open_kept_file(name.c_str(), "wx", mode_private_file);
        if (!claim && errno == EEXIST)
            continue;
        if (!claim || !claim.close())
            break;

        // A folder cannot take the place of a file, only that of a free name.
        bool moved = host_rename(file.path, name.c_str()) == 0;
        if (!moved && (errno == ENOTDIR || errno == EISDIR) && host_unlink(name.c_str()) == 0)
            moved = host_rename(file.path, name.c_str()) == 0;
        if (!moved) {
            host_unlink(name.c_str());
            break;
        }

        // It may hold secrets.
        if (const File kept = open_kept_file(name.c_str(), "r"))
            static_cast<void>(fchmod(kept.descriptor(), mode_private_file));
        LOG_AS("KOVA_check_for_corrupted_database", log_error, "%s cannot be a record file. So moving it to %s.",
               file.path, name.c_str());
        return;
    }
    LOG_AS("KOVA_check_for_corrupted_database", log_error, "%s cannot be a record file, and failed to move it.",
           file.path);
}

bool needs_repair(const Records& records, const RecordFile& file)
{
    return records.unusable() || first_unsound_line(records, file);
}

} // namespace

RecordLine target_portal_key(node* n, const char* target_name, const char* address, const char* port)
{
    return instance_key(n).add(target_name).add(address).add(port);
}

RecordLine session_key(node* n, const char* target_name, const char* address, const char* port, uint16_t qualifier)
{
    return target_portal_key(n, target_name, address, port).add(decimal(qualifier));
}

bool KOVA_check_for_duplicate_tgt(const RecordFile& file, const RecordLine& key)
{
    const Records records(file);
    if (!records.opened())
        LOG_ERROR("Failed to open file.");
    if (!records.find(key, Case::exact))
        return false;
    LOG_DEBUG("Duplicate enrty found.");
    return true;
}

KOVA_status_t KOVA_remove_entry_from_file(const RecordFile& file, const RecordLine& key)
{
    LOG_DEBUG("path = %s", key.text().c_str());
    RecordUpdate update(file);
    const Records& records = update.records();
    if (!records)
        return KOVA_STATUS_FAILURE;

    LOG_DEBUG("no_of_lines is %d", static_cast<int>(std::ranges::count(records.text(), '\n')));
    if (records.has_empty_line())
        return KOVA_STATUS_FAILURE;
    for (const RecordLine& record : records.all()) {
        LOG_DEBUG("line length is %zu", record.text().size());
        if (!record.matches(key))
            update.write(record);
    }
    return update.commit();
}

KOVA_status_t remove_target_records(const RecordLine& key)
{
    const KOVA_status_t status = KOVA_remove_entry_from_file(target_file, key);
    return status == KOVA_STATUS_SUCCESS || Records(target_file).missing() ? KOVA_STATUS_SUCCESS : status;
}

KOVA_status_t KOVA_add_target_into_file(node* target, const char* target_name, const char* address, const char* port,
                                        node* send_target_portal, const char* persistent)
{
    RecordLine record = target_portal_key(target, target_name, address, port);
    if (KOVA_check_for_duplicate_tgt(target_file, record)) {
        LOG_INFO("found duplicate_target");
        return KOVA_STATUS_SUCCESS;
    }
    if (gather_identity(target, record) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const bool discovered = equal_caseless(record[target_field_type], "Discovered");
    node* const options = inherited_options(__func__, logical_hba_of(target), discovered, address, send_target_portal);
    if (gather_login_options(options, target_file, record) != KOVA_STATUS_SUCCESS)
        return KOVA_STATUS_FAILURE;

    const KOVA_status_t appended =
        append_to_target_file(record.set(target_field_persistent, persistent), target_portal_key_fields);
    const KOVA_status_t loaded = load_login_options(target, target_file, record);
    return appended != KOVA_STATUS_SUCCESS ? appended : loaded;
}

KOVA_status_t KOVA_update_tgt_entry(node* target, const char* address, const char* port, uint16_t qualifier,
                                    const char* persistent)
{
    const std::optional<RecordLine> record = session_record(__func__, target, address, port, qualifier, persistent);
    if (!record)
        return KOVA_STATUS_FAILURE;
    return append_to_target_file(*record, session_key_fields);
}

// It logs as the append that it stands in for.
std::optional<RecordLine> build_session_record(node* target, const char* address, const char* port, uint16_t qualifier,
                                               const char* persistent)
{
    return session_record("KOVA_update_tgt_entry", target, address, port, qualifier, persistent);
}

KOVA_status_t KOVA_sync_targets_with_file(node* logical_hba)
{
    if (!function_of(logical_hba))
        return KOVA_STATUS_FAILURE;
    const Records records(target_file);
    if (!records.opened()) {
        LOG_ERROR("There is no savetgt file to opend. So returning success.");
        return KOVA_STATUS_SUCCESS;
    }
    if (!records)
        return KOVA_STATUS_FAILURE;

    for (node* target : instances(logical_hba, "Target")) {
        const std::optional<Value> name = read_property(target, "TargetISCSIName");
        if (!name)
            return KOVA_STATUS_FAILURE;
        if (records.find(instance_key(logical_hba).add(*name), Case::exact))
            prune_portals(records, target, name->c_str());
        else
            delete_node(target);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t add_target_from_file(node* logical_hba)
{
    if (!function_of(logical_hba))
        return KOVA_STATUS_FAILURE;
    const Records records(target_file);
    if (!records)
        return records.opened() ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;

    for (const RecordLine& record : records.matching(instance_key(logical_hba))) {
        node* const target = find_target(logical_hba, record[target_field_name]);
        const KOVA_status_t status =
            target ? add_recorded_portal(__func__, target, record) : add_recorded_target(__func__, logical_hba, record);
        if (status != KOVA_STATUS_SUCCESS)
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t get_target_type(node* target)
{
    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return KOVA_STATUS_FAILURE;
    const Records records(target_file);
    if (!records)
        return records.opened() ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;

    if (const std::optional<RecordLine> record = records.find(instance_key(target).add(*name)))
        return set_cached(target, "TargetType", slice((*record)[target_field_type], 0, max_type_length));
    return records.has_empty_line() ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_target_type(node* property, char* value, int operation)
{
    if (operation != op_get)
        return KOVA_STATUS_SUCCESS;
    return publish_after(get_target_type(property->parent), property, value);
}

KOVA_status_t KOVA_check_for_corrupted_database()
{
    // In a folder that is a link nothing is kept, and nothing may be moved.
    if (!open_kept_folder(kova_config_folder))
        return KOVA_STATUS_SUCCESS;

    for (const RecordFile* file : {&target_file, &portal_file, &initiator_file}) {
        if (!needs_repair(Records(*file), *file))
            continue;

        // Judged again under the lock, since another process may have started at the same time.
        RecordUpdate update(*file);
        if (!update.locked() || !needs_repair(update.records(), *file))
            continue;
        if (update.records().unusable())
            set_aside(*file);
        else if (update.records())
            keep_sound_lines(update, *file);
    }
    return KOVA_STATUS_SUCCESS;
}
