// The cached values of properties, and the calls of their handlers.
#include "kova/model.h"

namespace {

// The text is formed aside, because an argument may be the cached value.
[[gnu::format(printf, 2, 0)]] int cache_formatted(node* property, const char* format, va_list arguments)
{
    Value value;
    append_formatted(value.buffer(), format, arguments);
    copy_value(property->u.prop->val, value);
    return static_cast<int>(value.size());
}

bool is_property(const node* n)
{
    return n && n->node_type == KOVA_NODE_PROPERTY;
}

} // namespace

const char* cached_value(const node* property)
{
    return is_property(property) ? property->u.prop->val : "";
}

const char* cached_value(node* group, std::string_view path)
{
    return cached_value(find_property(group, path));
}

int SET_CACHE_PROP_VAL(node* property, const char* format, ...)
{
    if (!is_property(property))
        return 0;
    va_list arguments;
    va_start(arguments, format);
    const int length = cache_formatted(property, format, arguments);
    va_end(arguments);
    return length;
}

KOVA_status_t set_prop_val(node* group, std::string_view path, const char* format, ...)
{
    node* property = find_property(group, path);
    if (!property)
        return KOVA_STATUS_FAILURE;
    va_list arguments;
    va_start(arguments, format);
    cache_formatted(property, format, arguments);
    va_end(arguments);
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t call_property_handler(node* property, char* value, PropertyOperation operation)
{
    if (!is_property(property))
        return KOVA_STATUS_FAILURE;
    if (property_function* handler = property->u.prop->func)
        return handler(property, value, operation);
    if (operation == op_set)
        return KOVA_STATUS_NOT_IMPLIMENTED;
    copy_value(value, cached_value(property));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t internal_get_property(node* group, std::string_view path, char* value)
{
    return call_property_handler(find_property(group, path), value, op_get);
}

KOVA_status_t internal_set_property(node* group, std::string_view path, std::string_view value)
{
    return call_property_handler(find_property(group, path), Value(value).data(), op_set);
}
