// System calls whose failure fails the test, and the file descriptors that they give.
#pragma once

#include <cerrno>
#include <system_error>
#include <unistd.h>

// Throws for a negative result, and passes any other on.
template <typename Number>
Number checked(Number result, const char* what)
{
    if (result < 0)
        throw std::system_error(errno, std::generic_category(), what);
    return result;
}

class Descriptor {
public:
    Descriptor(int fd, const char* what) : fd_(checked(fd, what)) {}
    Descriptor(const Descriptor&) = delete;
    ~Descriptor() { close(fd_); }

    int fd() const { return fd_; }

private:
    int fd_;
};
