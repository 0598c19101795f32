// The command line of nrvsim.
#pragma once

#include "platform/kernel/kernel.h"
#include "sim/board.h"
#include "sim/firmware/iscsi/memory_targets.h"

#include <span>
#include <stdexcept>

namespace nrvsim {

// What one run is to do. If help is set, the rest holds no defaults and must not be used to start
// a host.
struct Options {
    bool help = false;
    bool requests = false;
    bool verbose = false;
    bool racing_login = false;
    std::string root;
    std::string module_path;
    std::vector<sim::Board> boards;
    std::vector<sim::MemoryTarget> targets;
    kernel::ModuleParameters parameters;
};

// A type of its own, by which main tells a wrong command line from other failures.
struct BadArgument : std::runtime_error {
    using std::runtime_error::runtime_error;
};

extern const char* const usage;

// Fills in the defaults. Throws BadArgument.
Options parse_options(std::span<char* const> arguments);

} // namespace nrvsim
