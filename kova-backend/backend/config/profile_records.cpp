#include "kova-backend/backend/config/profile_records.h"

#include "kova-backend/backend/common/handler.h"

namespace {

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

KOVA_status_t KOVA_set_config_prof_prop(node* adapter, node* function, ProfileField field, std::string_view text)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return KOVA_STATUS_FAILURE;
    return rewrite_records(profile_file, [&](RecordLine& record) {
        if (KOVA_compare_cprofile_data(record, *key, function))
            record.set(field, text);
        return true;
    });
}

KOVA_status_t set_port_prof_prop(node* adapter, node* port, ProfileField field, std::string_view text)
{
    const std::optional<RecordLine> key = profile_key(adapter);
    if (!key)
        return KOVA_STATUS_FAILURE;
    return rewrite_records(profile_file, [&](RecordLine& record) {
        for (node* function : instances(port, "Function"))
            if (KOVA_compare_cprofile_data(record, *key, function)) {
                record.set(field, text);
                break;
            }
        return true;
    });
}
