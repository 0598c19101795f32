// The kernel's end of the management socket.
#pragma once

#include "platform/link/socket.h"

#include <atomic>
#include <list>
#include <thread>

namespace mgmt_link {

// Serves calls, each on a thread of its own, from construction to destruction. Only the process's owner and root may
// call. A request that is short, oversized or abandoned fails alone.
class Server {
public:
    // Throws std::system_error when it cannot listen at `path`, as when another server does.
    Server(std::string path, Kernel kernel);

    // Waits for the calls that the kernel is running.
    ~Server();

private:
    struct Connection {
        explicit Connection(int fd) : socket(fd) {}

        Socket socket;
        std::atomic<bool> done = false;
        std::jthread thread;
    };

    void accept_connections();
    void serve(const Socket& socket) const;

    std::string path_;
    Kernel kernel_;
    Socket listener_;
    std::list<Connection> connections_;
    std::thread acceptor_;
};

} // namespace mgmt_link
