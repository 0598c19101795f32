#include "kova-backend/backend/config/profile_records.h"

#include "kova-backend/backend/common/handler.h"
#include "kova-backend/linux/ports.h"

#include <array>

namespace {

struct PendingEdit {
    Value function; // its FunctionNumber, or empty for every record of the adapter
    ProfileField field;
    Value text;
    bool written; // else only room was made for it
};

struct AdapterEdits {
    Array<PendingEdit> edits;
    bool incomplete = false; // an edit could not be remembered
};

std::array<AdapterEdits, MAX_ADAPTERS> remembered;

AdapterEdits* edits_of(const node* adapter)
{
    const int number = instance_number(adapter);
    return is_adapter_number(number) ? &remembered[number] : nullptr;
}

bool KOVA_compare_cprofile_data(const RecordLine& record, const RecordLine& key, node* function)
{
    return record.matches(key) &&
           (!function || equal_caseless(record[profile_field_function], cached_value(function, "FunctionNumber")));
}

bool may_have_second_record(const RecordLine& record)
{
    const char* const protocol = record[profile_field_protocol];
    return equal_caseless(protocol, "NIC") || equal_caseless(protocol, "NIC+RoCE");
}

} // namespace

std::optional<RecordLine> profile_key(node* n)
{
    const node* const serial = find_property(adapter_of(n), "SerialNumber");
    const node* const bus = find_property(reference_function(n), "PCI/BusNumber");
    if (!serial || !bus)
        return std::nullopt;
    return RecordLine{cached_value(serial), cached_value(bus)};
}

std::optional<RecordLine> KOVA_get_config_prof_prop(node* adapter, node* function)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return std::nullopt;

    const std::optional<Records> records = Records::read(profile_file);
    if (!records)
        return std::nullopt;
    std::optional<RecordLine> first;
    for (const RecordLine& record : records->all()) {
        if (!KOVA_compare_cprofile_data(record, *key, function))
            continue;
        if (!function || first || !may_have_second_record(record))
            return record;
        first = record;
    }
    return first;
}

namespace {

// Rewrites the records with the field set in each that `edited` names. An edit that finds no record to change records
// nothing and fails, which leaves the file as it was: a save would not send what was set.
template <typename Edited>
KOVA_status_t edit_records(ProfileField field, std::string_view text, Edited edited)
{
    RecordUpdate update(profile_file);
    if (!update.read() || update.records().missing())
        return KOVA_STATUS_FAILURE;
    bool changed = false;
    for (RecordLine record : update.records().all()) {
        if (edited(record)) {
            record.set(field, text);
            changed = true;
        }
        update.write(record);
    }
    if (!changed) {
        LOG_ERROR("The pending settings hold no record to change field %d in.", static_cast<int>(field));
        return KOVA_STATUS_FAILURE;
    }
    return update.commit();
}

} // namespace

KOVA_status_t KOVA_set_config_prof_prop(node* adapter, node* function, ProfileField field, std::string_view text)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return KOVA_STATUS_FAILURE;
    return edit_records(field, text,
                        [&](const RecordLine& record) { return KOVA_compare_cprofile_data(record, *key, function); });
}

KOVA_status_t set_port_prof_prop(node* adapter, node* port, ProfileField field, std::string_view text)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return KOVA_STATUS_FAILURE;
    return edit_records(field, text, [&](const RecordLine& record) {
        for (node* function : instances(port, "Function"))
            if (KOVA_compare_cprofile_data(record, *key, function))
                return true;
        return false;
    });
}

void remove_all_pending_settings()
{
    forget_all_pending_edits();
    const RecordLock held(profile_file);
    if (held.locked())
        KOVA_delete_kept_file(profile_file.path);
}

namespace {

PendingEdit* find_edit(AdapterEdits& own, node* function, ProfileField field)
{
    const Value number = function ? cached_value(function, "FunctionNumber") : "";
    for (PendingEdit& edit : own.edits)
        if (edit.field == field && equal_caseless(edit.function, number))
            return &edit;
    return own.edits.push_back({number, field, {}, false}) ? &own.edits[own.edits.size() - 1] : nullptr;
}

} // namespace

bool make_room_for_pending_edit(node* adapter, node* function, ProfileField field)
{
    AdapterEdits* const own = edits_of(adapter);
    return !own || find_edit(*own, function, field);
}

void remember_pending_edit(node* adapter, node* function, ProfileField field, std::string_view text)
{
    AdapterEdits* const own = edits_of(adapter);
    if (!own)
        return;
    if (PendingEdit* const edit = find_edit(*own, function, field))
        *edit = {edit->function, field, text, true};
    else
        own->incomplete = true;
}

void forget_pending_edits(node* adapter)
{
    if (AdapterEdits* const own = edits_of(adapter))
        *own = {};
}

void forget_all_pending_edits()
{
    remembered = {};
}

KOVA_status_t check_pending_edits(node* adapter, const RecordLine& key, const Records& records)
{
    const AdapterEdits* const own = edits_of(adapter);
    if (!own)
        return KOVA_STATUS_SUCCESS;
    if (own->incomplete)
        return fail(out_of_memory);
    for (const PendingEdit& edit : own->edits) {
        if (!edit.written)
            continue;
        bool held = false;
        for (const RecordLine& record : records.all()) {
            if (!record.matches(key) ||
                (!edit.function.empty() && !equal_caseless(record[profile_field_function], edit.function)))
                continue;
            held = equal_caseless(record[edit.field], edit.text);
            if (!held)
                break;
        }
        if (!held) {
            LOG_AS("do_SaveProfile", log_error, "Field %d of the records of %s %s no longer holds %s.",
                   static_cast<int>(edit.field), key.text().c_str(),
                   edit.function.empty() ? "(all functions)" : edit.function.c_str(), edit.text.c_str());
            return fail(settings_written_anew);
        }
    }
    return KOVA_STATUS_SUCCESS;
}
