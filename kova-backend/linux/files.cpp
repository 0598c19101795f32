#include "kova-backend/linux/files.h"

#include "host.h"
#include "kova/log.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

mode_t persisted_mode(const char* path)
{
    Value name;
    if (get_flash_name(path, name) != KOVA_STATUS_SUCCESS)
        name.assign(path);
    const bool secret = std::ranges::any_of(secret_file_names, [&](const char* listed) { return name == listed; });
    return secret ? mode_private_file : mode_public_file;
}

// Past the limit, the long lines are left out; the others are kept with their line ends while they fit.
bool read_short_lines(const File& file, uint64_t size, FileData& data)
{
    LineReader lines(file, size);
    while (lines.next()) {
        if (lines.too_long()) {
            ++data.long_lines;
            continue;
        }
        const std::string_view line = lines.line();
        data.too_large = line.size() + lines.ended() > data.content.size() - 1 - data.size;
        if (data.too_large)
            return true;
        std::ranges::copy(line, data.content.chars() + data.size);
        data.size += line.size();
        if (lines.ended())
            data.content.chars()[data.size++] = '\n';
    }
    return !lines.failed();
}

} // namespace

std::optional<PlacedName> place_named_by(const char* path)
{
    const std::string_view whole = path ? path : "";
    const size_t slash = whole.rfind('/');
    PlacedName place;
    const std::string_view name = slash == std::string_view::npos ? whole : slice(whole, slash + 1);
    const std::string_view folder = slash == std::string_view::npos ? std::string_view(".")
                                    : slash == 0                    ? std::string_view("/")
                                                                    : slice(whole, 0, slash);
    if (name.empty() || name == "." || name == ".." || !place.name.assign(name) || !place.folder.assign(folder))
        return std::nullopt;
    return place;
}

// The file is removed from the folder that was checked, by its name there, so that no link swapped in meanwhile leads
// elsewhere.
void KOVA_delete_file(const char* path)
{
    const std::optional<PlacedName> place = place_named_by(path);
    const File folder(place ? host_open(place->folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0) : -1);
    if (!folder || is_library_place(path, folder, place->name.view()) ||
        faccessat(folder.descriptor(), place->name.c_str(), R_OK, 0) != 0)
        return;
    LOG_DEBUG(" %s deleted", path);
    host_unlinkat(folder.descriptor(), place->name.c_str(), 0);
}

void KOVA_delete_kept_file(const char* path)
{
    if (remove_kept_file(path))
        LOG_AS("KOVA_delete_file", log_debug, " %s deleted", path);
    else if (errno != ENOENT)
        LOG_AS("KOVA_delete_file", log_error, "Failed to delete %s: %s.", path, strerror(errno));
}

KOVA_status_t kova_lock_file(const File& file)
{
    const KOVA_status_t status = file.lock();
    if (status == KOVA_STATUS_FAILURE)
        LOG_PLAIN(log_error, "%s Failed to get file lock\n", __func__);
    return status;
}

KOVA_status_t kova_unlock_file(const File& file)
{
    const struct flock whole_file = {.l_type = F_UNLCK, .l_whence = SEEK_SET};
    if (fcntl(file.descriptor(), F_SETLK, &whole_file) == 0)
        return KOVA_STATUS_SUCCESS;
    LOG_PLAIN(log_error, "%s Failed to unlock file\n", __func__);
    return KOVA_STATUS_FAILURE;
}

void KOVA_change_permissions_file(const char* path)
{
    const File file = open_kept_file(path, "r");
    if (file && fchmod(file.descriptor(), persisted_mode(path)) != 0)
        LOG_PLAIN(log_error, "Failed change the permissions for %s file\n", path);
}

KOVA_status_t get_flash_name(const char* path, Value& name)
{
    const char* const last_slash = path ? strrchr(path, '/') : nullptr;
    if (!last_slash || last_slash[1] == '\0')
        return KOVA_STATUS_FAILURE;
    name.assign(last_slash + 1);
    return KOVA_STATUS_SUCCESS;
}

std::optional<FileData> KOVA_get_file_data(const File& file, uint64_t most)
{
    const std::optional<uint64_t> size = file ? file.size() : std::nullopt;
    if (!size || !file.seek(0)) {
        LOG_ERROR("Invalid file pointer.");
        return std::nullopt;
    }
    if (*size == 0) {
        LOG_ERROR("File Size is Zero.");
        return std::nullopt;
    }

    FileData data;
    if (const uint64_t room = std::min(*size, most); room < INT_MAX)
        data.content = Buffer(static_cast<size_t>(room) + 1);
    if (!data.content) {
        LOG_ERROR("Failed allocate memory.");
        return std::nullopt;
    }
    if (*size <= most) {
        data.size = static_cast<size_t>(*size);
        if (!file.read_exactly(data.content.data(), data.size))
            return std::nullopt;
    } else if (!read_short_lines(file, *size, data)) {
        return std::nullopt;
    } else if (data.too_large) {
        data.content = Buffer();
        data.size = 0;
        return data;
    }

    data.line_feeds = static_cast<size_t>(std::ranges::count(data.text(), '\n'));
    LOG_DEBUG("no_of_lines = %d", static_cast<int>(data.line_feeds));
    LOG_DEBUG("fsize = %d", static_cast<int>(data.size));
    return data;
}
