// Values that several threads look at without a lock.
#pragma once

#include <atomic>

// A counter or an index that one thread at a time changes and any thread may read. It costs what a plain variable
// costs, and orders nothing.
template <typename T>
class nrvnet_relaxed {
public:
    T get() const { return value_.load(std::memory_order_relaxed); }
    operator T() const { return get(); }

    nrvnet_relaxed& operator=(T value)
    {
        value_.store(value, std::memory_order_relaxed);
        return *this;
    }
    void operator+=(T amount) { *this = static_cast<T>(get() + amount); }
    void operator++() { *this += 1; }

private:
    std::atomic<T> value_{};
};

// A word of flag bits that any thread may change.
template <typename T>
class nrvnet_flags {
public:
    // Whether any of the bits is set.
    bool has(T bits) const { return (bits_.load() & bits) != 0; }
    void set(T bits) { bits_.fetch_or(bits); }
    void clear(T bits) { bits_.fetch_and(static_cast<T>(~bits)); }
    void assign(T bits, bool on) { on ? set(bits) : clear(bits); }
    bool testAndSet(T bit) { return (bits_.fetch_or(bit) & bit) != 0; }
    bool testAndClear(T bit) { return has(bit) && (bits_.fetch_and(static_cast<T>(~bit)) & bit) != 0; }

private:
    std::atomic<T> bits_{};
};
