// Texts in buffers of a fixed size.
#pragma once

#include "vmk/vmkapi.h"

#include <algorithm>
#include <cstdarg>
#include <span>

// Fills the whole field: the text, cut to fit, and then NULs. The text may end at `width` without a NUL.
inline void nrvnet_copyText(std::span<char> field, const char* text, size_t width = SIZE_MAX)
{
    const size_t room = std::min(field.size() - 1, width);
    size_t length = 0;
    for (; length < room && text[length] != '\0'; ++length)
        field[length] = text[length];
    std::ranges::fill(field.subspan(length), '\0');
}

// Builds a text piece by piece. What does not fit is cut, and the text always ends with a NUL.
class nrvnet_textWriter {
public:
    explicit nrvnet_textWriter(std::span<char> buffer) : room_(buffer) { room_[0] = '\0'; }

    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...)
    {
        size_t written = 0;
        va_list arguments;
        va_start(arguments, format);
        vmk_StringVFormat(room_.data(), room_.size(), &written, format, arguments);
        va_end(arguments);
        room_ = room_.subspan(written);
    }

private:
    std::span<char> room_;
};
