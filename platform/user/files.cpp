// The host's files and character devices.
#include "host.h"
#include "platform/user/environment.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <optional>
#include <string>
#include <sys/ioctl.h>
#include <sys/syscall.h>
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

bool is_name(std::string_view component)
{
    return !component.empty() && component != "." && component != ".." && component.find('/') == std::string_view::npos;
}

// The host's path of a name in an open folder. The product names one component at a time, so that no part of a path
// that it did not check can lead elsewhere; a caller that names more is refused.
std::optional<std::string> path_in(int folder, const char* name)
{
    const std::string_view component = name ? name : "";
    if (!is_name(component)) {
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

// Why the last walk of this thread stopped short, for host_kept_refusal, and what kind of stop it was.
thread_local std::string refusal;

enum class Stop { none, missing, refused, failed };
thread_local Stop stop = Stop::none;

// Tells what kind of stop a refusal was. The walk's rule refuses unless told otherwise.
bool as(Stop kind, bool result)
{
    stop = kind;
    return result;
}

// Fails a walk with `error`, and says which place of the host stopped it and why.
[[gnu::format(printf, 3, 4)]] bool refuse(int error, const std::string& where, const char* why, ...)
{
    char reason[160];
    va_list arguments;
    va_start(arguments, why);
    vsnprintf(reason, sizeof reason, why, arguments);
    va_end(arguments);
    refusal = (where.empty() ? "/" : where) + ' ' + reason;
    stop = Stop::refused;
    errno = error;
    return false;
}

// The host's path of a name in a folder whose host's path is `folder`.
std::string joined(const std::string& folder, const std::string& name)
{
    return folder + '/' + name;
}

// Whose a place of the walk is: the host's, the program's own, or the host's and the last folder of a shared file.
enum class Owner { host, own, host_sharing };

bool others_may_write(const struct stat& facts)
{
    return (facts.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder that root lets anyone write, where the sticky bit keeps each user's files its own, such as /tmp.
bool is_shared(const struct stat& facts)
{
    return facts.st_uid == 0 && (facts.st_mode & S_ISVTX) != 0;
}

// The folders from the host's root down to where a walk stands, each open and with its host's path, so that ".." goes
// back up the way that was taken and never above the root.
class Walk {
public:
    explicit Walk(int root) : folders_{{root, ""}} {}
    Walk(const Walk&) = delete;
    ~Walk()
    {
        for (const Folder& folder : folders_)
            close_keeping_errno(folder.fd);
    }

    int here() const { return folders_.back().fd; }
    const std::string& where() const { return folders_.back().path; }
    bool is_shared_here() const { return folders_.back().shared; }

    void down(int fd, std::string path, bool shared) { folders_.push_back({fd, std::move(path), shared}); }
    void up()
    {
        if (folders_.size() > 1) {
            close(folders_.back().fd);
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
        const int fd = folders_.back().fd;
        folders_.pop_back();
        return fd;
    }

private:
    struct Folder {
        int fd;
        std::string path;
        bool shared; // taken only as the last folder of a shared file
    };
    std::vector<Folder> folders_;
};

// Only root and this process's user may have put what lies in a folder on the way, or a link there: a folder belongs
// to one of them, and no one else may write it. The program's own folders are its user's. The one exception is the
// last folder of a shared file, which may be a sticky one of root's. Whether the folder is the shared one is told back.
bool is_sound(int fd, Owner owner, const std::string& where, bool& shared)
{
    const uid_t self = geteuid();
    struct stat facts;
    if (fstat(fd, &facts) != 0)
        return as(Stop::failed, refuse(errno, where, "cannot be examined: %s", strerror(errno)));
    shared = owner == Owner::host_sharing && is_shared(facts);
    if (shared)
        return true;
    const int error = owner == Owner::own ? EPERM : ENOENT;
    if (facts.st_uid != self && (owner == Owner::own || facts.st_uid != 0))
        return refuse(error, where, "belongs to uid %u", static_cast<unsigned>(facts.st_uid));
    if (others_may_write(facts))
        return refuse(error, where, "may be written by its group or others (mode %04o)",
                      static_cast<unsigned>(facts.st_mode & 07777));
    return true;
}

// How a step treats what it meets.
struct Step {
    Owner owner;                     // a link is followed in the host's folders only
    const std::string* path;         // the host's path of the component, for a step that may fail by a fault
    std::optional<mode_t> made_mode; // of a folder to make where none is
};

bool step(Walk& walk, const std::string& name, const Step& how, int& hops);

// Goes on from the link's folder, or from the root, along a link's content. Each folder on the way is checked as the
// one that the link stands for.
bool follow(Walk& walk, std::string_view target, Owner owner, int& hops)
{
    if (target.starts_with('/'))
        walk.to_root();
    for (size_t start = 0; start < target.size();) {
        const size_t end = std::min(target.find('/', start), target.size());
        const std::string name(target.substr(start, end - start));
        if (!name.empty() && !step(walk, name, {.owner = owner, .path = nullptr, .made_mode = std::nullopt}, hops))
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
    const std::string where = joined(walk.where(), name);
    if (walk.is_shared_here())
        return refuse(ENOENT, walk.where(), "may be written by others, and so leads nowhere further");
    if (name == "..") {
        walk.up();
        return true;
    }
    if (how.path && environment().strikes(user::file_open, *how.path))
        return as(Stop::failed, refuse(errno, where, "cannot be opened: %s", strerror(errno)));
    int fd = openat(walk.here(), name.c_str(), folder_flags);
    if (fd < 0 && errno == ENOENT && how.made_mode) {
        if (how.path && environment().strikes(user::file_change, *how.path))
            return as(Stop::failed, refuse(errno, where, "cannot be made: %s", strerror(errno)));
        if (mkdirat(walk.here(), name.c_str(), *how.made_mode) == 0 || errno == EEXIST)
            fd = openat(walk.here(), name.c_str(), folder_flags);
    }
    if (fd >= 0) {
        bool shared = false;
        if (!is_sound(fd, how.owner, where, shared)) {
            close_keeping_errno(fd);
            return false;
        }
        walk.down(fd, where, shared);
        return true;
    }
    if (errno == ENOENT)
        return as(Stop::missing, refuse(ENOENT, where, "is missing"));
    if (errno != ENOTDIR && errno != ELOOP)
        return as(Stop::failed, refuse(errno, where, "cannot be opened: %s", strerror(errno)));

    // A link fails as any other thing that is no folder would. It is read from the descriptor that was checked.
    const int link = openat(walk.here(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat facts;
    const bool is_link = link >= 0 && fstat(link, &facts) == 0 && S_ISLNK(facts.st_mode);
    char target[PATH_MAX];
    ssize_t length = -1;
    if (!is_link)
        refuse(ENOTDIR, where, "is no folder");
    else if (how.owner == Owner::own)
        refuse(ELOOP, where, "is a link");
    else if (facts.st_uid != 0 && facts.st_uid != geteuid())
        refuse(ENOENT, where, "is a link of uid %u", static_cast<unsigned>(facts.st_uid));
    else if (++hops > max_link_hops)
        refuse(ELOOP, where, "lies past %d links", max_link_hops);
    else if ((length = readlinkat(link, "", target, sizeof target)) < 0)
        as(Stop::failed, refuse(errno, where, "cannot be read: %s", strerror(errno)));
    else if (length == static_cast<ssize_t>(sizeof target))
        refuse(ENAMETOOLONG, where, "is a link too long to follow");
    if (link >= 0)
        close_keeping_errno(link);
    if (length < 0 || length == static_cast<ssize_t>(sizeof target))
        return false;
    return follow(walk, std::string_view(target, static_cast<size_t>(length)), how.owner, hops);
}

// Opens the folder that the first `count` names lead to. Gives a descriptor of this process alone, or -1.
int walk_to(const std::vector<std::string>& names, size_t count, size_t own, bool makes, mode_t mode, bool shares,
            std::string& path)
{
    refusal.clear();
    stop = Stop::none;
    if (environment().strikes(user::file_open, "/")) {
        as(Stop::failed, refuse(errno, "/", "cannot be opened: %s", strerror(errno)));
        return -1;
    }
    const int root = open(environment().locate("/").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        as(Stop::failed, refuse(errno, "/", "cannot be opened: %s", strerror(errno)));
        return -1;
    }
    Walk walk(root);
    bool shared = false;
    if (!is_sound(root, Owner::host, "/", shared))
        return -1;
    int hops = 0;
    for (size_t index = 0; index < count; ++index) {
        path += '/' + names[index];
        const Owner owner =
            index + own < count ? (shares && index + 1 == count ? Owner::host_sharing : Owner::host) : Owner::own;
        const Step how = {.owner = owner, .path = &path, .made_mode = makes ? std::optional(mode) : std::nullopt};
        if (!step(walk, names[index], how, hops))
            return -1;
    }
    if (path.empty())
        path = "/";
    return walk.release();
}

// The check on a kept file that was just opened. In a shared folder only a file of this user's is taken.
int checked(int fd, int flags, bool shared, const std::string& path)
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
    if (shared && facts.st_uid != geteuid()) {
        close(fd);
        refuse(EPERM, path, "belongs to uid %u", static_cast<unsigned>(facts.st_uid));
        return -1;
    }
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        close_keeping_errno(fd);
        return -1;
    }
    return fd;
}

// Whether a folder of the walk is a shared one, which only a file of this user's may be taken from.
bool is_shared_folder(int folder)
{
    struct stat facts;
    return fstat(folder, &facts) == 0 && is_shared(facts);
}

int open_kept_in(int folder, const char* name, const std::string& path, int flags, mode_t mode)
{
    if (environment().strikes(user::file_open, path))
        return -1;
    const int fd = openat(folder, name, (flags & ~O_TRUNC) | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, mode);
    return fd < 0 ? -1 : checked(fd, flags, is_shared_folder(folder), path);
}

} // namespace

namespace {

// The host's path that `path` leads to, its links resolved as the host resolves them, for a kernel or an emulator
// without openat2. The last name's link stays where the open would not follow it.
std::optional<std::string> resolved_in_root(const char* path, int flags)
{
    std::vector<std::string> ahead;
    const auto push_front = [&](std::string_view text) {
        std::vector<std::string> names;
        for (size_t start = 0; start <= text.size();) {
            const size_t end = std::min(text.find('/', start), text.size());
            if (end > start)
                names.emplace_back(text.substr(start, end - start));
            start = end + 1;
        }
        ahead.insert(ahead.begin(), names.begin(), names.end());
    };
    push_front(path);
    const bool follows_last = (flags & O_NOFOLLOW) == 0 && (flags & (O_CREAT | O_EXCL)) != (O_CREAT | O_EXCL);
    std::vector<std::string> reached;
    int hops = 0;
    while (!ahead.empty()) {
        const std::string name = ahead.front();
        ahead.erase(ahead.begin());
        if (name == ".")
            continue;
        if (name == "..") {
            if (!reached.empty())
                reached.pop_back();
            continue;
        }
        reached.push_back(name);
        std::string here;
        for (const std::string& part : reached)
            here += '/' + part;
        const std::string place = environment().locate(here);
        struct stat facts;
        if (lstat(place.c_str(), &facts) != 0 || !S_ISLNK(facts.st_mode) || (ahead.empty() && !follows_last))
            continue;
        if (++hops > max_link_hops) {
            errno = ELOOP;
            return std::nullopt;
        }
        char target[PATH_MAX];
        const ssize_t length = readlink(place.c_str(), target, sizeof target);
        if (length < 0 || length == static_cast<ssize_t>(sizeof target)) {
            errno = length < 0 ? errno : ENAMETOOLONG;
            return std::nullopt;
        }
        reached.pop_back();
        const std::string_view text(target, static_cast<size_t>(length));
        if (text.starts_with('/'))
            reached.clear();
        push_front(text);
    }
    std::string whole;
    for (const std::string& part : reached)
        whole += '/' + part;
    return environment().locate(whole.empty() ? "/" : whole);
}

// Opens a path of the host as the host resolves it: a link met on the way that names an absolute path leads from the
// host's root, and ".." never above it, so that no link in the host's tree leads to a file of this machine.
int open_in_root(const char* path, int flags, mode_t mode)
{
    static std::atomic<bool> lacks_openat2 = false;
    if (!lacks_openat2.load(std::memory_order_relaxed)) {
        const int root = open(environment().locate("/").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (root < 0)
            return -1;
        // Unlike open, openat2 refuses a mode that no file is made with.
        const bool makes = (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
        struct open_how how = {
            .flags = static_cast<uint64_t>(flags), .mode = makes ? mode : 0, .resolve = RESOLVE_IN_ROOT};
        const int fd = static_cast<int>(syscall(SYS_openat2, root, path, &how, sizeof how));
        close_keeping_errno(root);
        if (fd >= 0 || errno != ENOSYS)
            return fd;
        // qemu-i386 passes no openat2 on, for one.
        lacks_openat2.store(true, std::memory_order_relaxed);
    }
    const std::optional<std::string> place = resolved_in_root(path, flags);
    return place ? open(place->c_str(), flags, mode) : -1;
}

} // namespace

int host_open(const char* path, int flags, mode_t mode)
{
    if (environment().strikes(user::file_open, path))
        return -1;

    // A device of the stand-in needs only a descriptor to be known by.
    const bool is_device = environment().devices.contains(path);
    const int fd = is_device ? open("/dev/null", flags | O_CLOEXEC, mode) : open_in_root(path, flags | O_CLOEXEC, mode);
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
    const int fd = walk_to(*names, names->size(), own, (flags & O_CREAT) != 0, mode, false, walked);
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

namespace {

int open_kept(const char* path, unsigned own, int flags, mode_t mode, bool shares)
{
    const std::optional<std::vector<std::string>> names = names_of(path);
    if (!names)
        return -1;
    if (names->empty() || std::string_view(path).ends_with('/')) {
        errno = EINVAL;
        return -1;
    }
    std::string walked;
    const int folder = walk_to(*names, names->size() - 1, own == 0 ? 0 : own - 1, false, 0, shares, walked);
    if (folder < 0)
        return -1;
    walked += (walked == "/" ? "" : "/") + names->back();
    const int fd = open_kept_in(folder, names->back().c_str(), walked, flags, mode);
    close_keeping_errno(folder);
    if (fd >= 0)
        environment().note_open(fd, walked);
    return fd;
}

} // namespace

int host_open_kept(const char* path, unsigned own, int flags, mode_t mode)
{
    return open_kept(path, own, flags, mode, false);
}

int host_open_kept_shared(const char* path, int flags, mode_t mode)
{
    return open_kept(path, 1, flags, mode, true);
}

const char* host_kept_refusal(void)
{
    return refusal.c_str();
}

int host_kept_missing(void)
{
    return stop == Stop::missing;
}

int host_kept_refused(void)
{
    return stop == Stop::refused;
}

int host_is_misplaced(int error)
{
    return error == ELOOP || error == EINVAL || error == ENXIO || error == EISDIR || error == EMLINK;
}
