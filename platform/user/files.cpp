// The host's files and character devices.
#include "host.h"
#include "platform/user/environment.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>
#include <vector>

using user::environment;

namespace {

// Runs a call of the C library on the place where `path` lies, unless a fault strikes it.
template <typename Call, typename... Arguments>
int on_path(user::Calls kind, Call call, const char* path, Arguments... arguments)
{
    if (environment().strikes(kind, path))
        return -1;
    return call(environment().locate(path).c_str(), arguments...);
}

bool strikes_descriptor(user::Calls kind, int fd)
{
    return environment().strikes(kind, environment().path_of(fd));
}

// The host's path of a name in an open folder. The product names one component at a time, so that no part of a path
// that it did not check can lead elsewhere; a caller that names more is refused.
std::optional<std::string> path_in(int folder, const char* name)
{
    const std::string_view component = name ? name : "";
    if (component.empty() || component == "." || component == ".." || component.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::string path = environment().path_of(folder);
    if (path.empty()) {
        errno = EBADF;
        return std::nullopt;
    }
    if (!path.ends_with('/'))
        path += '/';
    return path + std::string(component);
}

// As the kernel allows in one resolution.
constexpr int max_link_hops = 40;

constexpr int folder_flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Keeps errno across the tidying up after a failure.
void close_keeping_errno(int fd)
{
    const int error = errno;
    close(fd);
    errno = error;
}

bool is_name(std::string_view component)
{
    return !component.empty() && component != "." && component != ".." && component.find('/') == std::string_view::npos;
}

// The components of a path, skipping empty ones. Holds none for a path that names "." or "..", or is not absolute.
std::optional<std::vector<std::string>> names_of(const char* path)
{
    const std::string_view whole = path ? path : "";
    if (!whole.starts_with('/')) {
        errno = EINVAL;
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (size_t start = 0; start < whole.size();) {
        const size_t end = std::min(whole.find('/', start), whole.size());
        const std::string_view component = whole.substr(start, end - start);
        if (!component.empty() && !is_name(component)) {
            errno = EINVAL;
            return std::nullopt;
        }
        if (!component.empty())
            names.emplace_back(component);
        start = end + 1;
    }
    return names;
}

// The folders from the host's root down to where a walk stands, each open, so that ".." goes back up the way that
// was taken and never above the root.
class Walk {
public:
    explicit Walk(int root) : folders_{root} {}
    Walk(const Walk&) = delete;
    ~Walk()
    {
        for (const int fd : folders_)
            close_keeping_errno(fd);
    }

    int here() const { return folders_.back(); }
    void down(int fd) { folders_.push_back(fd); }
    void up()
    {
        if (folders_.size() > 1) {
            close(folders_.back());
            folders_.pop_back();
        }
    }
    void to_root()
    {
        while (folders_.size() > 1)
            up();
    }

    // The folder where the walk stands, which the caller now owns.
    int release()
    {
        const int fd = folders_.back();
        folders_.pop_back();
        return fd;
    }

private:
    std::vector<int> folders_;
};

// A link that another user could have made, or put in its place, is not the host's.
bool is_trusted(int folder, const struct stat& link)
{
    const uid_t self = geteuid();
    struct stat holder;
    return fstat(folder, &holder) == 0 && (link.st_uid == 0 || link.st_uid == self) &&
           (holder.st_uid == 0 || holder.st_uid == self) && (holder.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// How a step treats what it meets.
struct Step {
    bool follows_links;              // in the host's folders
    const std::string* path;         // the host's path of the component, for a step that may fail by a fault
    std::optional<mode_t> made_mode; // of a folder to make where none is
};

bool step(Walk& walk, const std::string& name, const Step& how, int& hops);

// Goes on from the link's folder, or from the root, along a link's content.
bool follow(Walk& walk, std::string_view target, int& hops)
{
    if (target.starts_with('/'))
        walk.to_root();
    for (size_t start = 0; start < target.size();) {
        const size_t end = std::min(target.find('/', start), target.size());
        const std::string name(target.substr(start, end - start));
        if (!name.empty() &&
            !step(walk, name, {.follows_links = true, .path = nullptr, .made_mode = std::nullopt}, hops))
            return false;
        start = end + 1;
    }
    return true;
}

// Takes the walk one folder down. What is met in place of that folder decides the error.
bool step(Walk& walk, const std::string& name, const Step& how, int& hops)
{
    if (name == ".")
        return true;
    if (name == "..") {
        walk.up();
        return true;
    }
    if (how.path && environment().strikes(user::file_open, *how.path))
        return false;
    int fd = openat(walk.here(), name.c_str(), folder_flags);
    if (fd < 0 && errno == ENOENT && how.made_mode) {
        if (how.path && environment().strikes(user::file_change, *how.path))
            return false;
        if (mkdirat(walk.here(), name.c_str(), *how.made_mode) == 0 || errno == EEXIST)
            fd = openat(walk.here(), name.c_str(), folder_flags);
    }
    if (fd >= 0) {
        walk.down(fd);
        return true;
    }
    if (errno != ENOTDIR && errno != ELOOP)
        return false;

    // A link fails as any other thing that is no folder would. It is read from the descriptor that was checked.
    const int link = openat(walk.here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts;
    const bool is_link = link >= 0 && fstat(link, &facts) == 0 && S_ISLNK(facts.st_mode);
    char target[PATH_MAX];
    ssize_t length = -1;
    if (!is_link)
        errno = ENOTDIR;
    else if (!how.follows_links)
        errno = ELOOP;
    else if (!is_trusted(walk.here(), facts))
        errno = ENOENT;
    else if (++hops > max_link_hops)
        errno = ELOOP;
    else if ((length = readlinkat(link, "", target, sizeof target)) == static_cast<ssize_t>(sizeof target))
        errno = ENAMETOOLONG;
    if (link >= 0)
        close_keeping_errno(link);
    if (length < 0 || length == static_cast<ssize_t>(sizeof target))
        return false;
    return follow(walk, std::string_view(target, static_cast<size_t>(length)), hops);
}

// Opens the folder that the first `count` names lead to. Gives a descriptor of this process alone, or -1.
int walk_to(const std::vector<std::string>& names, size_t count, size_t own, bool makes, mode_t mode, std::string& path)
{
    if (environment().strikes(user::file_open, "/"))
        return -1;
    const int root = open(environment().locate("/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return -1;
    Walk walk(root);
    int hops = 0;
    for (size_t index = 0; index < count; ++index) {
        path += '/' + names[index];
        const Step how = {.follows_links = index + own < count,
                          .path = &path,
                          .made_mode = makes ? std::optional(mode) : std::nullopt};
        if (!step(walk, names[index], how, hops))
            return -1;
    }
    if (path.empty())
        path = "/";
    return walk.release();
}

// The check on a kept file that was just opened.
int checked(int fd, int flags)
{
    struct stat facts;
    if (fstat(fd, &facts) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    if (!S_ISREG(facts.st_mode) || facts.st_nlink > 1) {
        close(fd);
        errno = S_ISREG(facts.st_mode) ? EMLINK : EINVAL;
        return -1;
    }
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

int open_kept_in(int folder, const char* name, const std::string& path, int flags, mode_t mode)
{
    if (environment().strikes(user::file_open, path))
        return -1;
    const int fd = openat(folder, name, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    return fd < 0 ? -1 : checked(fd, flags);
}

} // namespace

int host_open(const char* path, int flags, mode_t mode)
{
    if (environment().strikes(user::file_open, path))
        return -1;

    // A device of the stand-in needs only a descriptor to be known by.
    const bool is_device = environment().devices.contains(path);
    const int fd = open(is_device ? "/dev/null" : environment().locate(path).c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0)
        environment().note_open(fd, path);
    return fd;
}

// As in the C library, the descriptor is gone also when the call fails.
int host_close(int fd)
{
    const std::string path = environment().path_of(fd);
    environment().note_closed(fd);
    const int result = close(fd);
    return environment().strikes(user::file_close, path) ? -1 : result;
}

ssize_t host_read(int fd, void* buffer, size_t size)
{
    return strikes_descriptor(user::file_read, fd) ? -1 : read(fd, buffer, size);
}

ssize_t host_write(int fd, const void* data, size_t size)
{
    return strikes_descriptor(user::file_write, fd) ? -1 : write(fd, data, size);
}

int host_fsync(int fd)
{
    return strikes_descriptor(user::file_sync, fd) ? -1 : fsync(fd);
}

int host_ioctl(int fd, unsigned long request, void* argument)
{
    if (strikes_descriptor(user::device_request, fd))
        return -1;
    const auto device = environment().devices.find(environment().path_of(fd));
    if (device == environment().devices.end())
        return ioctl(fd, request, argument);

    const int error = device->second(request, argument);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}

int host_lock_file(int fd)
{
    if (strikes_descriptor(user::file_lock, fd))
        return -1;
    struct flock whole_file = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    return fcntl(fd, F_SETLKW, &whole_file);
}

int host_try_lock_file(int fd)
{
    if (strikes_descriptor(user::file_lock, fd))
        return -1;
    struct flock whole_file = {.l_type = F_WRLCK, .l_whence = SEEK_SET};
    return fcntl(fd, F_SETLK, &whole_file);
}

int host_openat(int folder, const char* name, int flags, mode_t mode)
{
    const std::optional<std::string> path = path_in(folder, name);
    if (!path || environment().strikes(user::file_open, *path))
        return -1;
    const int fd = openat(folder, name, flags | O_CLOEXEC, mode);
    if (fd >= 0)
        environment().note_open(fd, *path);
    return fd;
}

int host_mkdirat(int folder, const char* name, mode_t mode)
{
    const std::optional<std::string> path = path_in(folder, name);
    if (!path || environment().strikes(user::file_change, *path))
        return -1;
    return mkdirat(folder, name, mode);
}

int host_renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    const std::optional<std::string> from_path = path_in(from_folder, from);
    if (!from_path || !path_in(to_folder, to) || environment().strikes(user::file_rename, *from_path))
        return -1;
    return renameat(from_folder, from, to_folder, to);
}

int host_unlinkat(int folder, const char* name, int flags)
{
    const std::optional<std::string> path = path_in(folder, name);
    if (!path || environment().strikes(user::file_unlink, *path))
        return -1;
    return unlinkat(folder, name, flags);
}

int host_access(const char* path, int mode)
{
    return on_path(user::file_query, access, path, mode);
}

int host_chmod(const char* path, mode_t mode)
{
    return on_path(user::file_change, chmod, path, mode);
}

int host_mkdir(const char* path, mode_t mode)
{
    return on_path(user::file_change, mkdir, path, mode);
}

int host_rename(const char* from, const char* to)
{
    return on_path(user::file_rename, rename, from, environment().locate(to).c_str());
}

int host_unlink(const char* path)
{
    return on_path(user::file_unlink, unlink, path);
}

int host_open_kept_folder(const char* path, unsigned own, int flags, mode_t mode)
{
    const std::optional<std::vector<std::string>> names = names_of(path);
    if (!names)
        return -1;
    std::string walked;
    const int fd = walk_to(*names, names->size(), own, (flags & O_CREAT) != 0, mode, walked);
    if (fd >= 0)
        environment().note_open(fd, walked);
    return fd;
}

int host_open_kept_at(int folder, const char* name, int flags, mode_t mode)
{
    const std::optional<std::string> path = path_in(folder, name);
    if (!path)
        return -1;
    const int fd = open_kept_in(folder, name, *path, flags, mode);
    if (fd >= 0)
        environment().note_open(fd, *path);
    return fd;
}

int host_open_kept(const char* path, unsigned own, int flags, mode_t mode)
{
    const std::optional<std::vector<std::string>> names = names_of(path);
    if (!names)
        return -1;
    if (names->empty() || std::string_view(path).ends_with('/')) {
        errno = EINVAL;
        return -1;
    }
    std::string walked;
    const int folder = walk_to(*names, names->size() - 1, own == 0 ? 0 : own - 1, false, 0, walked);
    if (folder < 0)
        return -1;
    walked += (walked == "/" ? "" : "/") + names->back();
    const int fd = open_kept_in(folder, names->back().c_str(), walked, flags, mode);
    close_keeping_errno(folder);
    if (fd >= 0)
        environment().note_open(fd, walked);
    return fd;
}

int host_is_misplaced(int error)
{
    return error == ELOOP || error == EINVAL || error == ENXIO || error == EISDIR || error == EMLINK;
}
