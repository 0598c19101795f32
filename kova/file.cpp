// Files over the host's calls. A call that a signal interrupts is made again.
#include "kova/file.h"

#include "host.h"
#include "kova/log.h"
#include "kova/text.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

template <typename Call>
auto uninterrupted(Call call)
{
    auto result = call();
    while (result < 0 && errno == EINTR)
        result = call();
    return result;
}

std::optional<int> open_flags(const char* mode)
{
    const bool update = contains(mode, "+");
    switch (mode[0]) {
    case 'r':
        return update ? O_RDWR : O_RDONLY;
    case 'w':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | (contains(mode, "x") ? O_EXCL : O_TRUNC);
    case 'a':
        return (update ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
    default:
        return std::nullopt;
    }
}

// The folder that holds a file, as a path: "/" for one at the root, "." for a bare name.
Value folder_of(std::string_view path)
{
    const size_t last_slash = path.rfind('/');
    if (last_slash == std::string_view::npos)
        return ".";
    return slice(path, 0, std::max<size_t>(last_slash, 1));
}

} // namespace

File File::open(const char* path, int flags, mode_t permissions)
{
    return File(uninterrupted([&] { return host_open(path, flags, permissions); }));
}

std::optional<size_t> File::read(void* buffer, size_t size) const
{
    size_t done = 0;
    while (done < size) {
        const ssize_t count =
            uninterrupted([&] { return host_read(descriptor_, static_cast<char*>(buffer) + done, size - done); });
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            break;
        done += static_cast<size_t>(count);
    }
    return done;
}

bool File::write(const void* data, size_t size) const
{
    for (size_t done = 0; done < size;) {
        const ssize_t count =
            uninterrupted([&] { return host_write(descriptor_, static_cast<const char*>(data) + done, size - done); });
        if (count <= 0)
            return false;
        done += static_cast<size_t>(count);
    }
    return true;
}

bool File::seek(uint64_t offset) const
{
    return lseek(descriptor_, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<uint64_t> File::size() const
{
    struct stat facts;
    if (fstat(descriptor_, &facts) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(facts.st_size);
}

bool File::truncate(uint64_t size) const
{
    return uninterrupted([&] { return ftruncate(descriptor_, static_cast<off_t>(size)); }) == 0;
}

bool File::sync() const
{
    return uninterrupted([&] { return host_fsync(descriptor_); }) == 0;
}

bool File::lock() const
{
    return uninterrupted([&] { return host_lock_file(descriptor_); }) == 0;
}

bool File::close()
{
    return descriptor_ < 0 || host_close(release()) == 0;
}

File KOVA_file_open(const char* path, const char* mode, mode_t permissions)
{
    if (!path || !mode)
        return {};
    LOG_DEBUG(" opening %s in %s mode", path, mode);
    const std::optional<int> flags = open_flags(mode);
    return flags ? File::open(path, *flags, permissions) : File();
}

File open_kept_folder(const char* path)
{
    // A trailing slash would have a link followed after all.
    std::string_view name = path;
    while (name.size() > 1 && name.ends_with('/'))
        name.remove_suffix(1);
    return File::open(Value(name).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
}

File open_kept_file(const char* path, const char* mode, mode_t permissions)
{
    const std::optional<int> flags = path && mode ? open_flags(mode) : std::nullopt;
    if (!flags)
        return {};
    LOG_AS("KOVA_file_open", log_debug, " opening %s in %s mode", path, mode);
    if (!open_kept_folder(folder_of(path).c_str()))
        return {};

    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come. On a regular file it changes nothing.
    File file = File::open(path, *flags | O_NOFOLLOW | O_NONBLOCK, permissions);
    struct stat facts;
    if (file && (fstat(file.descriptor(), &facts) != 0 || !S_ISREG(facts.st_mode))) {
        errno = EINVAL;
        return {};
    }
    return file;
}

bool replace_kept_file(const char* path, const char* temporary_path, mode_t mode, std::string_view content)
{
    // What a killed process left behind may have another mode, or be open somewhere. An exclusive creation follows no
    // link.
    host_unlink(temporary_path);

    File temporary = open_kept_file(temporary_path, "wx", mode);
    const bool written = temporary && fchmod(temporary.descriptor(), mode) == 0 && temporary.write(content) &&
                         temporary.sync() && temporary.close();
    if (!written || host_rename(temporary_path, path) != 0) {
        host_unlink(temporary_path);
        return false;
    }

    // The rename has happened by now and cannot be taken back, so a failure here is not one of the change.
    if (const File folder = open_kept_folder(folder_of(path).c_str()))
        static_cast<void>(folder.sync());
    return true;
}

std::optional<char> LineReader::next_character()
{
    if (position_ == block_size_) {
        const std::optional<size_t> count = file_.read(block_, sizeof block_);
        failed_ |= !count;
        block_size_ = count.value_or(0);
        position_ = 0;
        if (block_size_ == 0)
            return std::nullopt;
    }
    return block_[position_++];
}

bool LineReader::next()
{
    length_ = 0;
    too_long_ = false;
    std::optional<char> c;
    while (!failed_ && (c = next_character()) && *c != '\n') {
        if (length_ < max_line_length)
            line_[length_++] = *c;
        else
            too_long_ = true;
    }
    line_[length_] = '\0';
    return !failed_ && (c || length_ != 0);
}
