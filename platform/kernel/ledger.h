// The account of all that drivers hold. It owns the records behind their handles, so a stale handle is caught and a
// leaked record is still freed with the kernel.
#pragma once

#include "platform/kernel/resource.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kernel {

// A record's type names its `kind`. A handle is the record's address unless the record was given another.
class Ledger {
public:
    template <typename Record>
    Record* add(std::unique_ptr<Record> record, const void* handle = nullptr)
    {
        Record* address = record.get();
        insert(handle ? handle : address, {Record::kind, std::move(record)});
        return address;
    }

    template <typename Record, typename... Arguments>
    Record* create(Arguments&&... arguments)
    {
        return add(std::unique_ptr<Record>{new Record{std::forward<Arguments>(arguments)...}});
    }

    // These stop the run when the handle names no live record of the type.
    template <typename Record>
    Record& get(const void* handle, const char* call)
    {
        return *static_cast<Record*>(find(handle, Record::kind, call));
    }

    template <typename Record>
    Record& live(Record* handle, const char* call)
    {
        return get<Record>(handle, call);
    }

    template <typename Record>
    void destroy(Record* handle, const char* call)
    {
        erase(handle, Record::kind, call);
    }

    void erase(const void* handle, Resource kind, const char* call);

    // For the kinds that have no record here.
    void acquired(Resource kind) { counter(kind).fetch_add(1, std::memory_order_relaxed); }
    void released(Resource kind) { counter(kind).fetch_sub(1, std::memory_order_relaxed); }

    size_t count(Resource kind) { return counter(kind); }
    std::string summary();

    // Frees the records in the order of their kinds, so that those with threads go first.
    void clear();

private:
    struct Entry {
        Resource kind;
        std::shared_ptr<void> record;
    };
    using Entries = std::unordered_map<const void*, Entry>;

    std::atomic<size_t>& counter(Resource kind) { return counts_[static_cast<unsigned>(kind)]; }
    void insert(const void* handle, Entry entry);
    void* find(const void* handle, Resource kind, const char* call);
    Entries::iterator locate(const void* handle, Resource kind, const char* call);

    std::mutex mutex_;
    Entries entries_;
    std::array<std::atomic<size_t>, resource_kinds> counts_{};
};

} // namespace kernel
