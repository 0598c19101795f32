// The configuration file that keeps the log level across restarts.
#include "kova/log_level.h"

#include "host.h"
#include "kova/file.h"
#include "kova/last_status.h"
#include "kova/log.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

constexpr char config_comment[] =
    "#KOVALogLevel: Control the number of messages logged to the kova2d.log file.\n"
    "#Possible values are 0 - Disabled, 1 - FATAL, 2 - CRITICAL, 3 - ERROR, 4 - WARNING, 5 - INFORMATION, 6 - DEBUG.\n";
constexpr char level_key[] = "KOVALogLevel ";
constexpr char config_lock_path[] = "/scratch/config/NVQ/kova/libkova.conf.lock";
constexpr char config_temporary_path[] = "/scratch/config/NVQ/kova/temp_libkova.conf";

// The library writes a comment and a line. A file far larger is none of its own, and reading it whole at every start
// and every read of the level would hold them up.
constexpr uint64_t max_config_file_size = 64 << 10;

// The second word of a line that has the key.
std::optional<int64_t> level_on(std::string_view line)
{
    if (!contains(line, level_key))
        return std::nullopt;
    bool first = true;
    for (std::string_view word : split(line, ' '))
        if (!word.empty() && !std::exchange(first, false))
            return leading_number(word);
    return std::nullopt;
}

// What cannot be a lock file is set aside, so that it does not stop every later change.
File open_config_lock()
{
    return open_or_set_aside("KOVA_set_debug_level", config_lock_path, "a lock file", "a");
}

bool is_too_large(const File& file)
{
    const std::optional<uint64_t> size = file.size();
    return size && *size > max_config_file_size;
}

// What a read of the file found. Only a file that is not there, or what was set aside in its place, is missing; one
// that is there and cannot be read keeps its level, and is not written over.
enum class Found { level, missing, failed };

struct OpenedConfig {
    File file;
    Found found;
    int error; // of one that failed
};

OpenedConfig failed_open(int error)
{
    // A folder that the walk refused may hold the file.
    const bool missing = error == ENOENT && !host_kept_refused();
    return {{}, missing ? Found::missing : Found::failed, error};
}

// The file, unless what lies in its place cannot be one: a link, a FIFO, a folder, a file with another name, or one far
// too large. That is set aside under the lock, where no other process is about to replace it.
OpenedConfig open_config_file()
{
    File file = open_kept_file(kova_config_path, "r");
    if (file && !is_too_large(file))
        return {std::move(file), Found::level, 0};
    if (!file && !is_misplaced(errno))
        return failed_open(errno);

    const File lock = open_config_lock();
    if (!lock || lock.lock() != KOVA_STATUS_SUCCESS)
        return {{}, Found::failed, errno};
    file = open_kept_file(kova_config_path, "r");
    if (file ? !is_too_large(file) : !is_misplaced(errno))
        return file ? OpenedConfig{std::move(file), Found::level, 0} : failed_open(errno);
    if (!set_kept_file_aside("KOVA_get_debug_level", kova_config_path, "the configuration file"))
        return {{}, Found::failed, errno};
    return {{}, Found::missing, 0};
}

Found read_level()
{
    const OpenedConfig opened = open_config_file();
    if (opened.found == Found::failed)
        LOG_ERROR("Failed to read %s: %s.", kova_config_path, strerror(opened.error));
    if (opened.found != Found::level)
        return opened.found;

    // The level changes only once the whole file is read.
    std::optional<int> level;
    bool needs_repair = false;
    LineReader lines(opened.file);
    while (lines.next()) {
        const std::optional<int64_t> found = level_on(lines.line());
        if (!found)
            continue;
        if (*found >= log_disabled && *found <= log_debug)
            level = static_cast<int>(*found);
        else
            needs_repair = true;
    }
    if (lines.failed()) {
        LOG_ERROR("Failed to read %s: %s.", kova_config_path, strerror(errno));
        return Found::failed;
    }
    if (level)
        kova_debug_level = *level;
    if (needs_repair)
        KOVA_set_debug_level();
    return Found::level;
}

} // namespace

KOVA_status_t KOVA_get_debug_level()
{
    return read_level() == Found::level ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// The file is replaced whole, so that a kill or a full disk leaves the old level rather than an empty file. The lock
// keeps two processes from passing each other's half-written file into place.
KOVA_status_t KOVA_set_debug_level()
{
    const File lock = open_config_lock();
    const KOVA_status_t locked = lock ? lock.lock() : KOVA_STATUS_FAILURE;
    if (locked == KOVA_STATUS_IN_USE)
        return File::refuse_held_elsewhere(__func__, kova_config_path);
    const bool replaced = locked == KOVA_STATUS_SUCCESS &&
                          replace_kept_file(kova_config_path, config_temporary_path, mode_public_file,
                                            formatted("%s%s%d", config_comment, level_key, kova_debug_level));
    return replaced ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t KOVA_update_loglevel()
{
    if (read_level() == Found::missing)
        KOVA_set_debug_level();
    if (const File file = open_kept_file(kova_config_path, "r"))
        static_cast<void>(fchmod(file.descriptor(), mode_public_file));
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t handle_KOVADebugLevel(node* property, char* value, int operation)
{
    if (operation == op_get) {
        // A file that cannot be read leaves the level in force, which is the answer; the log says why.
        read_level();
        SET_CACHE_PROP_VAL(property, "%d", kova_debug_level);
        copy_value(value, cached_value(property));
        return KOVA_STATUS_SUCCESS;
    }

    // A level that cannot be stored would be lost at the next read, so it is not taken.
    const int previous = std::exchange(kova_debug_level, static_cast<int>(leading_number(value)));
    if (KOVA_set_debug_level() != KOVA_STATUS_SUCCESS) {
        const Value why = host_kept_refused() ? host_kept_refusal() : strerror(errno);
        kova_debug_level = previous;
        // Another process that holds the file has said so already.
        if (kova_last_status_code == KOVA_STATUS_IN_USE)
            return KOVA_STATUS_FAILURE;
        return fail(KOVA_STATUS_CANNOT_SET, "Failed to save the log level in %s: %s.", kova_config_path, why.c_str());
    }
    SET_CACHE_PROP_VAL(property, "%s", value);
    return KOVA_STATUS_SUCCESS;
}
