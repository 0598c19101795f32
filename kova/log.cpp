// The log file and the form of its entries.
#include "kova/log.h"

#include "host.h"
#include "kova/file.h"
#include "kova/text.h"

#include <cerrno>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

int kova_debug_level = log_disabled;
int kova_debug_subsystem = log_core | log_backend;

namespace {

constexpr size_t max_entry_size = 4096;
constexpr uint64_t microseconds_per_second = 1'000'000;

int kova_log_fp = -1;

const char* level_tag(int level)
{
    constexpr const char* tags[] = {"FATAL:", "CRITICAL:", "ERROR:", "Warning:", "INFO:"};
    return level >= log_fatal && level <= log_info ? tags[level - log_fatal] : "";
}

Text<32> time_text()
{
    const auto now = static_cast<time_t>(host_time_us() / microseconds_per_second);
    char text[32];
    return ctime_r(&now, text) ? trim(text) : "";
}

} // namespace

// What cannot be the log is set aside, since nothing would be logged while it stays. So is a log of another user's,
// left from a time when others could write the folder: that user could empty or forge it through a descriptor it kept.
void open_log()
{
    if (log_is_open())
        return;
    File log = open_or_set_aside("open_log", kova_log_path, "the log", "ae+");
    struct stat facts {};
    if (log && fstat(log.descriptor(), &facts) == 0 && facts.st_uid != geteuid()) {
        log.close();
        if (set_kept_file_aside("open_log", kova_log_path, "the log"))
            log = open_kept_file(kova_log_path, "ae+");
    }
    kova_log_fp = log.release();
}

void close_log()
{
    File(std::exchange(kova_log_fp, -1)).close();
}

bool log_is_open()
{
    return kova_log_fp >= 0;
}

void pdebug(int mask, int level, const char* format, ...)
{
    if (!log_enabled(mask, level) || !log_is_open())
        return;
    const int callers_errno = errno;

    auto entry = formatted<max_entry_size>("%s,%d,   %s", time_text().c_str(), getpid(), level_tag(level));
    va_list arguments;
    va_start(arguments, format);
    if (!append_formatted(entry.buffer(), format, arguments))
        entry.data()[entry.size() - 1] = '\n';
    va_end(arguments);

    // One write for each entry keeps it whole among those of other processes. There is nowhere to report a failure.
    host_write(kova_log_fp, entry.c_str(), entry.size());
    errno = callers_errno;
}
