#include "kova-backend/backend/common/iscsi_records.h"

#include "kova-backend/backend/common/addressing.h"
#include "kova-backend/backend/common/values.h"

RecordLine instance_key(node* n)
{
    return {formatted("Tidewell%d", get_tw_instance(n)),
            formatted("iSCSIPhysicalHBA%d", instance_number(function_of(n))),
            formatted("LogicalHBA%d", get_domain_id(n))};
}

node* LoginOption::property_in(node* option_group) const
{
    return find_property(in_authentication ? find_group(option_group, authentication_group) : option_group, name);
}

const LoginOption* find_login_option(std::string_view name)
{
    for (const LoginOption& option : login_options)
        if (equal_caseless(option.name, name))
            return &option;
    return nullptr;
}

node* option_group_of(node* owner, const IscsiRecordFile& file)
{
    node* const options = find_group(owner, file.option_group);
    return find_group(options, authentication_group) ? options : nullptr;
}

KOVA_status_t load_login_options(node* owner, const IscsiRecordFile& file, const RecordLine& record)
{
    node* const options = option_group_of(owner, file);
    if (!options)
        return KOVA_STATUS_FAILURE;
    for (const LoginOption& option : login_options) {
        const char* const text = record[file.field_of(option)];
        set_cached(option.property_in(options), *text ? text : option.when_empty);
    }
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t gather_login_options(node* option_group, const IscsiRecordFile& file, RecordLine& record)
{
    for (const LoginOption& option : login_options) {
        node* const property = option.property_in(option_group);
        Value text;
        if (!property || call_property_handler(property, text.data(), op_get) != KOVA_STATUS_SUCCESS)
            return KOVA_STATUS_FAILURE;
        record.set(file.field_of(option), text);
    }
    return KOVA_STATUS_SUCCESS;
}
