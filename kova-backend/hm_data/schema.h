// The rows in which the model's classes are written. A class is a constant table that the builder walks; the nodes
// point at its texts and commands.
//
// Rows that several classes share are a table of their own, taken in with `including`. Variants of one table are a
// variable template over what differs (a handler, an access), with `only_if` for the rows that some variants lack.
#pragma once

#include "kova/hierarchy.h"

#include <string_view>

namespace schema {

enum Access { read_only = KOVA_FLAG_READ_ONLY, settable = KOVA_FLAG_SETTABLE };
enum Presence { optional, required };

struct Child;

// A view of a table of rows.
struct Rows {
    constexpr Rows() = default;
    template <size_t Count>
    constexpr Rows(const Child (&table)[Count]) : first(table), count(Count)
    {
    }

    const Child* first = nullptr;
    size_t count = 0;
};

// One row. Write it with the functions below.
struct Child {
    enum class Kind { rows, property, group, command };

    Kind kind = Kind::rows;
    Label label{"", ""};

    Access access = read_only;
    ValueRule rule;
    const char* initial = "";
    property_function* property_handler = nullptr;

    Rows rows;
    group_function* group_handler = nullptr;

    action command;
};

// A class of which a group may hold several numbered instances.
struct Class {
    const char* name;
    uint16_t max_instance;
    Rows children;
    const char* help;
    group_function* group_handler = nullptr;
};

// Never defined: a table with a text that clients could not read whole does not compile.
void text_is_too_long();

constexpr const char* fitting(const char* text, size_t size)
{
    if (std::string_view(text).size() >= size)
        text_is_too_long();
    return text;
}

constexpr Label label(const char* name, const char* help)
{
    return {fitting(name, KOVA_NAME_SIZE), fitting(help, KOVA_DESC_SIZE)};
}

constexpr Child property_row(const char* name, Access access, ValueRule rule, const char* initial,
                             property_function* handler, const char* help)
{
    return {.kind = Child::Kind::property,
            .label = label(name, help),
            .access = access,
            .rule = rule,
            .initial = fitting(initial, KOVA_VALUE_SIZE),
            .property_handler = handler};
}

constexpr Child string(const char* name, Access access, Bounds length, const char* initial, property_function* handler,
                       const char* help)
{
    return property_row(name, access, {KOVA_TYPE_STRING, length}, initial, handler, help);
}

constexpr Child integer(const char* name, Access access, Bounds range, const char* initial, property_function* handler,
                        const char* help)
{
    return property_row(name, access, {KOVA_TYPE_INTEGER, range}, initial, handler, help);
}

constexpr Child ip_address(const char* name, Access access, Bounds length, const char* initial,
                           property_function* handler, const char* help)
{
    return property_row(name, access, {KOVA_TYPE_IP_ADDRESS, length}, initial, handler, help);
}

constexpr Child subnet_mask(const char* name, Access access, Bounds length, const char* initial,
                            property_function* handler, const char* help)
{
    return property_row(name, access, {KOVA_TYPE_SUBNET_MASK, length}, initial, handler, help);
}

constexpr Child list(const char* name, Access access, Bounds length, const char* initial, const char* values,
                     property_function* handler, const char* help)
{
    return property_row(name, access, {KOVA_TYPE_LIST, length, fitting(values, KOVA_VALUE_SIZE)}, initial, handler,
                        help);
}

// A group that every instance has exactly once. Its handler is run by KOVA_refresh_group.
constexpr Child fixed_group(const char* name, Rows rows, const char* help, group_function* handler = nullptr)
{
    return {.kind = Child::Kind::group, .label = label(name, help), .rows = rows, .group_handler = handler};
}

constexpr Child command(const char* name, action_function* handler, const char* help)
{
    return {.kind = Child::Kind::command, .label = label(name, help), .command = {handler}};
}

template <size_t Count>
constexpr Child command(const char* name, action_function* handler, const Parameter (&params)[Count], const char* help)
{
    static_assert(Count <= KOVA_MAX_PARAMS);
    return {.kind = Child::Kind::command, .label = label(name, help), .command = {handler, params}};
}

constexpr Child including(Rows rows)
{
    return {.rows = rows};
}

constexpr Child only_if(bool present, const Child& row)
{
    return present ? row : Child{};
}

constexpr Parameter param(const char* name, Presence presence, ValueRule rule, const char* help)
{
    return {fitting(name, KOVA_NAME_SIZE), fitting(help, KOVA_DESC_SIZE), presence == required, rule};
}

constexpr Parameter string_param(const char* name, Presence presence, Bounds length, const char* help)
{
    return param(name, presence, {KOVA_TYPE_STRING, length}, help);
}

constexpr Parameter integer_param(const char* name, Presence presence, Bounds range, const char* help)
{
    return param(name, presence, {KOVA_TYPE_INTEGER, range}, help);
}

constexpr Parameter ip_address_param(const char* name, Presence presence, Bounds length, const char* help)
{
    return param(name, presence, {KOVA_TYPE_IP_ADDRESS, length}, help);
}

constexpr Parameter subnet_mask_param(const char* name, Presence presence, Bounds length, const char* help)
{
    return param(name, presence, {KOVA_TYPE_SUBNET_MASK, length}, help);
}

constexpr Parameter list_param(const char* name, Presence presence, Bounds length, const char* values, const char* help)
{
    return param(name, presence, {KOVA_TYPE_LIST, length, fitting(values, KOVA_VALUE_SIZE)}, help);
}

} // namespace schema
