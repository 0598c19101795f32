// A TCP/IP stack of the test's own, from which no route leads out.
#pragma once

#include "tests/peers/descriptor.h"
#include "tests/support/files.h"

// It has no name, so it goes with all its devices once nothing uses it, even if the test crashes.
class NetworkNamespace {
public:
    // While it lives, this thread is in the namespace. The sockets, devices, threads and programs that it makes
    // meanwhile stay there.
    class Visit {
    public:
        explicit Visit(const NetworkNamespace& place);
        ~Visit();

    private:
        friend NetworkNamespace;
        Visit();

        Descriptor home_;
    };

    NetworkNamespace();

    // Runs a shell command inside and gives its output. Throws when it fails.
    std::string run(const std::string& command) const;

    // A statistic of the stack, such as "TcpInCsumErrors".
    uint64_t counter(const std::string& name) const;

    FileTree files; // for the programs that run inside

private:
    static Descriptor create();

    Descriptor handle_;
};
