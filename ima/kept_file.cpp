/*
 * Opens an absolute path one component at a time, each relative to the descriptor of the folder
 * before it, so that a folder exchanged for a symbolic link is refused instead of followed. The
 * last component is opened with the caller's flags and then judged through its own descriptor,
 * since its name could lead elsewhere by then. `Descriptor` owns whatever is open, so an early
 * return closes it.
 */
#include "ima/kept_file.h"

#include "host.h"

#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <utility>

namespace ima {
namespace {

constexpr size_t max_component = 255;

// Closes the descriptor that it holds when it takes another or goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(-1); }

    int fd() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            host_close(fd_);
        fd_ = fd;
    }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

} // namespace

int open_kept(const char* path, int flags, mode_t mode)
{
    std::string_view rest = path ? path : "";
    if (!rest.starts_with('/')) {
        errno = EINVAL;
        return -1;
    }

    // The platform places the host's root; from there on each step is checked.
    Descriptor folder(host_open("/", O_RDONLY | O_DIRECTORY, 0));
    while (folder.fd() >= 0) {
        rest.remove_prefix(rest.find_first_not_of('/'));
        const std::string_view component = rest.substr(0, rest.find('/'));
        rest.remove_prefix(component.size());
        if (component.size() > max_component) {
            errno = ENAMETOOLONG;
            return -1;
        }
        char name[max_component + 1] = {};
        component.copy(name, component.size());

        // For "/a//b/" this is false at "a" and true at "b", as trailing slashes name nothing
        // further.
        const bool last = rest.find_first_not_of('/') == std::string_view::npos;
        if (!last) {
            // The next folder is opened before `reset` closes the current one, which the call
            // still needs.
            folder.reset(host_openat(folder.fd(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK, 0));
            continue;
        }
        Descriptor file(host_openat(folder.fd(), name, flags | O_NOFOLLOW | O_NONBLOCK, mode));
        struct stat facts;
        if (file.fd() < 0 || fstat(file.fd(), &facts) != 0)
            return -1;
        if (!S_ISREG(facts.st_mode) || facts.st_nlink > 1) {
            errno = S_ISREG(facts.st_mode) ? EMLINK : EINVAL;
            return -1;
        }
        return file.release();
    }
    return -1;
}

} // namespace ima
