#include "kova-backend/backend/common/values.h"

#include "kova-backend/backend/common/refusals.h"
#include "kova/last_status.h"

#include <cinttypes>
#include <cstdlib>

KOVA_status_t handle_internal_property(node* property, char* value, int operation)
{
    return operation == op_set ? set_cached(property, value) : publish_cached(property, value);
}

KOVA_status_t answer_inapplicable(node* property, char* value, int operation)
{
    return operation == op_set ? fail(unsupported_on_adapter) : publish(property, value, not_applicable);
}

KOVA_status_t publish(node* property, char* value, std::string_view text)
{
    set_cached(property, text);
    return publish_cached(property, value);
}

KOVA_status_t publish_number(node* property, char* value, int64_t number)
{
    return publish(property, value, decimal(number));
}

KOVA_status_t publish_format(node* property, char* value, const char* format, ...)
{
    Value text;
    va_list arguments;
    va_start(arguments, format);
    append_formatted(text.buffer(), format, arguments);
    va_end(arguments);
    return publish(property, value, text);
}

KOVA_status_t publish_cached(const node* property, char* value)
{
    copy_value(value, cached_value(property));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t set_cached(node* property, std::string_view text)
{
    if (!property || property->node_type != KOVA_NODE_PROPERTY)
        return KOVA_STATUS_FAILURE;
    copy_value(property->u.prop->val, text);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t set_cached(node* group, std::string_view path, std::string_view text)
{
    return set_cached(find_property(group, path), text);
}

KOVA_status_t set_cached_number(node* group, std::string_view path, int64_t number)
{
    return set_cached(group, path, decimal(number));
}

KOVA_status_t set_cached(node* group, std::initializer_list<NamedValue> values)
{
    KOVA_status_t status = KOVA_STATUS_SUCCESS;
    for (const auto& [path, text] : values)
        if (set_cached(group, path, text) != KOVA_STATUS_SUCCESS)
            status = KOVA_STATUS_FAILURE;
    return status;
}

void set_all_cached(node* group, std::string_view text)
{
    for (node* child : children(group))
        set_cached(child, text);
}

std::optional<Value> read_property(node* group, std::string_view path)
{
    Value value;
    if (internal_get_property(group, path, value.data()) != KOVA_STATUS_SUCCESS)
        return std::nullopt;
    return value;
}

bool property_reads(node* group, std::string_view path, std::string_view text)
{
    const std::optional<Value> value = read_property(group, path);
    return value && equal_caseless(*value, text);
}

bool already_holds(node* property, std::string_view value)
{
    const KeepLastStatus keep;
    Value current;
    return call_property_handler(property, current.data(), op_get) == KOVA_STATUS_SUCCESS &&
           equal_caseless(current, value);
}

Value decimal(int64_t number)
{
    return formatted("%" PRId64, number);
}

std::optional<uint32_t> whole_number(const char* text, int base)
{
    char* end = nullptr;
    const long long number = strtoll(text, &end, base);
    if (end == text || *end != '\0' || number < 0 || number > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

const char* name_for(std::span<const CodeName> table, uint32_t code, const char* otherwise)
{
    for (const CodeName& row : table)
        if (row.code == code)
            return row.name;
    return otherwise;
}

std::optional<uint32_t> code_for(std::span<const CodeName> table, std::string_view name)
{
    for (const CodeName& row : table)
        if (equal_caseless(row.name, name))
            return row.code;
    return std::nullopt;
}

Value names_for_bits(std::span<const CodeName> masks, uint32_t bits, std::string_view separator)
{
    Value names;
    for (const CodeName& row : masks)
        if (row.code & bits)
            append_item(names, row.name, separator);
    return names;
}

void append_item(Value& list, std::string_view item, std::string_view separator)
{
    if (!list.empty())
        list.append(separator);
    list.append(item);
}
