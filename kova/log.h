// The library's log. A call that is filtered out evaluates none of its arguments and reads no clock.
#pragma once

enum LogMask { log_core = 1, log_backend = 2 };
enum LogLevel { log_disabled, log_fatal, log_critical, log_error, log_warning, log_info, log_debug };

inline constexpr char kova_log_folder[] = "/var/log/NVQ/kova/";
inline constexpr char kova_log_path[] = "/var/log/NVQ/kova/kova2d.log";

extern int kova_debug_level;
extern int kova_debug_subsystem;

// Opening an open log does nothing. A log that cannot be opened leaves logging off.
void open_log();
void close_log();
bool log_is_open();

inline bool log_enabled(int mask, int level)
{
    return level <= kova_debug_level && (mask & kova_debug_subsystem) != 0;
}

// Writes the time, the process id, the level's tag and the message. It adds no line end.
[[gnu::format(printf, 3, 4)]] void pdebug(int mask, int level, const char* format, ...);

#define LOG_MASKED(mask, level, ...) (log_enabled(mask, level) ? pdebug(mask, level, __VA_ARGS__) : void())

// The message exactly as given, from the engine and from the backend.
#define LOG_CORE(level, ...) LOG_MASKED(log_core, level, __VA_ARGS__)
#define LOG_PLAIN(level, ...) LOG_MASKED(log_backend, level, __VA_ARGS__)

// A backend line "<name>:<message>\n", for a helper or a lambda that logs in the name of its caller.
#define LOG_AS(name, level, format, ...) LOG_PLAIN(level, "%s:" format "\n", name __VA_OPT__(, ) __VA_ARGS__)

// A backend line "<function>:<message>\n".
#define LOG_FATAL(...) LOG_AS(__func__, log_fatal, __VA_ARGS__)
#define LOG_CRITICAL(...) LOG_AS(__func__, log_critical, __VA_ARGS__)
#define LOG_ERROR(...) LOG_AS(__func__, log_error, __VA_ARGS__)
#define LOG_WARNING(...) LOG_AS(__func__, log_warning, __VA_ARGS__)
#define LOG_INFO(...) LOG_AS(__func__, log_info, __VA_ARGS__)
#define LOG_DEBUG(...) LOG_AS(__func__, log_debug, __VA_ARGS__)

// The trace of the public calls.
#define LOG_ENTERING() LOG_CORE(log_debug, "--- entering %s ---\n", __func__)
#define LOG_LEAVING() LOG_CORE(log_debug, "--- leaving %s ---\n", __func__)
