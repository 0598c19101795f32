// What lies behind the user-space calls of this process: where the host's files are, which kernel answers, what time it
// is, and which calls are to fail.
//
// A program starts with the root that NRV_HOST_ROOT names (none means "/"), the real clock, and the kernel that listens
// at the management socket under that root. A host in the same process puts its own in their place.
#pragma once

#include "platform/link/call.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <string_view>

namespace user {

// The kinds of call that can be made to fail, as bits.
enum Calls : uint32_t {
    allocation = 1U << 0,
    file_open = 1U << 1,
    file_close = 1U << 2,
    file_read = 1U << 3,
    file_write = 1U << 4,
    file_sync = 1U << 5,
    file_lock = 1U << 6,
    file_rename = 1U << 7,
    file_unlink = 1U << 8,
    file_query = 1U << 9,   // access
    file_change = 1U << 10, // chmod and mkdir
    device_request = 1U << 11,
    program_start = 1U << 12,
    random_bytes = 1U << 13,
    management_open = 1U << 14,
    management_call = 1U << 15,

    any_file_call = file_open | file_close | file_read | file_write | file_sync | file_lock | file_rename |
                    file_unlink | file_query | file_change,
};

// Calls that are to fail: `environment().inject({.calls = file_write, .subject = "savetgt", .error = ENOSPC})`.
struct Fault {
    static constexpr int always = -1;

    uint32_t calls = 0;
    std::string subject; // a part of the path, or of a management call's "interface:callback"; empty matches all
    int skip = 0;        // matching calls to let pass first
    int times = 1;       // how many to strike then
    int error = EIO;     // 0 lets the call go on once `first` has run, as to change the host under it
    std::function<void()> first; // runs before the call fails, as to kill the process at this point
};

// Serves one ioctl. Returns 0 or an errno value.
using Device = std::function<int(unsigned long request, void* argument)>;

class Environment {
public:
    Environment();

    // Forgets the devices and the faults, and takes the settings that a program starts with.
    void reset();

    std::string root;
    std::string host_name; // empty means the machine's
    mgmt_link::Kernel kernel;
    std::function<uint64_t()> time_us;
    std::function<uint64_t()> monotonic_us;
    std::function<void(uint64_t)> sleep_us;
    std::map<std::string, Device, std::less<>> devices; // by path

    // Where one of the host's paths lies on this machine.
    std::string locate(std::string_view path) const;

    void inject(Fault fault);
    void clear_faults();
    int faults_struck() const; // since they were last cleared

    // Whether this call is to fail. Sets errno when it is.
    bool strikes(Calls call, std::string_view subject = {});

    // What has been acquired and not yet released.
    std::atomic<long> allocations = 0;
    std::atomic<long> management_handles = 0;
    std::vector<std::string> open_files() const;

    void note_open(int fd, std::string path);
    void note_closed(int fd);
    std::string path_of(int fd) const;

private:
    mutable std::mutex mutex_;
    std::atomic<uint32_t> faulty_calls_ = 0;
    std::vector<Fault> faults_;
    int faults_struck_ = 0;
    std::map<int, std::string> open_files_;
};

Environment& environment();

} // namespace user
