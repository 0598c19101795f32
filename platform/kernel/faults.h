// Makes platform calls fail. Calls are counted from 1, starting when the fault is set.
#pragma once

#include "vmk/status.h"

#include <atomic>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class Faults {
public:
    static constexpr unsigned always = UINT_MAX;

    // Fails the n-th call of that name, such as "vmk_HeapAlloc", and `times` calls in all.
    void fail(std::string call, unsigned nth = 1, unsigned times = 1, vmk_Status status = VMK_OK);
    // Fails the n-th call that acquires anything. A sweep raises n until nothing has fired.
    void fail_acquisition(unsigned nth);
    // Runs the action at the start of each call of that name, on the caller's thread: a way to stage a race.
    void before(std::string call, std::function<void()> action);
    // Forgets the faults, and what has fired.
    void clear();

    // The name of the call that was last made to fail; empty when none was.
    std::string fired() const;

    // For the platform's calls: the status with which this call is to fail, or VMK_OK.
    vmk_Status check(const char* call, bool acquires) { return armed_ ? apply(call, acquires) : VMK_OK; }

private:
    struct Rule {
        std::string call; // empty for every acquiring call
        unsigned to_skip;
        unsigned to_fail;
        vmk_Status status;
        std::function<void()> action;
    };

    void add(Rule rule);
    void run_actions(const char* call);
    vmk_Status apply(const char* call, bool acquires);

    mutable std::mutex mutex_;
    std::atomic<bool> armed_ = false;
    std::vector<Rule> rules_;
    std::string fired_;
};

} // namespace kernel
