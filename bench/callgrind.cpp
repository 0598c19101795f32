/*
 * Runs the program's counted work in a child process under valgrind, and reads totals from the
 * resulting profiles.
 */
#include "bench/callgrind.h"

#include "tests/support/process.h"

#include <cstdio>
#include <filesystem>

bool run_callgrind(const FileTree& files, const char* option)
{
    // Counting stays off until the work starts it. The link is resolved here, in the parent, where
    // it names this program.
    Process callgrind{files,
                      {"/usr/bin/valgrind", "--tool=callgrind", "--quiet", "--instr-atstart=no",
                       "--compress-strings=no", "--compress-pos=no",
                       "--callgrind-out-file=" + files.root() + "/profile",
                       std::filesystem::read_symlink("/proc/self/exe"), option}};
    for (const std::string& line : callgrind.read_lines())
        std::puts(line.c_str());
    return callgrind.wait() == 0;
}

uint64_t instructions_in_profile(const std::vector<std::string>& profile)
{
    constexpr std::string_view summary = "summary: ";
    for (const std::string& line : profile)
        if (line.starts_with(summary))
            return std::stoull(line.substr(summary.size()));
    // No summary line: instructions_per_node takes 0 as not measured.
    return 0;
}
