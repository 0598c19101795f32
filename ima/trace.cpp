// Writing the debug trace.
#include "ima/trace.h"

#include "host.h"
#include "kova_kept_files.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace ima {
namespace {

constexpr char trace_path[] = KOVA_PLUGIN_TRACE_PATH;
constexpr mode_t trace_mode = 0644;
constexpr size_t line_size = 512;

} // namespace

void ppdebug(const char* format, ...)
{
    char line[line_size];
    va_list arguments;
    va_start(arguments, format);
    vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);

    // Anyone can put something at this path: a link must not lead us to another file, another user's file must not
    // take our lines, nor a FIFO hold us up.
    const int fd = host_open_kept_shared(trace_path, O_WRONLY | O_APPEND | O_CREAT, trace_mode);
    if (fd < 0)
        return;
    host_write(fd, line, strlen(line));
    host_close(fd);
}

} // namespace ima
