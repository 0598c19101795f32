// For tests that prepare the host or the firmware before nrvnet loads, and then ask whether a function works.
#pragma once

#include "tests/support/host.h"

// One NIC function on one port.
sim::Board single_function(ChipKind chip);

// A host on which the driver is not loaded yet.
class ColdHost : public Host {
public:
    explicit ColdHost(const sim::Board& board) : Host(board, {.nic = Access::none}) {}

    vmk_Status start(const kernel::ModuleParameters& parameters = {})
    {
        return start_driver(module_path(), parameters);
    }
    kernel::Log& log() { return kernel().log(); }
    kernel::Faults& faults() { return kernel().faults(); }

    // Of the first adapter, while the host is at rest.
    template <typename Topic>
    Topic& topic()
    {
        return firmware().topic<Topic>();
    }

    // Runs the scenario once for each acquiring platform call in it, and once for each firmware command, with that
    // one failing. Each run starts with the module loaded and no function attached, and `prepare` runs before the fault
    // is set. After each run the function is torn down, and must have given back all that it took. A parameter array
    // that is to apply to every run needs all of its `max_functions` entries. Returns the number of faults.
    unsigned sweep(const kernel::ModuleParameters& parameters, const std::function<void()>& prepare,
                   const std::function<void()>& scenario);

    // The entries of a parameter array, of which every attach uses one up.
    static constexpr unsigned max_functions = 128;
};

// Whether the link is up and a frame crosses each way, on the first adapter's NIC function for that port.
testing::AssertionResult carries_traffic(Host& host, uint8_t port = 0);
