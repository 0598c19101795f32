#include "platform/link/server.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace mgmt_link {
namespace {

// How long a caller may stall in the middle of a request or an answer.
constexpr timeval patience{.tv_sec = 10};

template <size_t Width>
std::string text_of(const char (&field)[Width])
{
    return {field, strnlen(field, Width)};
}

// A server that was killed leaves its socket file behind.
void remove_if_stale(const sockaddr_un& address)
{
    struct stat facts {};
    if (lstat(address.sun_path, &facts) != 0 || !S_ISSOCK(facts.st_mode))
        return;
    const Socket probe;
    if (connect(probe.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED)
        unlink(address.sun_path);
}

} // namespace

Server::Server(std::string path, Kernel kernel) : path_(std::move(path)), kernel_(std::move(kernel))
{
    const std::optional<sockaddr_un> address = address_of(path_);
    if (!address)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), path_);
    remove_if_stale(*address);

    // The file takes the socket's mode, so it is never open to others.
    if (fchmod(listener_.fd(), S_IRUSR | S_IWUSR) != 0 ||
        bind(listener_.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
        listen(listener_.fd(), SOMAXCONN) != 0)
        throw std::system_error(errno, std::generic_category(), path_);
    acceptor_ = std::thread(&Server::accept_connections, this);
}

Server::~Server()
{
    unlink(path_.c_str());
    shutdown(listener_.fd(), SHUT_RDWR);
    acceptor_.join();
    for (const Connection& connection : connections_)
        shutdown(connection.socket.fd(), SHUT_RD);
    connections_.clear();
}

void Server::accept_connections()
{
    for (;;) {
        const int fd = accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0 && errno == EINVAL) // the listener was shut down
            return;
        connections_.remove_if([](const Connection& connection) { return connection.done.load(); });
        if (fd < 0)
            continue;

        Connection& connection = connections_.emplace_back(fd);
        connection.thread = std::jthread([this, &connection] {
            serve(connection.socket);
            shutdown(connection.socket.fd(), SHUT_RDWR);
            connection.done = true;
        });
    }
}

void Server::serve(const Socket& socket) const
{
    for (const int option : {SO_RCVTIMEO, SO_SNDTIMEO})
        setsockopt(socket.fd(), SOL_SOCKET, option, &patience, sizeof patience);

    RequestHeader header{};
    if (!socket.peer_is_owner() || !socket.receive(&header, sizeof header) || header.parameter_count > most_parameters)
        return;

    Call call{.name = text_of(header.name), .vendor = text_of(header.vendor), .version = header.version};
    if (header.has_callback)
        call.callback = uint64_t{header.callback};

    std::vector<std::vector<uint8_t>> parameters(header.parameter_count);
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (header.parameter_sizes[i] > largest_parameter)
            return;
        parameters[i].resize(header.parameter_sizes[i]);
        if (!socket.receive(parameters[i].data(), parameters[i].size()))
            return;
        call.parameters.emplace_back(parameters[i]);
    }

    const int32_t result = kernel_(call);
    bool sent = socket.send(&result, sizeof result);
    for (const std::vector<uint8_t>& parameter : parameters)
        sent = sent && socket.send(parameter.data(), parameter.size());
}

} // namespace mgmt_link
