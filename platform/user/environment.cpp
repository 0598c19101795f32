#include "platform/user/environment.h"

#include "vmk/status.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace user {

Environment::Environment()
{
    reset();
}

void Environment::reset()
{
    using namespace std::chrono;

    const char* named_root = secure_getenv("NRV_HOST_ROOT");
    root = named_root ? named_root : "";
    host_name.clear();
    kernel = [this](const mgmt_link::Call& call) {
        return mgmt_link::call_through_socket(locate(mgmt_link::socket_path), call).value_or(VMK_FAILURE);
    };
    time_us = [] {
        return static_cast<uint64_t>(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
    };
    monotonic_us = [] {
        return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
    };
    sleep_us = [](uint64_t duration) { std::this_thread::sleep_for(microseconds(duration)); };
    devices.clear();
    clear_faults();
}

std::string Environment::locate(std::string_view path) const
{
    if (root.empty() || path.empty())
        return std::string(path);
    return root + (path.front() == '/' ? "" : "/") + std::string(path);
}

void Environment::inject(Fault fault)
{
    const std::lock_guard held(mutex_);
    faulty_calls_ |= fault.calls;
    faults_.push_back(std::move(fault));
}

void Environment::clear_faults()
{
    const std::lock_guard held(mutex_);
    faulty_calls_ = 0;
    faults_.clear();
    faults_struck_ = 0;
}

int Environment::faults_struck() const
{
    const std::lock_guard held(mutex_);
    return faults_struck_;
}

bool Environment::strikes(Calls call, std::string_view subject)
{
    if (!(faulty_calls_ & call))
        return false;

    std::unique_lock held(mutex_);
    for (Fault& fault : faults_) {
        if (fault.times == 0 || !(fault.calls & call) || subject.find(fault.subject) == std::string_view::npos)
            continue;
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.times != Fault::always)
            --fault.times;
        ++faults_struck_;

        const Fault struck = fault;
        held.unlock();
        if (struck.first)
            struck.first();
        if (struck.error == 0)
            return false;
        errno = struck.error;
        return true;
    }
    return false;
}

std::vector<std::string> Environment::open_files() const
{
    const std::lock_guard held(mutex_);
    std::vector<std::string> paths;
    paths.reserve(open_files_.size());
    for (const auto& [fd, path] : open_files_)
        paths.push_back(path);
    return paths;
}

void Environment::note_open(int fd, std::string path)
{
    const std::lock_guard held(mutex_);
    open_files_[fd] = std::move(path);
}

void Environment::note_closed(int fd)
{
    const std::lock_guard held(mutex_);
    open_files_.erase(fd);
}

std::string Environment::path_of(int fd) const
{
    const std::lock_guard held(mutex_);
    const auto found = open_files_.find(fd);
    return found == open_files_.end() ? "" : found->second;
}

Environment& environment()
{
    static Environment instance;
    return instance;
}

} // namespace user
