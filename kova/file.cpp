// Files over the host's calls. A call that a signal interrupts is made again.
#include "kova/file.h"

#include "host.h"
#include "kova/last_status.h"
#include "kova/log.h"
#include "kova/public_call.h"
#include "kova/text.h"
#include "kova_kept_files.h"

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

constexpr mode_t mode_created_folder = 0755;

unsigned count_names(std::string_view path)
{
    unsigned count = 0;
    for (const std::string_view name : split(path, '/'))
        count += !name.empty();
    return count;
}

// How many of a kept path's last components are the library's own: one of its folders and what lies below, or else
// the file alone.
unsigned own_part(std::string_view path, bool names_a_file)
{
    const auto own_from = [&](std::string_view folder) -> std::optional<unsigned> {
        const std::string_view bare = slice(folder, 0, folder.size() - 1);
        if (path != bare && !path.starts_with(folder))
            return std::nullopt;
        return 1 + count_names(slice(path, bare.size()));
    };
    for (const char* folder : {kova_config_folder, kova_log_folder})
        if (const std::optional<unsigned> own = own_from(folder))
            return *own;
    for (const char* folder : kova_earlier_folders)
        if (const std::optional<unsigned> own = own_from(folder))
            return *own;
    return names_a_file ? 1 : 0;
}

template <typename Call>
File opened(Call call)
{
    return File(uninterrupted(call));
}

// A name in a kept folder.
File open_in(const File& folder, const char* name, int flags, mode_t permissions)
{
    return opened([&] { return host_open_kept_at(folder.descriptor(), name, flags, permissions); });
}

// Keeps errno across the tidying up after a failure.
template <typename Call>
void keeping_errno(Call call)
{
    const int error = errno;
    call();
    errno = error;
}

// A folder as the host resolves its path, following its links, as it does for a file that a caller names there.
File folder_as_resolved(const char* path)
{
    return opened([&] { return host_open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK, 0); });
}

// The files that the library keeps beside others', in a folder that anyone may write: its lock files and the plug-in's
// trace.
bool is_kept_in_shared_folder(std::string_view name)
{
    return is_lock_file_name(name) || name == KOVA_PLUGIN_TRACE_NAME;
}

bool is_same_file(const File& one, const File& other)
{
    struct stat first, second;
    return one && other && fstat(one.descriptor(), &first) == 0 && fstat(other.descriptor(), &second) == 0 &&
           first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

} // namespace

unsigned kova_own_part(const char* path, int names_a_file)
{
    return own_part(path ? path : "", names_a_file != 0);
}

File File::open(const char* path, int flags, mode_t permissions)
{
    if (is_kept_path(path))
        return opened([&] { return host_open_kept(path, own_part(path, true), flags, permissions); });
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

KOVA_status_t File::lock() const
{
    // Short enough that a change which another process ends soon is hardly delayed.
    constexpr uint64_t retry_us = 100'000;

    // Measured on a clock that nobody sets, so that a step of the host's time neither ends the wait at once nor draws
    // it out. The waits of one call share the limit.
    const uint64_t allowed = lock_wait_limit_us - std::min(lock_wait_limit_us, lock_waits_us());
    const uint64_t started = host_monotonic_us();
    KOVA_status_t status = KOVA_STATUS_IN_USE;
    for (;;) {
        if (const std::optional<bool> taken = try_lock(); taken != false) {
            status = taken == true ? KOVA_STATUS_SUCCESS : KOVA_STATUS_FAILURE;
            break;
        }
        const uint64_t waited = host_monotonic_us() - started;
        if (waited >= allowed)
            break;
        host_sleep_us(std::min(retry_us, allowed - waited));
    }
    add_lock_wait_us(host_monotonic_us() - started);
    return status;
}

KOVA_status_t File::refuse_held_elsewhere(const char* caller, const char* path)
{
    // After the first lock that a call gave up on, it waits for no other.
    if (locks_given_up() == 0)
        LOG_AS(caller, log_error, "Another process holds %s, and has not released it in %d seconds.", path,
               static_cast<int>(lock_wait_limit_us / 1'000'000));
    return fail(KOVA_STATUS_IN_USE,
                "Another process, which may be another user's, holds %s, and has not released it. Please try again "
                "once it has ended.",
                path);
}

std::optional<bool> File::try_lock() const
{
    if (uninterrupted([&] { return host_try_lock_file(descriptor_); }) == 0)
        return true;
    if (errno == EAGAIN || errno == EACCES)
        return false;
    return std::nullopt;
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

File open_kept_folder(const char* path, Missing missing)
{
    const std::string_view whole = path ? path : "";
    const int flags = missing == Missing::is_created ? O_CREAT : 0;
    return opened([&] { return host_open_kept_folder(path, own_part(whole, false), flags, mode_created_folder); });
}

File open_kept_file(const char* path, const char* mode, mode_t permissions)
{
    const std::optional<int> flags = path && mode ? open_flags(mode) : std::nullopt;
    if (!flags)
        return {};
    LOG_AS("KOVA_file_open", log_debug, " opening %s in %s mode", path, mode);
    return opened([&] { return host_open_kept(path, own_part(path, true), *flags, permissions); });
}

bool is_kept_path(const char* path)
{
    return path && own_part(path, false) > 0;
}

// The library's folders are reached as the library reaches them, through the host's links; the shared folder, which
// that walk does not take, as the host resolves it.
bool is_library_place(const char* path, const File& folder, std::string_view name)
{
    if (is_kept_path(path))
        return true;
    for (const char* own : {kova_config_folder, kova_log_folder})
        if (is_same_file(folder, open_kept_folder(own)))
            return true;
    for (const char* own : kova_earlier_folders)
        if (is_same_file(folder, open_kept_folder(own)))
            return true;
    static_assert(std::string_view(kova_lock_folder) == KOVA_PLUGIN_TRACE_FOLDER);
    static_assert(std::string_view(KOVA_PLUGIN_TRACE_PATH) == KOVA_PLUGIN_TRACE_FOLDER "/" KOVA_PLUGIN_TRACE_NAME);
    return is_kept_in_shared_folder(name) && is_same_file(folder, folder_as_resolved(kova_lock_folder));
}

bool is_misplaced(int error)
{
    return host_is_misplaced(error) != 0;
}

Value PlacedName::path() const
{
    return formatted("%s%s%s", folder.c_str(), folder.view() == "/" ? "" : "/", name.c_str());
}

std::optional<PlacedName> place_of(const char* path)
{
    std::string_view whole = path ? path : "";
    while (whole.size() > 1 && whole.ends_with('/'))
        whole.remove_suffix(1);
    const size_t last_slash = whole.rfind('/');
    const std::string_view name = slice(whole, last_slash + 1);
    if (!whole.starts_with('/') || name.empty() || name == "." || name == "..") {
        errno = EINVAL;
        return std::nullopt;
    }
    return PlacedName{slice(whole, 0, std::max<size_t>(last_slash, 1)), name};
}

File open_or_set_aside(const char* caller, const char* path, const char* kind, const char* mode, mode_t permissions)
{
    File file = open_kept_file(path, mode, permissions);
    if (!file && is_misplaced(errno) && set_kept_file_aside(caller, path, kind))
        file = open_kept_file(path, mode, permissions);
    return file;
}

bool replace_kept_file(const char* path, const char* temporary_path, mode_t mode, std::string_view content)
{
    const std::optional<PlacedName> place = place_of(path);
    const std::optional<PlacedName> temporary = place ? place_of(temporary_path) : std::nullopt;
    if (!temporary || temporary->folder.view() != place->folder.view()) {
        errno = EINVAL;
        return false;
    }
    const File folder = open_kept_folder(place->folder.c_str());
    if (!folder)
        return false;

    // What a killed process left behind may have another mode, or be open somewhere; its name is removed. What cannot
    // be a file of ours is set aside, as anywhere else.
    if (open_in(folder, temporary->name.c_str(), O_RDONLY, 0))
        static_cast<void>(host_unlinkat(folder.descriptor(), temporary->name.c_str(), 0));
    else if (is_misplaced(errno))
        set_kept_file_aside("replace_kept_file", temporary_path, "a temporary file");

    // The new file is created, which is what opening it for writing does.
    LOG_AS("KOVA_file_open", log_debug, " opening %s in %s mode", temporary_path, "w");
    File written_file = open_in(folder, temporary->name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode);
    if (!written_file)
        return false;
    const bool written = fchmod(written_file.descriptor(), mode) == 0 && written_file.write(content) &&
                         written_file.sync() && written_file.close();
    if (!written ||
        host_renameat(folder.descriptor(), temporary->name.c_str(), folder.descriptor(), place->name.c_str()) != 0) {
        keeping_errno([&] { host_unlinkat(folder.descriptor(), temporary->name.c_str(), 0); });
        return false;
    }

    // The rename has happened by now and cannot be taken back, so a failure here is not one of the change.
    static_cast<void>(folder.sync());
    return true;
}

bool remove_kept_file(const char* path)
{
    const std::optional<PlacedName> place = place_of(path);
    const File folder = place ? open_kept_folder(place->folder.c_str()) : File();
    return folder && host_unlinkat(folder.descriptor(), place->name.c_str(), 0) == 0;
}

bool move_kept_file(const char* from, const char* to)
{
    const std::optional<PlacedName> source = place_of(from);
    const std::optional<PlacedName> destination = source ? place_of(to) : std::nullopt;
    if (!destination)
        return false;
    const File source_folder = open_kept_folder(source->folder.c_str());
    const File destination_folder = source_folder ? open_kept_folder(destination->folder.c_str()) : File();
    return destination_folder && open_in(source_folder, source->name.c_str(), O_RDONLY, 0) &&
           host_renameat(source_folder.descriptor(), source->name.c_str(), destination_folder.descriptor(),
                         destination->name.c_str()) == 0;
}

Value damaged_file_name(const char* path, int number)
{
    return number == 0 ? formatted("%s.damaged", path) : formatted("%s.damaged.%d", path, number);
}

// The name is claimed first, with an empty file, so that the move replaces nothing but that file. All is done from one
// descriptor of the folder, so that a folder swapped meanwhile leads nowhere else.
bool set_kept_file_aside(const char* caller, const char* path, const char* kind)
{
    const std::optional<PlacedName> place = place_of(path);
    const File folder = place ? open_kept_folder(place->folder.c_str()) : File();
    const int fd = folder.descriptor();
    for (int number = 0; folder && number < max_damaged_files; ++number) {
        const Value name = damaged_file_name(place->name.c_str(), number);
        File claim = open_in(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL, mode_private_file);
        if (!claim && errno == EEXIST)
            continue;
        if (!claim || !claim.close())
            break;

        // A folder cannot take the place of a file, only that of a free name.
        bool moved = host_renameat(fd, place->name.c_str(), fd, name.c_str()) == 0;
        if (!moved && (errno == ENOTDIR || errno == EISDIR) && host_unlinkat(fd, name.c_str(), 0) == 0)
            moved = host_renameat(fd, place->name.c_str(), fd, name.c_str()) == 0;
        if (!moved) {
            keeping_errno([&] { host_unlinkat(fd, name.c_str(), 0); });
            break;
        }

        // It may hold secrets. What is no file of ours alone keeps its mode.
        if (const File kept = open_in(folder, name.c_str(), O_RDONLY, 0))
            static_cast<void>(fchmod(kept.descriptor(), mode_private_file));
        LOG_AS(caller, log_error, "%s cannot be %s. So moving it to %s%s%s.", path, kind, place->folder.c_str(),
               place->folder.view() == "/" ? "" : "/", name.c_str());
        return true;
    }
    LOG_AS(caller, log_error, "%s cannot be %s, and failed to move it: %s.", path, kind, strerror(errno));
    return false;
}

bool LineReader::fill_block()
{
    if (position_ < block_size_)
        return true;
    if (failed_ || left_ == 0)
        return false;
    const std::optional<size_t> count =
        file_.read(block_, static_cast<size_t>(std::min<uint64_t>(sizeof block_, left_)));
    failed_ = !count;
    block_size_ = count.value_or(0);
    position_ = 0;
    left_ -= block_size_;
    return block_size_ > 0;
}

bool LineReader::next()
{
    for (std::string_view skipped; rest(skipped);) {
    }
    length_ = 0;
    ended_ = false;
    too_long_ = false;

    // One character more than a line may have is held, since a carriage return there may yet end a short line.
    constexpr size_t held_most = max_line_length + 1;
    while (!ended_ && !in_rest_ && fill_block()) {
        const std::string_view block(block_ + position_, block_size_ - position_);
        const size_t feed = block.find('\n');
        const std::string_view piece = block.substr(0, feed);
        const size_t taken = std::min(piece.size(), held_most - length_);
        std::copy_n(piece.data(), taken, line_ + length_);
        length_ += taken;
        position_ += taken;
        in_rest_ = taken < piece.size();
        if (!in_rest_ && feed != std::string_view::npos) {
            ++position_;
            ended_ = true;
        }
    }
    if (failed_)
        return false;

    const size_t bare_length = length_ - (length_ > 0 && line_[length_ - 1] == '\r' ? 1 : 0);
    if (in_rest_ || bare_length > max_line_length) {
        too_long_ = true;
        rest_ends_ = ended_;
        ended_ = false;
        past_start_ = line_[max_line_length];
        past_start_held_ = true;
        length_ = max_line_length;
    }
    line_[length_] = '\0';
    return ended_ || length_ != 0;
}

bool LineReader::rest(std::string_view& piece)
{
    if (past_start_held_) {
        past_start_held_ = false;
        piece = {&past_start_, 1};
        return true;
    }
    if (!in_rest_ || !fill_block()) {
        ended_ = ended_ || rest_ends_;
        rest_ends_ = false;
        in_rest_ = false;
        return false;
    }
    const std::string_view block(block_ + position_, block_size_ - position_);
    const size_t feed = block.find('\n');
    piece = block.substr(0, feed);
    position_ += piece.size();
    if (feed != std::string_view::npos) {
        ++position_;
        ended_ = true;
        in_rest_ = false;
    }
    return true;
}
