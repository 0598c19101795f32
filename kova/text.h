// Texts without the heap: fixed-capacity buffers, bounded copies, comparison, cutting and splitting.
#pragma once

#include "kova_api.h"

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>

// Copies as much as fits and terminates it. Returns whether all of it fitted. The two may overlap.
bool copy_text(std::span<char> destination, std::string_view source);

// As copy_text, into a value buffer or a parameter slot, which holds KOVA_VALUE_SIZE bytes by contract.
inline bool copy_value(char* value, std::string_view source)
{
    return copy_text({value, KOVA_VALUE_SIZE}, source);
}

// Formats after the text that the buffer already holds, cutting what does not fit. Returns whether all of it fitted.
[[gnu::format(printf, 2, 0)]] bool append_formatted(std::span<char> buffer, const char* format, va_list arguments);

// A terminated text of at most Size - 1 characters. What does not fit is cut, and the call then returns false.
template <size_t Size>
class Text {
public:
    constexpr Text() = default;
    Text(std::string_view text) { assign(text); }
    Text(const char* text) { assign(text); }

    bool assign(std::string_view text) { return copy_text(chars_, text); }
    bool append(std::string_view text) { return copy_text(std::span<char>(chars_).subspan(size()), text); }

    [[gnu::format(printf, 2, 3)]] bool append_format(const char* format, ...)
    {
        va_list arguments;
        va_start(arguments, format);
        const bool whole = append_formatted(chars_, format, arguments);
        va_end(arguments);
        return whole;
    }

    void clear() { chars_[0] = '\0'; }
    bool empty() const { return chars_[0] == '\0'; }
    size_t size() const { return strnlen(chars_, Size - 1); }
    char* data() { return chars_; }
    std::span<char, Size> buffer() { return chars_; }
    const char* c_str() const { return chars_; }
    std::string_view view() const { return {chars_, size()}; }
    operator std::string_view() const { return view(); }
    bool operator==(std::string_view other) const { return view() == other; }

private:
    char chars_[Size] = {};
};

// A property's value or a command's parameter. Its data() may be handed to a property handler.
using Value = Text<KOVA_VALUE_SIZE>;

template <size_t Size = KOVA_VALUE_SIZE>
[[gnu::format(printf, 1, 2)]] Text<Size> formatted(const char* format, ...)
{
    Text<Size> text;
    va_list arguments;
    va_start(arguments, format);
    append_formatted(text.buffer(), format, arguments);
    va_end(arguments);
    return text;
}

// Characters are classified as ASCII, whatever locale the client has set.
constexpr bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

constexpr char to_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char to_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool is_hex_digit(char c)
{
    return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f');
}

// The value of a character for which is_hex_digit holds.
constexpr int hex_digit_value(char c)
{
    return is_digit(c) ? c - '0' : to_lower(c) - 'a' + 10;
}

bool equal_caseless(std::string_view a, std::string_view b);
bool starts_with_caseless(std::string_view text, std::string_view prefix);

constexpr bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// At most `length` characters from `start` on; empty when `start` lies past the end.
constexpr std::string_view slice(std::string_view text, size_t start, size_t length = std::string_view::npos)
{
    text.remove_prefix(start < text.size() ? start : text.size());
    return {text.data(), length < text.size() ? length : text.size()};
}

// Without the white space at both ends.
std::string_view trim(std::string_view text);

// The number that a text starts with, read as strtoll does: 0 when there is none, and the nearest limit on overflow.
int64_t leading_number(std::string_view text, int base = 10);

// The fields of a text between separators, for a range-for. Empty fields count, so every text has at least one.
class Split {
public:
    constexpr Split(std::string_view text, char separator) : rest_(text), separator_(separator) {}

    constexpr Split begin() const { return *this; }
    constexpr std::nullptr_t end() const { return nullptr; }
    constexpr bool operator!=(std::nullptr_t) const { return !done_; }
    constexpr std::string_view operator*() const { return slice(rest_, 0, rest_.find(separator_)); }
    constexpr void operator++()
    {
        const size_t length = (**this).size();
        done_ = length == rest_.size();
        rest_ = slice(rest_, length + 1);
    }

private:
    std::string_view rest_;
    char separator_;
    bool done_ = false;
};

constexpr Split split(std::string_view text, char separator)
{
    return {text, separator};
}

// Stores as many fields as `fields` holds, and returns how many the text has.
size_t split_into(std::string_view text, char separator, std::span<std::string_view> fields);

// The field at `index`, counted from 0.
std::optional<std::string_view> field_at(std::string_view text, char separator, size_t index);
