// The socket's format, and what both of its ends need. One connection carries one call.
#pragma once

#include "platform/link/call.h"

#include <sys/un.h>

namespace mgmt_link {

// The parameters' bytes follow. The answer is the result as 32 bits, and then the same parameters.
struct [[gnu::packed]] RequestHeader {
    char name[32];
    char vendor[32];
    uint32_t version;
    uint32_t has_callback;
    uint64_t callback;
    uint32_t parameter_count;
    uint32_t parameter_sizes[most_parameters];
};

class Socket {
public:
    Socket(); // a new stream socket
    explicit Socket(int fd) : fd_(fd) {}
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket();

    int fd() const { return fd_; }

    // Each moves all of the bytes or fails.
    bool send(const void* data, size_t size) const;
    bool receive(void* data, size_t size) const;

    bool peer_is_owner() const;

private:
    int fd_;
};

// Nothing when the path is too long for a socket.
std::optional<sockaddr_un> address_of(const std::string& path);

} // namespace mgmt_link
