// Property values: how a handler answers, how it stores and reads other properties, and the words that values are
// made of. A `path` is a property's name, or a way down to it such as "PCI/BusNumber".
#pragma once

#include "kova-backend/hm_data/handlers/internal.h"
#include "kova/model.h"

#include <initializer_list>
#include <optional>
#include <span>

// Each makes a value the property's cached one, copies it to the caller's buffer and returns KOVA_STATUS_SUCCESS.
KOVA_status_t publish(node* property, char* value, std::string_view text);
KOVA_status_t publish_number(node* property, char* value, int64_t number);
[[gnu::format(printf, 3, 4)]] KOVA_status_t publish_format(node* property, char* value, const char* format, ...);

// Answers with the cached value, for a handler that has just refreshed its whole group.
KOVA_status_t publish_cached(const node* property, char* value);

// The same after a refresh that may have failed, which gives KOVA_STATUS_FAILURE and no answer.
inline KOVA_status_t publish_after(KOVA_status_t refresh, const node* property, char* value)
{
    return refresh == KOVA_STATUS_SUCCESS ? publish_cached(property, value) : KOVA_STATUS_FAILURE;
}

// For a property that does not apply on the adapter: a read answers "N/A", and a change, which nothing would take, is
// refused with a reason rather than answered as done.
KOVA_status_t answer_inapplicable(node* property, char* value, int operation);

// Stores a cached value without running a handler. Each fails when there is no such property.
KOVA_status_t set_cached(node* property, std::string_view text);
KOVA_status_t set_cached(node* group, std::string_view path, std::string_view text);
KOVA_status_t set_cached_number(node* group, std::string_view path, int64_t number);

struct NamedValue {
    std::string_view path;
    std::string_view text;
};

// Stores all that it can, and fails when a property was missing:
//     set_cached(group, {{"State", enabled_text(on)}, {"Count", decimal(count)}});
KOVA_status_t set_cached(node* group, std::initializer_list<NamedValue> values);

// Gives every property of the group itself the same cached value, such as not_applicable.
void set_all_cached(node* group, std::string_view text);

// Reads a property through its handler. There is no result when it is missing or its handler fails.
std::optional<Value> read_property(node* group, std::string_view path);

// Whether a property, read through its handler, equals the text in any case. False also when it cannot be read.
bool property_reads(node* group, std::string_view path, std::string_view text);

// Whether a value that is being set is the cached one, in any case.
inline bool is_unchanged(const node* property, std::string_view value)
{
    return equal_caseless(cached_value(property), value);
}

// The same against a fresh read, for a property whose sets leave the cache alone. False when that read fails, so that
// the change is sent; the failure leaves no last status.
bool already_holds(node* property, std::string_view value);

Value decimal(int64_t number);

// A number of 32 bits that is not negative and makes up the whole text, in a base as strtol takes it.
std::optional<uint32_t> whole_number(const char* text, int base);

inline constexpr char not_applicable[] = "N/A";

constexpr const char* enabled_text(bool on)
{
    return on ? "Enabled" : "Disabled";
}

constexpr const char* yes_text(bool on)
{
    return on ? "Yes" : "No";
}

constexpr const char* true_text(bool on)
{
    return on ? "True" : "False";
}

// Clients may write these words in any case.
inline bool is_enabled(std::string_view text)
{
    return equal_caseless(text, "Enabled");
}

inline bool is_yes(std::string_view text)
{
    return equal_caseless(text, "Yes");
}

inline bool is_true(std::string_view text)
{
    return equal_caseless(text, "True");
}

// A row of a table that names the firmware's codes or bits.
struct CodeName {
    uint32_t code;
    const char* name;
};

// Each takes the first row that fits. Names are compared in any case.
const char* name_for(std::span<const CodeName> table, uint32_t code, const char* otherwise = not_applicable);
std::optional<uint32_t> code_for(std::span<const CodeName> table, std::string_view name);

// The names of the rows whose mask meets `bits`, in the table's order.
Value names_for_bits(std::span<const CodeName> masks, uint32_t bits, std::string_view separator = ",");

// Adds an item to a list, after a separator unless it is the first.
void append_item(Value& list, std::string_view item, std::string_view separator = ",");
