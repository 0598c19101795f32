// Makes platform calls fail.
#include "platform/kernel/faults.h"

#include "platform/kernel/stop.h"

#include <dlfcn.h>

namespace kernel {

// Keeps a list of rules and consults it when a platform call is checked. Setting a rule arms the
// object; from then on apply first runs the actions for the call and then lets each matching rule
// count it. The mutex guards the rules and the name of the last failed call.
void Faults::fail(std::string call, unsigned nth, unsigned times, vmk_Status status)
{
    // With nth 3 and times 2, calls 1 and 2 pass, 3 and 4 fail, and 5 passes.
    add({std::move(call), nth - 1, times, status});
}

void Faults::fail_acquisition(unsigned nth)
{
    add({"", nth - 1, 1, VMK_OK});
}

void Faults::before(std::string call, std::function<void()> action)
{
    // Both counters are zero, so this rule never fails a call.
    add({.call = std::move(call), .action = std::move(action)});
}

void Faults::add(Rule rule)
{
    // A misspelt name would make a test that cannot fail.
    if (!rule.call.empty() && !dlsym(RTLD_DEFAULT, rule.call.c_str()))
        stop("there is no platform call named \"%s\"", rule.call.c_str());

    const std::lock_guard guard{mutex_};
    rules_.push_back(std::move(rule));
    armed_ = true;
}

void Faults::clear()
{
    const std::lock_guard guard{mutex_};
    rules_.clear();
    fired_.clear();
    armed_ = false;
}

std::string Faults::fired() const
{
    const std::lock_guard guard{mutex_};
    return fired_;
}

// An action may make platform calls itself, so it runs without the lock.
void Faults::run_actions(const char* call)
{
    std::vector<std::function<void()>> actions;
    {
        const std::lock_guard guard{mutex_};
        for (const Rule& rule : rules_)
            if (rule.action && rule.call == call)
                actions.push_back(rule.action);
    }
    for (const auto& action : actions)
        action();
}

vmk_Status Faults::apply(const char* call, bool acquires)
{
    // Must precede the lock, because run_actions takes the same non-recursive mutex.
    run_actions(call);
    const std::lock_guard guard{mutex_};
    vmk_Status status = VMK_OK;
    for (Rule& rule : rules_) {
        if (rule.call.empty() ? !acquires : rule.call != call)
            continue;
        if (rule.to_skip != 0) {
            --rule.to_skip;
        } else if (rule.to_fail != 0) {
            --rule.to_fail;
            const vmk_Status usual = acquires ? VMK_NO_MEMORY : VMK_FAILURE;
            // When several rules fire at once, the last one decides.
            status = rule.status != VMK_OK ? rule.status : usual;
            fired_ = call;
        }
    }
    return status;
}

} // namespace kernel
