// Firmware records that run on past their declared size.
#pragma once

#include "kova/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// A cleared record of a size that is chosen at run time; false when the allocation failed. The record's own fields are
// always there, even if the size is smaller. What lies behind them is in bytes(), for the bounded readers.
template <typename Record>
class Payload {
public:
    Payload() = default;
    explicit Payload(size_t size) : buffer_(std::max(size, sizeof(Record))), size_(buffer_ ? size : 0) {}

    explicit operator bool() const { return static_cast<bool>(buffer_); }
    Record* operator->() const { return reinterpret_cast<Record*>(buffer_.data()); }
    Record& operator*() const { return *operator->(); }
    size_t size() const { return size_; }
    std::span<uint8_t> bytes() const { return {buffer_.data(), size_}; }

private:
    Buffer buffer_;
    size_t size_ = 0;
};
