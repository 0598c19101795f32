#include "platform/link/socket.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace mgmt_link {
namespace {

template <typename Byte, typename Move>
bool move_all(Byte* bytes, size_t size, Move move)
{
    while (size > 0) {
        const ssize_t moved = move(bytes, size);
        if (moved < 0 && errno == EINTR)
            continue;
        if (moved <= 0)
            return false;
        bytes += moved;
        size -= static_cast<size_t>(moved);
    }
    return true;
}

} // namespace

Socket::Socket() : fd_(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}

Socket::~Socket()
{
    if (fd_ >= 0)
        close(fd_);
}

bool Socket::send(const void* data, size_t size) const
{
    return move_all(static_cast<const char*>(data), size,
                    [this](const char* bytes, size_t left) { return ::send(fd_, bytes, left, MSG_NOSIGNAL); });
}

bool Socket::receive(void* data, size_t size) const
{
    return move_all(static_cast<char*>(data), size,
                    [this](char* bytes, size_t left) { return recv(fd_, bytes, left, 0); });
}

bool Socket::peer_is_owner() const
{
    ucred peer{};
    socklen_t size = sizeof peer;
    return getsockopt(fd_, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && (peer.uid == geteuid() || peer.uid == 0);
}

std::optional<sockaddr_un> address_of(const std::string& path)
{
    sockaddr_un address{.sun_family = AF_UNIX};
    if (path.size() >= sizeof address.sun_path)
        return std::nullopt;
    path.copy(address.sun_path, path.size());
    return address;
}

} // namespace mgmt_link
