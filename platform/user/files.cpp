// The host's files and character devices.
#include "host.h"
#include "platform/user/environment.h"

#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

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
