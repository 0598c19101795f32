// The account of all that drivers hold.
#include "platform/kernel/ledger.h"

#include "platform/kernel/sanitizers.h"
#include "platform/kernel/stop.h"

#include <vector>

namespace kernel {

namespace {

// In the order of Resource.
constexpr const char* resource_names[] = {
    "world",
    "netpoll",
    "memory pool",
    "page range",
    "kernel mapping",
    "heap",
    "heap block",
    "log component",
    "lock domain",
    "spinlock",
    "semaphore",
    "hash table",
    "driver",
    "logical device",
    "bus type",
    "bus address",
    "BAR mapping",
    "set of virtual functions",
    "registered virtual function",
    "scatter-gather handle",
    "scatter-gather array",
    "DMA engine",
    "DMA mapping",
    "set of interrupt vectors",
    "interrupt handler",
    "packet",
    "management interface",
};
// A kind's number is the index into resource_names. A missing or surplus name breaks the build
// here, but two swapped names would pass and mislabel every report.
static_assert(std::size(resource_names) == resource_kinds);

} // namespace

void Ledger::insert(const void* handle, Entry entry)
{
    const std::lock_guard guard{mutex_};
    // The kind has to be read before the entry is moved into the map.
    acquired(entry.kind);
    entries_.emplace(handle, std::move(entry));
}

// The caller must hold mutex_, and may use the iterator only while it does. A live handle of
// another kind counts as unknown: a semaphore passed where a spinlock is due stops the run.
Ledger::Entries::iterator Ledger::locate(const void* handle, Resource kind, const char* call)
{
    const auto entry = entries_.find(handle);
    if (entry == entries_.end() || entry->second.kind != kind)
        stop("%s: %p is no live %s", call, handle, resource_names[static_cast<unsigned>(kind)]);
    return entry;
}

void* Ledger::find(const void* handle, Resource kind, const char* call)
{
    // Comes before the guard so that, with locals destroyed in reverse, it covers the unlocking as
    // well as the locking.
    const Unobserved unobserved;
    const std::lock_guard guard{mutex_};
    return locate(handle, kind, call)->second.record.get();
}

void Ledger::erase(const void* handle, Resource kind, const char* call)
{
    // The record's destructor may wait for a thread, so it runs after the lock is given up.
    Entries::node_type entry;
    // Must stay below the node's declaration: the guard is destroyed first, the record after it.
    // The other way round, a destructor waiting for a thread that needs the ledger would never
    // return.
    const std::lock_guard guard{mutex_};
    entry = entries_.extract(locate(handle, kind, call));
    released(kind);
}

// Reads the counters, not the map, so kinds without records here are included. Each counter is
// read by itself; while other threads acquire and release, the result is no snapshot of one
// moment.
std::string Ledger::summary()
{
    std::string text;
    for (unsigned kind = 0; kind < resource_kinds; ++kind) {
        if (const size_t held = counts_[kind])
            text += (text.empty() ? "" : ", ") + std::string{resource_names[kind]} + ": " + std::to_string(held);
    }
    return text;
}

void Ledger::clear()
{
    for (unsigned number = 0; number < resource_kinds; ++number) {
        const auto kind = static_cast<Resource>(number);
        // The handles are gathered first because erase takes the mutex itself and changes the map,
        // which would break both this lock and the loop over the entries.
        std::vector<const void*> handles;
        {
            const std::lock_guard guard{mutex_};
            for (const auto& [handle, entry] : entries_) {
                if (entry.kind == kind)
                    handles.push_back(handle);
            }
        }
        for (const void* handle : handles)
            erase(handle, kind, __func__);
    }
}

} // namespace kernel
