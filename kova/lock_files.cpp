// Advisory locks between processes, one for start-up and one for each adapter.
#include "host.h"
#include "kova/file.h"
#include "kova/text.h"
#include "kova_persist.h"

#include <cerrno>

namespace {

constexpr char start_up_lock_path[] = "/tmp/kova_lock_init.txt";
constexpr std::string_view start_up_lock_name = "kova_lock_init.txt";
// How the name of an adapter's lock, as on_adapter_lock makes it, begins and ends.
constexpr char adapter_lock_prefix[] = "KOVA_ASIC_", adapter_lock_suffix[] = ".txt";
constexpr uint64_t lock_wait_us = 3'000'000;

bool create_exclusively(const char* path)
{
    return static_cast<bool>(open_kept_file(path, "wx"));
}

KOVA_status_t acquire(const char* path)
{
    if (create_exclusively(path))
        return KOVA_STATUS_SUCCESS;
    if (errno != EEXIST)
        return KOVA_STATUS_FAILURE;
    host_sleep_us(lock_wait_us);
    return create_exclusively(path) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

KOVA_status_t release(const char* path)
{
    return remove_kept_file(path) ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
}

// A serial number comes from an adapter, and must not lead to another folder.
KOVA_status_t on_adapter_lock(const char* serial, KOVA_status_t (*operation)(const char* path))
{
    Value path;
    if (!serial || serial[0] == '\0' || contains(serial, "/") || !path.append_format("/tmp/KOVA_ASIC_%s.txt", serial))
        return KOVA_STATUS_FAILURE;
    return operation(path.c_str());
}

} // namespace

bool is_lock_file_name(std::string_view name)
{
    const std::string_view prefix = adapter_lock_prefix, suffix = adapter_lock_suffix;
    return name == start_up_lock_name ||
           (name.size() > prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix));
}

KOVA_status_t kova_init_acquire_lock()
{
    return acquire(start_up_lock_path);
}

KOVA_status_t kova_init_release_lock()
{
    return release(start_up_lock_path);
}

KOVA_status_t kova_acquire_lock(const char* adapter_serial)
{
    return on_adapter_lock(adapter_serial, acquire);
}

KOVA_status_t kova_release_lock(const char* adapter_serial)
{
    return on_adapter_lock(adapter_serial, release);
}

KOVA_status_t kova_lock_init()
{
    return KOVA_STATUS_SUCCESS;
}

KOVA_status_t kova_lock_free()
{
    return KOVA_STATUS_SUCCESS;
}
