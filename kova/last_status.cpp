// The last status, which lives as long as the process.
#include "kova/last_status.h"

KOVA_status_t kova_last_status_code;
char kova_last_status_string[KOVA_MESSAGE_SIZE];

namespace {

Text<KOVA_MESSAGE_SIZE> cause;

enum class Beneath { told, untold };

// The message is formed aside, because an argument may be the stored one.
[[gnu::format(printf, 3, 0)]] void set_formatted(KOVA_status_t code, Beneath beneath, const char* format,
                                                 va_list arguments)
{
    Text<KOVA_MESSAGE_SIZE> message;
    append_formatted(message.buffer(), format, arguments);
    if (beneath == Beneath::told && !cause.empty() && !contains(message.view(), cause.view())) {
        message.append(message.empty() ? "" : " ");
        message.append(cause);
    }
    kova_set_last_status(code, message.c_str());
}

} // namespace

void kova_set_last_status(KOVA_status_t code, const char* message)
{
    kova_last_status_code = code;
    copy_text(kova_last_status_string, message ? message : "");
}

void kova_get_last_status(KOVA_status_t* code, char* message)
{
    if (code)
        *code = kova_last_status_code;
    if (message)
        copy_text({message, KOVA_MESSAGE_SIZE}, kova_last_status_string);
}

void reset_last_status()
{
    kova_set_last_status(KOVA_STATUS_SUCCESS, "");
    cause.clear();
}

void note_cause(const char* format, ...)
{
    cause.clear();
    va_list arguments;
    va_start(arguments, format);
    append_formatted(cause.buffer(), format, arguments);
    va_end(arguments);
}

KOVA_status_t fail(KOVA_status_t code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    set_formatted(code, Beneath::told, format, arguments);
    va_end(arguments);
    return KOVA_STATUS_FAILURE;
}

KOVA_status_t succeed_with(KOVA_status_t code, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    set_formatted(code, Beneath::untold, format, arguments);
    va_end(arguments);
    return KOVA_STATUS_SUCCESS;
}
