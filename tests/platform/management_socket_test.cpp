// The socket that carries management calls between processes.
#include "platform/link/server.h"
#include "tests/support/files.h"

#include <algorithm>
#include <sys/socket.h>

#include <gtest/gtest.h>

namespace mgmt_link {
namespace {

class ManagementSocket : public testing::Test {
protected:
    // The kernel's side reverses every parameter and answers with the callback's number.
    static int reverse(const Call& call)
    {
        // The spans refer to the call's own bytes, so reversing them in place is also how the
        // answer gets back to the caller.
        for (const std::span<uint8_t> parameter : call.parameters)
            std::ranges::reverse(parameter);
        // Any name, vendor or version that arrived changed gives -1, so the 17 that the tests
        // expect also proves that these came through whole.
        return call.name == "driver" && call.vendor == "maker" && call.version == 3 ? static_cast<int>(*call.callback)
                                                                                    : -1;
    }

    std::optional<int> call(std::vector<uint8_t>& bytes) const
    {
        return call_through_socket(path, {"driver", "maker", 3, 17, {bytes}});
    }

    void connect_to_server(const Socket& socket) const
    {
        const sockaddr_un address = *address_of(path);
        ASSERT_EQ(connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }

    FileTree files;
    std::string path = files.root() + "/socket";
    // Declared last, so it is destroyed first, while the folder with its socket still exists. It
    // is optional so that a test can stop it and start another.
    std::optional<Server> server{std::in_place, path, reverse};
};

TEST_F(ManagementSocket, AShortOversizedOrAbandonedRequestFailsAlone)
{
    // Promises 100 bytes of parameter that are never sent, so the server is left waiting for the
    // rest.
    const RequestHeader promising{.has_callback = 1, .parameter_count = 1, .parameter_sizes = {100}};
    const Socket stalled;
    connect_to_server(stalled);
    stalled.send(&promising, sizeof promising);
    // The callers send nothing, half a header, or a whole header without its parameter. Their
    // sockets close at the end of each round, while `stalled` stays open.
    for (const size_t sent : {size_t{0}, sizeof promising / 2, sizeof promising}) {
        const Socket abandoned;
        connect_to_server(abandoned);
        abandoned.send(&promising, sent);
    }

    std::vector<uint8_t> oversized(largest_parameter + 1);
    oversized[0] = 1;
    EXPECT_EQ(call(oversized), std::nullopt);
    // A parameter one byte over the limit is refused with the caller's bytes left as they were.
    EXPECT_EQ(oversized[0], 1);

    std::vector<uint8_t> bytes{1, 2, 3};
    // The server still answers while the stalled caller holds its connection.
    EXPECT_EQ(call(bytes), 17);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{3, 2, 1}));

    server.reset(); // does not wait for the stalled caller
    EXPECT_EQ(call(bytes), std::nullopt);
}

TEST_F(ManagementSocket, ASecondServerIsRefusedButADeadOnesSocketIsReplaced)
{
    std::vector<uint8_t> bytes{1};
    EXPECT_THROW(Server(path, reverse), std::system_error);
    // The refused second server must not have taken the socket away from the first.
    EXPECT_EQ(call(bytes), 17);

    server.reset();
    {
        // Bound but closed without listening, this leaves a socket file that nobody answers. The
        // bind works only because the server that was stopped removed its own file; the new one
        // must replace this leftover.
        const Socket dead;
        const sockaddr_un address = *address_of(path);
        ASSERT_EQ(bind(dead.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    }
    server.emplace(path, reverse);
    EXPECT_EQ(call(bytes), 17);
}

} // namespace
} // namespace mgmt_link
