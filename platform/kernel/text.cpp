// Status texts, names, formatting and the reading of numbers.
#include "vmk/text.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr struct {
    vmk_Status status;
    const char* text;
} status_texts[] = {
    {VMK_OK, "Success"},
    {VMK_FAILURE, "Failure"},
    {VMK_NOT_FOUND, "Not found"},
    {VMK_BUSY, "Busy"},
    {VMK_EXISTS, "Already exists"},
    {VMK_LIMIT_EXCEEDED, "Limit exceeded"},
    {VMK_BAD_PARAM, "Bad parameter"},
    {VMK_IO_ERROR, "I/O error"},
    {VMK_NO_MEMORY, "Out of memory"},
    {VMK_NO_RESOURCES, "Out of resources"},
    {VMK_NOT_SUPPORTED, "Not supported"},
    {VMK_TIMEOUT, "Timeout"},
    {VMK_IS_DISABLED, "Disabled"},
    {VMK_ABORTED, "Aborted"},
    {VMK_TRUNCATED, "Truncated"},
    {VMK_NOT_PERMITTED, "Not permitted"},
    {VMK_DEATH_PENDING, "World is to die"},
    {VMK_INVALID_ADDRESS, "Invalid address"},
};

} // namespace

// Returns a string literal, which the caller must not free. A status that is not in the table gets
// a text too, never null.
const char* vmk_StatusToString(vmk_Status status)
{
    for (const auto& row : status_texts) {
        if (row.status == status)
            return row.text;
    }
    return "Unknown status";
}

vmk_Status vmk_StringVFormat(char* buffer, size_t size, size_t* length, const char* format, va_list arguments)
{
    // vsnprintf returns the length that the whole text needs, even when it is cut. A negative
    // result becomes 0 here instead of a huge size_t.
    const size_t wanted = std::max(std::vsnprintf(buffer, size, format, arguments), 0);
    // Reports what was stored, without the terminator: 10 characters into a buffer of 8 give a
    // length of 7 and VMK_LIMIT_EXCEEDED, while 7 characters just fit.
    if (length)
        *length = size == 0 ? 0 : std::min(wanted, size - 1);
    return wanted < size ? VMK_OK : VMK_LIMIT_EXCEEDED;
}

vmk_Status vmk_StringFormat(char* buffer, size_t size, size_t* length, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const vmk_Status status = vmk_StringVFormat(buffer, size, length, format, arguments);
    va_end(arguments);
    return status;
}

vmk_Status vmk_NameFormat(vmk_Name* name, const char* format, ...)
{
    // Formatted in a local first, so that an argument may point into the name being replaced. A
    // text that is too long is still stored, cut short, along with the error status.
    vmk_Name formatted{};
    va_list arguments;
    va_start(arguments, format);
    const vmk_Status status = vmk_StringVFormat(formatted.string, sizeof formatted.string, nullptr, format, arguments);
    va_end(arguments);
    *name = formatted;
    return status;
}

vmk_Status vmk_NameInitialize(vmk_Name* name, const char* text)
{
    // Passed as an argument and not as the format, so that percent signs in the text stay as they
    // are.
    return vmk_NameFormat(name, "%s", text);
}

long vmk_Strtol(const char* text, char** end, int base)
{
    return std::strtol(text, end, base);
}
