// The end of a run in which the platform's rules were broken.
#include "platform/kernel/stop.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/common_interface_defs.h>
#endif

void kernel::stop(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    std::fputs("kernel stopped: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
#ifdef __SANITIZE_ADDRESS__
    __sanitizer_print_stack_trace();
#endif
    std::abort();
}
