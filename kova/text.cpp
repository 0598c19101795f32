// Bounded copies, comparison and splitting of texts.
#include "kova/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

bool copy_text(std::span<char> destination, std::string_view source)
{
    if (destination.empty())
        return false;
    const size_t length = std::min(source.size(), destination.size() - 1);
    if (length != 0)
        memmove(destination.data(), source.data(), length);
    destination[length] = '\0';
    return length == source.size();
}

bool append_formatted(std::span<char> buffer, const char* format, va_list arguments)
{
    const std::span<char> room = buffer.subspan(strnlen(buffer.data(), buffer.size() - 1));
    const int length = vsnprintf(room.data(), room.size(), format, arguments);
    return length >= 0 && static_cast<size_t>(length) < room.size();
}

bool equal_caseless(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return to_lower(x) == to_lower(y); });
}

bool starts_with_caseless(std::string_view text, std::string_view prefix)
{
    return equal_caseless(slice(text, 0, prefix.size()), prefix);
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

int64_t leading_number(std::string_view text, int base)
{
    return strtoll(Value(text).c_str(), nullptr, base);
}

size_t split_into(std::string_view text, char separator, std::span<std::string_view> fields)
{
    size_t count = 0;
    for (std::string_view field : split(text, separator)) {
        if (count < fields.size())
            fields[count] = field;
        ++count;
    }
    return count;
}

std::optional<std::string_view> field_at(std::string_view text, char separator, size_t index)
{
    for (std::string_view field : split(text, separator))
        if (index-- == 0)
            return field;
    return std::nullopt;
}
