#include "kova-backend/backend/iscsi/target_records.h"

#include "host.h"
#include "kova-backend/backend/common/handler.h"
#include "kova-backend/backend/iscsi/boot_session.h"
#include "kova-backend/backend/iscsi/initiator_name.h"
#include "kova-backend/backend/iscsi/login_record.h"
#include "kova-backend/backend/iscsi/targets.h"
#include "kova-backend/hm_data/handlers/iscsi_targets.h"
#include "wire/iscsi_login.h"
#include "wire/iscsi_regions.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <limits>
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

// A persistent login's record, with the target's login options, under the login's own initiator name. None when a
// model value cannot be read.
std::optional<RecordLine> session_record(const char* caller, node* target, const LoginKey& key)
{
    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return std::nullopt;

    RecordLine record = session_key(target, name->c_str(), key.address, key.port, key.qualifier);
    if (gather_identity(target, record) != KOVA_STATUS_SUCCESS ||
        gather_login_options(option_group_of(target, target_file), target_file, record) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    record.set(target_field_initiator, key.initiator_name);

    LOG_AS(caller, log_debug, "%s", loggable(record).text().c_str());
    return record.set(target_field_persistent, true_text(true));
}

// The longest text of each field: what it goes into in the firmware's login request, or a model value where it goes
// into none. A longer one is no record that the library wrote, and no reader could take it whole.
constexpr size_t longest_value = KOVA_VALUE_SIZE - 1;
constexpr size_t longest_iscsi_name = sizeof MGMT_LOGIN_REQUEST::tgt_iscsi_name - 1;
constexpr size_t longest_address = sizeof IP_ADDRESS_FORMAT::IPAddress / 2 * 5 - 1; // eight groups of four digits
constexpr size_t longest_number = std::numeric_limits<uint16_t>::digits10 + 1;      // a port or a qualifier
constexpr size_t longest_mac = sizeof MAC_ADDRESS_FORMAT::MACAddress * 3 - 1;
constexpr size_t longest_chap_name = std::min(sizeof MGMT_CHAP_FORMAT::intr_chap_name, longest_value);
constexpr size_t longest_secret = 2 + 2 * sizeof MGMT_CHAP_FORMAT::intr_secret; // "0x" and two digits a byte
static_assert(sizeof MGMT_LOGIN_REQUEST::initiator_name - 1 == longest_iscsi_name);

// What a field of a record file may hold: at most `longest` characters and, for a number, only its digits up to
// `most`. A number may be left empty.
struct FieldRule {
    size_t longest = longest_value;
    std::optional<uint32_t> most;
};

constexpr FieldRule number_rule{longest_number};

FieldRule login_option_rule(const IscsiRecordFile& file, size_t field)
{
    for (const LoginOption& option : login_options) {
        if (file.field_of(option) != field)
            continue;
        if (std::string_view(option.name).ends_with("CHAPName"))
            return {longest_chap_name};
        if (std::string_view(option.name).ends_with("Secret"))
            return {longest_secret};
    }
    return {};
}

FieldRule target_field_rule(size_t field)
{
    switch (field) {
    case target_field_name:
    case target_field_initiator:
        return {longest_iscsi_name};
    case target_field_address:
        return {longest_address};
    case target_field_port:
    case target_field_isid:
        return number_rule;
    default:
        return login_option_rule(target_file, field);
    }
}

FieldRule portal_field_rule(size_t field)
{
    switch (field) {
    case portal_field_address:
        return {longest_address};
    case portal_field_port:
        return number_rule;
    case portal_field_mac:
        return {longest_mac};
    default:
        return login_option_rule(portal_file, field);
    }
}

FieldRule initiator_field_rule(size_t field)
{
    return login_option_rule(initiator_file, field);
}

// A note names a session record by its key, and where its boot target stood: a priority of the flash, and a number
// that the flash keeps in a byte. A start would apply any other as it stands.
FieldRule boot_note_field_rule(size_t field)
{
    if (field == boot_note_field_priority)
        return {1, static_cast<uint32_t>(BootPriority::secondary)};
    if (field == boot_note_field_number)
        return {std::numeric_limits<uint8_t>::digits10 + 1, std::numeric_limits<uint8_t>::max()};
    if (field == boot_note_field_initiator)
        return target_field_rule(target_field_initiator);
    return target_field_rule(field);
}

// The files that the library keeps records in, each with the rule of its fields. The check at start-up judges every one
// of them. `under_target_lock`: its changes are made under the target records' lock, as the note's are.
struct CheckedFile {
    const RecordFile& file;
    FieldRule (*rule)(size_t field);
    bool under_target_lock = false;
    size_t earlier_field_count = 0; // of the lines that an earlier version wrote, which are sound too
};

constexpr CheckedFile checked_files[] = {
    {target_file, target_field_rule},
    {portal_file, portal_field_rule},
    {initiator_file, initiator_field_rule},
    {boot_release_file, boot_note_field_rule, true, boot_note_field_initiator},
};

constexpr size_t most_fields = [] {
    size_t most = 0;
    for (const CheckedFile& checked : checked_files)
        most = std::max(most, checked.file.field_count);
    return most;
}();
constexpr size_t fewest_fields = [] {
    size_t fewest = most_fields;
    for (const CheckedFile& checked : checked_files)
        fewest = std::min(fewest, checked.file.field_count);
    return fewest;
}();

class FieldRules {
public:
    explicit FieldRules(const CheckedFile& checked)
    {
        for (size_t field = 0; field < checked.file.field_count; ++field)
            rules_[field] = checked.rule(field);
    }

    bool allows(size_t field, std::string_view text) const
    {
        const FieldRule& rule = rules_[field];
        if (text.size() > rule.longest)
            return false;
        if (!rule.most || text.empty())
            return true;
        uint32_t number = 0;
        for (const char digit : text) {
            if (digit < '0' || digit > '9')
                return false;
            number = number * 10 + static_cast<uint32_t>(digit - '0');
        }
        return number <= *rule.most;
    }

private:
    std::array<FieldRule, most_fields> rules_{};
};

// A line with a NUL, or longer than a record holds, is none that the library wrote, and none that a reader can take.
bool is_sound(std::string_view line, const CheckedFile& checked, const FieldRules& rules)
{
    static constexpr std::string_view key_classes[instance_key_fields] = {adapter_class, iscsi_function_class,
                                                                          logical_hba_class};
    if (line.size() > RecordLine::max_length || line.find('\0') != std::string_view::npos)
        return false;
    size_t field = 0;
    for (const std::string_view text : split(line, ',')) {
        if (field == checked.file.field_count || !rules.allows(field, text) ||
            (field < instance_key_fields && !contains(text, key_classes[field])))
            return false;
        ++field;
    }
    return field == checked.file.field_count || (checked.earlier_field_count && field == checked.earlier_field_count);
}

// Passes each line to `use`, whole however long it is, and without its line end.
template <typename Use>
void for_each_line(const Records& records, Use use)
{
    for (std::string_view text = records.text(); !text.empty();)
        use(take_line(text));
}

// The sound lines met so far, to tell a repeat of one. Without the memory for them no line counts as a repeat, so that
// none is lost.
class SeenLines {
public:
    SeenLines(std::string_view text, size_t lines)
        : text_(text), slots_(std::bit_ceil(2 * lines + 1) * sizeof(size_t)), mask_(slots_.size() / sizeof(size_t) - 1)
    {
    }

    // Whether the line, which lies in the text, was met before. It is remembered otherwise.
    bool repeated(std::string_view line)
    {
        if (!slots_)
            return false;
        size_t* const slots = reinterpret_cast<size_t*>(slots_.data());
        for (size_t slot = hash(line) & mask_;; slot = (slot + 1) & mask_) {
            if (slots[slot] == 0) {
                slots[slot] = static_cast<size_t>(line.data() - text_.data()) + 1;
                return false;
            }
            std::string_view seen = slice(text_, slots[slot] - 1);
            if (take_line(seen) == line)
                return true;
        }
    }

private:
    static size_t hash(std::string_view line)
    {
        uint32_t hash = 2166136261U;
        for (const char c : line)
            hash = (hash ^ static_cast<uint8_t>(c)) * 16777619U;
        return hash;
    }

    std::string_view text_;
    Buffer slots_; // where each line starts, plus one; 0 is free
    size_t mask_;
};

// Passes each line to `use` with whether it is sound. A repeat of a sound line is not: the first stays, and the
// repeats are set aside with the damaged lines.
template <typename Use>
void for_each_judged_line(const Records& records, const CheckedFile& checked, Use use)
{
    // There are no more sound lines than lines, nor than the shortest record fits into the text.
    constexpr size_t shortest_record =
        sizeof adapter_class + sizeof iscsi_function_class + sizeof logical_hba_class - 3 + fewest_fields - 1;
    const std::string_view text = records.text();
    const size_t lines = static_cast<size_t>(std::ranges::count(text, '\n')) + 1;
    SeenLines seen(text, std::min(lines, text.size() / shortest_record + 1));

    const FieldRules rules(checked);
    for_each_line(records,
                  [&](std::string_view line) { use(line, is_sound(line, checked, rules) && !seen.repeated(line)); });
}

bool has_unsound_line(const Records& records, const CheckedFile& checked)
{
    bool unsound = false;
    for_each_judged_line(records, checked, [&](std::string_view, bool sound) { unsound = unsound || !sound; });
    return unsound;
}

// The damaged text is added to what earlier starts kept, in the first of the names that is a regular file or free. A
// name may also hold what was set aside whole: a link, a FIFO without a reader, a folder or a file with another name.
File open_damaged_file(const RecordFile& file, Value& name)
{
    for (int number = 0; number < max_damaged_files; ++number) {
        name = damaged_file_name(file.path, number);
        File damaged = open_kept_file(name.c_str(), "a", mode_private_file);
        if (damaged && fchmod(damaged.descriptor(), mode_private_file) == 0)
            return damaged;
        if (damaged || !is_misplaced(errno))
            return {};
    }
    return {};
}

// Adds the lines longer than any record, which the records leave out, to the damaged ones. They are read again from the
// file, a piece at a time, since one may be larger than the memory at hand.
bool keep_long_lines(const RecordFile& file, const File& damaged)
{
    const File source = open_kept_file(file.path, "r");
    const std::optional<uint64_t> size = source ? source.size() : std::nullopt;
    if (!size)
        return false;
    LineReader lines(source, *size);
    bool kept = true;
    while (kept && lines.next()) {
        if (!lines.too_long())
            continue;
        kept = damaged.write(lines.line());
        for (std::string_view piece; kept && lines.rest(piece);)
            kept = piece.empty() || damaged.write(piece);
        kept = kept && damaged.write("\n");
    }
    return kept && !lines.failed();
}

// The sound lines stay whole and in their order. Should the damaged ones not be kept, the file stays as it is.
void keep_sound_lines(RecordUpdate& update, const CheckedFile& checked)
{
    const RecordFile& file = checked.file;
    Value name;
    const File damaged = open_damaged_file(file, name);
    bool kept = static_cast<bool>(damaged);
    int damaged_lines = 0;
    int tokens = 0;
    for_each_judged_line(update.records(), checked, [&](std::string_view line, bool sound) {
        if (sound) {
            RecordLine record;
            record.parse(line);
            update.write(record);
            return;
        }
        if (damaged_lines++ == 0)
            tokens = static_cast<int>(std::ranges::count(line, ','));
        kept = kept && damaged.write(line) && damaged.write("\n");
    });
    if (const size_t long_lines = update.records().long_lines(); long_lines > 0) {
        damaged_lines += static_cast<int>(long_lines);
        kept = kept && keep_long_lines(file, damaged);
    }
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

bool needs_repair(const Records& records, const CheckedFile& checked)
{
    return records.unusable() || records.long_lines() > 0 || has_unsound_line(records, checked);
}

// What this process last saw of the records of a target, by the target's key: a line of it, at its start, a refresh
// or a write of its own, unless it removed the last line itself since. A target that it never saw recorded has none.
struct SeenTarget {
    Text<RecordLine::max_length + 1> key;
    bool removed_here;
};

Array<SeenTarget> seen_targets;

RecordLine target_key_of(const RecordLine& record)
{
    return record.key(target_field_name + 1);
}

SeenTarget* seen_target(const RecordLine& target_key)
{
    const auto key = target_key.text();
    for (SeenTarget& seen : seen_targets)
        if (equal_caseless(seen.key, key))
            return &seen;
    return nullptr;
}

// Without the memory for it, the target counts as one never seen recorded, which the firmware's list then judges.
void remember_target(const RecordLine& target_key, bool removed_here)
{
    if (SeenTarget* const seen = seen_target(target_key)) {
        seen->removed_here = removed_here;
        return;
    }
    if (!seen_targets.push_back({target_key.text().c_str(), removed_here}))
        LOG_AS("TargetChange", log_error, "Failed to remember a target of the records.");
}

// Whether the records that were read whole lack a target that this process saw recorded and did not remove itself:
// then another process deleted it.
bool deleted_elsewhere(const RecordLine& target_key, const Records& records)
{
    if (records.find(target_key))
        return false;
    const SeenTarget* const seen = seen_target(target_key);
    return seen && !seen->removed_here;
}

// Whether a change of the target may go on, by what the records that were read whole show of it.
KOVA_status_t judge_unrecorded(node* target, const char* name, const RecordLine& target_key, const Records& records)
{
    if (records.find(target_key)) {
        remember_target(target_key, false);
        return KOVA_STATUS_SUCCESS;
    }
    if (deleted_elsewhere(target_key, records)) {
        LOG_AS("TargetChange", log_error, "%s has no record: another process deleted it.", name);
        return fail(target_not_found);
    }
    if (seen_target(target_key))
        return KOVA_STATUS_SUCCESS;

    // Another tool may have made it, and the firmware then lists it.
    const std::optional<bool> listed = firmware_lists_target(logical_hba_of(target), name);
    if (!listed) {
        LOG_AS("TargetChange", log_error, "%s has no record, and the firmware's list of targets cannot be read.", name);
        return KOVA_STATUS_FAILURE;
    }
    if (*listed)
        return KOVA_STATUS_SUCCESS;
    LOG_AS("TargetChange", log_error, "%s has no record, and the firmware does not list it.", name);
    return fail(target_not_found);
}

} // namespace

void saw_recorded_targets(const Records& records, node* logical_hba)
{
    for (const RecordLine& record : records.matching(instance_key(logical_hba)))
        remember_target(target_key_of(record), false);
}

void forget_recorded_targets()
{
    seen_targets = {};
}

RecordLine target_portal_key(node* n, const char* target_name, const char* address, const char* port)
{
    return instance_key(n).add(target_name).add(address).add(port);
}

RecordLine session_key(node* n, const char* target_name, const char* address, const char* port, uint16_t qualifier)
{
    return target_portal_key(n, target_name, address, port).add(decimal(qualifier));
}

std::optional<bool> KOVA_check_for_duplicate_tgt(const RecordFile& file, const RecordLine& key)
{
    const std::optional<Records> records = Records::read(file);
    if (!records) {
        LOG_ERROR("Failed to open file.");
        return std::nullopt;
    }
    if (!records->find(key, Case::exact))
        return false;
    LOG_DEBUG("Duplicate enrty found.");
    return true;
}

KOVA_status_t KOVA_remove_entry_from_file(const RecordFile& file, const RecordLine& key)
{
    LOG_DEBUG("path = %s", key.text().c_str());
    RecordUpdate update(file);
    const Records& records = update.records();
    if (!update.read() || records.missing())
        return KOVA_STATUS_FAILURE;

    LOG_DEBUG("no_of_lines is %d", static_cast<int>(std::ranges::count(records.text(), '\n')));
    if (records.has_empty_line())
        return KOVA_STATUS_FAILURE;
    const bool names_target = &file == &target_file && key.size() > target_field_name;
    const RecordLine target_key = target_key_of(key);
    bool target_left = false;
    for (const RecordLine& record : records.all()) {
        LOG_DEBUG("line length is %zu", record.text().size());
        if (record.matches(key))
            continue;
        update.write(record);
        target_left = target_left || record.matches(target_key);
    }
    const KOVA_status_t status = update.commit();
    if (status != KOVA_STATUS_SUCCESS || &file != &target_file)
        return status;
    // A target whose last line this process removed is no deleted one to its later changes.
    if (names_target && !target_left)
        remember_target(target_key, true);
    // A boot session whose record goes is no longer one that a start could give its mark back to. A key of one login
    // of a portal and qualifier takes that login's line alone.
    if (key.size() > target_field_initiator)
        drop_boot_release_notes(key.key(session_key_fields), noted_initiator(key, key[target_field_initiator]));
    else
        drop_boot_release_notes(key);
    return status;
}

TargetChange::TargetChange(node* target) : lock_(target_file)
{
    if (!lock_.locked())
        return;
    const char* const name = cached_value(target, "TargetISCSIName");
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return;
    status_ = records->missing() ? KOVA_STATUS_SUCCESS
                                 : judge_unrecorded(target, name, instance_key(target).add(name), *records);
}

KOVA_status_t TargetChange::refuse(const Reason& otherwise) const
{
    return lock_.held_elsewhere() ? KOVA_STATUS_FAILURE : fail(otherwise);
}

KOVA_status_t remove_target_records(const RecordLine& key)
{
    const KOVA_status_t status = KOVA_remove_entry_from_file(target_file, key);
    if (status == KOVA_STATUS_SUCCESS)
        return status;
    const std::optional<Records> records = Records::read(target_file);
    return records && records->missing() ? KOVA_STATUS_SUCCESS : status;
}

KOVA_status_t KOVA_add_target_into_file(node* target, const char* target_name, const char* address, const char* port,
                                        node* send_target_portal, const char* persistent)
{
    RecordLine record = target_portal_key(target, target_name, address, port);
    const std::optional<bool> duplicate = KOVA_check_for_duplicate_tgt(target_file, record);
    if (!duplicate)
        return KOVA_STATUS_FAILURE;
    if (*duplicate) {
        LOG_INFO("found duplicate_target");
        remember_target(target_key_of(record), false);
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
    if (appended == KOVA_STATUS_SUCCESS)
        remember_target(target_key_of(record), false);
    const KOVA_status_t loaded = load_login_options(target, target_file, record);
    return appended != KOVA_STATUS_SUCCESS ? appended : loaded;
}

KOVA_status_t KOVA_update_tgt_entry(node* target, const LoginKey& key)
{
    const std::optional<RecordLine> record = session_record(__func__, target, key);
    if (!record)
        return KOVA_STATUS_FAILURE;
    const KOVA_status_t status = append_to_target_file(*record, login_key_fields);
    if (status == KOVA_STATUS_SUCCESS)
        remember_target(target_key_of(*record), false);
    return status;
}

// It logs as the append that it stands in for.
std::optional<RecordLine> build_session_record(node* target, const LoginKey& key, const MGMT_LOGIN_OPTIONS* registered)
{
    std::optional<RecordLine> record = session_record("KOVA_update_tgt_entry", target, key);
    if (record && registered)
        take_registered_options(*record, *registered);
    return record;
}

KOVA_status_t KOVA_sync_targets_with_file(node* logical_hba)
{
    if (!function_of(logical_hba))
        return KOVA_STATUS_FAILURE;
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return KOVA_STATUS_FAILURE;
    if (records->missing()) {
        LOG_ERROR("There is no savetgt file to opend. So returning success.");
        return KOVA_STATUS_SUCCESS;
    }

    saw_recorded_targets(*records, logical_hba);
    for (node* target : instances(logical_hba, "Target")) {
        const std::optional<Value> name = read_property(target, "TargetISCSIName");
        if (!name)
            return KOVA_STATUS_FAILURE;
        if (records->find(instance_key(logical_hba).add(*name), Case::exact))
            prune_portals(*records, target, name->c_str());
        else
            delete_node(target);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t add_target_from_file(node* logical_hba)
{
    if (!function_of(logical_hba))
        return KOVA_STATUS_FAILURE;
    const std::optional<Records> records = Records::read(target_file);
    if (!records)
        return KOVA_STATUS_FAILURE;

    saw_recorded_targets(*records, logical_hba);
    for (const RecordLine& record : records->matching(instance_key(logical_hba))) {
        node* const target = find_target(logical_hba, record[target_field_name]);
        const KOVA_status_t status =
            target ? add_recorded_portal(__func__, target, record) : add_recorded_target(__func__, logical_hba, record);
        if (status != KOVA_STATUS_SUCCESS)
            return status;
    }
    return KOVA_STATUS_SUCCESS;
}

namespace {

// The records as they hold a target now.
struct RecordsOfTarget {
    Records records;
    RecordLine target_key;
    bool deleted_elsewhere;
};

// None when the target's name or the records cannot be read.
std::optional<RecordsOfTarget> read_records_of(node* target)
{
    const std::optional<Value> name = read_property(target, "TargetISCSIName");
    if (!name)
        return std::nullopt;
    std::optional<Records> records = Records::read(target_file);
    if (!records)
        return std::nullopt;
    RecordLine target_key = instance_key(target).add(*name);
    const bool deleted = !records->missing() && !records->has_empty_line() && deleted_elsewhere(target_key, *records);
    if (deleted)
        LOG_ERROR("%s has no record: another process deleted it.", name->c_str());
    return RecordsOfTarget{std::move(*records), target_key, deleted};
}

} // namespace

KOVA_status_t get_target_type(node* target)
{
    const std::optional<RecordsOfTarget> found = read_records_of(target);
    if (!found)
        return KOVA_STATUS_FAILURE;
    if (found->deleted_elsewhere)
        return fail(target_not_found);

    if (const std::optional<RecordLine> record = found->records.find(found->target_key))
        return set_cached(target, "TargetType", slice((*record)[target_field_type], 0, max_type_length));
    return found->records.has_empty_line() ? KOVA_STATUS_FAILURE : KOVA_STATUS_SUCCESS;
}

KOVA_status_t or_deleted_elsewhere(node* target, KOVA_status_t status)
{
    bool deleted = false;
    {
        // What the failed read said stays, unless the deletion tells more.
        const KeepLastStatus keep;
        const std::optional<RecordsOfTarget> found = read_records_of(target);
        deleted = found && found->deleted_elsewhere;
    }
    return deleted ? fail(target_not_found) : status;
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

    for (const CheckedFile& checked : checked_files) {
        if (!needs_repair(Records::as_found(checked.file), checked))
            continue;

        // Judged again under the lock, since another process may have started at the same time. What cannot be a
        // record file is set aside as the lock is taken.
        std::optional<RecordLock> records_lock;
        if (checked.under_target_lock && !records_lock.emplace(target_file).locked())
            continue;
        RecordUpdate update(checked.file);
        if (update.read() && !update.records().missing() && needs_repair(update.records(), checked))
            keep_sound_lines(update, checked);
    }
    return KOVA_STATUS_SUCCESS;
}
