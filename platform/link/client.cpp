// The calling end of the management socket.
#include "platform/link/socket.h"

#include <algorithm>
#include <sys/socket.h>

namespace mgmt_link {
namespace {

bool send_request(const Socket& socket, const Call& call)
{
    if (call.parameters.size() > most_parameters)
        return false;
    RequestHeader header{.version = call.version,
                         .has_callback = call.callback.has_value(),
                         .callback = call.callback.value_or(0),
                         .parameter_count = static_cast<uint32_t>(call.parameters.size())};
    call.name.copy(header.name, sizeof header.name);
    call.vendor.copy(header.vendor, sizeof header.vendor);
    for (size_t i = 0; i < call.parameters.size(); ++i)
        header.parameter_sizes[i] = static_cast<uint32_t>(call.parameters[i].size());

    return socket.send(&header, sizeof header) && std::ranges::all_of(call.parameters, [&](std::span<uint8_t> bytes) {
               return socket.send(bytes.data(), bytes.size());
           });
}

// The parameters change only once the whole answer is here.
std::optional<int> receive_answer(const Socket& socket, const Call& call)
{
    size_t total = 0;
    for (const std::span<uint8_t> parameter : call.parameters)
        total += parameter.size();

    int32_t result = 0;
    std::vector<uint8_t> answer(total);
    if (!socket.receive(&result, sizeof result) || !socket.receive(answer.data(), total))
        return std::nullopt;

    const uint8_t* next = answer.data();
    for (const std::span<uint8_t> parameter : call.parameters) {
        std::copy_n(next, parameter.size(), parameter.begin());
        next += parameter.size();
    }
    return result;
}

} // namespace

std::optional<int> call_through_socket(const std::string& path, const Call& call)
{
    const Socket socket;
    const std::optional<sockaddr_un> address = address_of(path);
    if (!address || connect(socket.fd(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
        return std::nullopt;
    if (!socket.peer_is_owner() || !send_request(socket, call))
        return std::nullopt;
    return receive_answer(socket, call);
}

} // namespace mgmt_link
