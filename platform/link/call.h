// A management call on its way from user space to the kernel, and the Unix socket that carries it between processes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mgmt_link {

// Where the socket lies in the host's file tree.
inline constexpr char socket_path[] = "/var/run/vmkmgmt.sock";

inline constexpr size_t most_parameters = 4;
inline constexpr size_t largest_parameter = size_t{128} * 1024;

struct Call {
    std::string name;
    std::string vendor;
    uint32_t version = 0;
    std::optional<uint64_t> callback; // without one, the call only asks whether the interface exists
    std::vector<std::span<uint8_t>> parameters;
};

// Runs a call, leaves the answers in its parameters, and returns the callback's result or a platform status.
using Kernel = std::function<int(const Call&)>;

// Runs a call in the process that listens at `path`. Returns nothing, with the parameters unchanged, when it cannot.
std::optional<int> call_through_socket(const std::string& path, const Call& call);

} // namespace mgmt_link
