// Other programs, run by a test: the release build of nrvsim and the 32-bit clients.
#pragma once

#include "tests/support/files.h"

#include <cstdio>
#include <optional>

// A child whose host root is `files`, and whose output, errors included, the test reads. It is killed with this object.
class Process {
public:
    Process(const FileTree& files, const std::vector<std::string>& arguments);
    Process(const Process&) = delete;
    ~Process();

    // Without its line end; nothing once the output has ended.
    std::optional<std::string> read_line();

    // The lines up to and including `last`, or all that are left.
    std::vector<std::string> read_lines(const std::string& last = "");

    // To its input, with a line end.
    void write_line(const std::string& line) const;

    void signal(int number) const;

    // The exit status, or -1 when a signal ended it.
    int wait();

private:
    pid_t pid_ = 0;
    FILE* output_ = nullptr;
    int input_ = -1;
};

// The arguments that run a 32-bit program of the release build on this machine.
std::vector<std::string> as_32_bit(const std::string& program, const std::vector<std::string>& arguments = {});

// nrvsim with its own file tree, ready for calls.
class RemoteHost {
public:
    // `lay_out` shapes the host's files before nrvsim starts.
    explicit RemoteHost(const std::vector<std::string>& arguments = {}, void (*lay_out)(const FileTree&) = nullptr);

    // Runs one of the programs of tests/clients to its end, which must be a success, and gives its output.
    std::vector<std::string> run_client(const std::string& name, const std::vector<std::string>& arguments = {}) const;

    // Of one started with --requests: its answer to a request, without the line "ready" that ends it.
    std::vector<std::string> request(const std::string& line);

    FileTree files;
    Process nrvsim;
    std::vector<std::string> start_up_lines;
};
