/*
 * Makes a network namespace by moving the calling thread into a new one, opening a descriptor for
 * it and moving the thread back. A visit notes the thread's present namespace before it enters
 * another, and its destructor returns there, so visits can nest as long as they end in reverse
 * order on the thread that began them. Commands run within such a visit, and counters are read
 * through those commands.
 */
#include "tests/peers/network_namespace.h"

#include "tests/support/process.h"

#include <fcntl.h>
#include <sched.h>

namespace {

Descriptor current_namespace()
{
    return {open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC), "opening the network namespace"};
}

} // namespace

NetworkNamespace::Visit::Visit() : home_(current_namespace()) {}

// The delegated constructor has finished by the time setns can throw, so the destructor still runs
// and closes the descriptor.
NetworkNamespace::Visit::Visit(const NetworkNamespace& place) : Visit()
{
    checked(setns(place.handle_.fd(), CLONE_NEWNET), "entering a network namespace");
}

NetworkNamespace::Visit::~Visit()
{
    setns(home_.fd(), CLONE_NEWNET);
}

Descriptor NetworkNamespace::create()
{
    const Visit and_back;
    checked(unshare(CLONE_NEWNET), "making a network namespace, which needs root");
    // The descriptor is opened before and_back is destroyed, so it refers to the new namespace and
    // not to the old one.
    return current_namespace();
}

NetworkNamespace::NetworkNamespace() : handle_(create())
{
    run("ip link set lo up");
}

std::string NetworkNamespace::run(const std::string& command) const
{
    const Visit inside{*this};
    Process shell{files, {"timeout", "30", "sh", "-c", command}};
    std::string output;
    for (const std::string& line : shell.read_lines())
        output += line + "\n";
    if (shell.wait() != 0)
        throw std::runtime_error("`" + command + "` failed:\n" + output);
    return output;
}

uint64_t NetworkNamespace::counter(const std::string& name) const
{
    const std::string table = run("nstat --ignore --noupdate --zeros " + name);
    return std::stoull(table.substr(table.find(name) + name.size()));
}
