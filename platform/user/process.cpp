// The host's memory, name, clock and programs.
#include "host.h"
#include "platform/user/environment.h"

#include <cstdlib>
#include <cstring>
#include <spawn.h>
#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

using user::environment;

namespace {

std::optional<std::string> find_program(const std::string& name)
{
    // The first folder with an executable of that name wins, so one in /sbin/ hides its namesake
    // in /usr/bin/.
    for (const char* folder : {"/sbin/", "/bin/", "/usr/sbin/", "/usr/bin/"})
        if (std::string path = environment().locate(folder + name); access(path.c_str(), X_OK) == 0)
            return path;
    return std::nullopt;
}

} // namespace

void* host_malloc(size_t size)
{
    // Only memory that was really given is counted, and host_free skips null likewise, so the
    // count returns to its start once all is freed.
    void* memory = environment().strikes(user::allocation) ? nullptr : std::malloc(size);
    if (memory)
        ++environment().allocations;
    return memory;
}

void host_free(void* memory)
{
    if (memory)
        --environment().allocations;
    std::free(memory);
}

int host_gethostname(char* name, size_t size)
{
    const std::string& given = environment().host_name;
    if (given.empty())
        return gethostname(name, size);
    // The terminating zero needs room too: a name of 8 characters fits a size of 9, while a size
    // of 8 fails and leaves the buffer untouched.
    if (given.size() >= size) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(name, given.c_str(), given.size() + 1);
    return 0;
}

int host_random(void* buffer, size_t size)
{
    // getentropy gives at most 256 bytes a call and fails for more.
    return environment().strikes(user::random_bytes) ? -1 : getentropy(buffer, size);
}

uint64_t host_time_us()
{
    return environment().time_us();
}

uint64_t host_monotonic_us()
{
    return environment().monotonic_us();
}

void host_sleep_us(uint64_t duration)
{
    environment().sleep_us(duration);
}

int host_run(const char* const arguments[])
{
    const std::optional<std::string> program = find_program(arguments[0]);
    if (!program || environment().strikes(user::program_start, arguments[0]))
        return -1;

    pid_t child = 0;
    // The array must end with a null pointer. posix_spawn returns its error rather than -1, hence
    // the comparison with 0.
    if (posix_spawn(&child, program->c_str(), nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0)
        return -1;

    int status = 0;
    // A signal may interrupt the wait, which then starts again so that the child is still reaped.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program that a signal ended has no exit code and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
