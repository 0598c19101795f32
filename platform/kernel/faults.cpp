// Makes platform calls fail.
#include "platform/kernel/faults.h"

#include "platform/kernel/stop.h"

#include <dlfcn.h>

namespace kernel {

void Faults::fail(std::string call, unsigned nth, unsigned times, vmk_Status status)
{
    // A misspelt name would make a test that cannot fail.
    if (!dlsym(RTLD_DEFAULT, call.c_str()))
        stop("there is no platform call named \"%s\"", call.c_str());
    add({std::move(call), nth - 1, times, status});
}

void Faults::fail_acquisition(unsigned nth)
{
    add({"", nth - 1, 1, VMK_OK});
}

void Faults::add(Rule rule)
{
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

vmk_Status Faults::apply(const char* call, bool acquires)
{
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
            status = rule.status != VMK_OK ? rule.status : usual;
            fired_ = call;
        }
    }
    return status;
}

} // namespace kernel
