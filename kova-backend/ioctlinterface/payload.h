// Firmware records that run on past their declared size, and bounded access to what the firmware put into a record.
#pragma once

#include "kova/memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

// A cleared record of a size that is chosen at run time; false when the allocation failed. The record's own fields are
// always there, even if the size is smaller. What lies behind them is reached through the functions that clip.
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

    // As many of `count` elements as lie whole inside the payload, from a byte offset on.
    template <typename Element>
    std::span<Element> list_at(size_t offset, size_t count = SIZE_MAX) const
    {
        if (offset >= size_)
            return {};
        return {reinterpret_cast<Element*>(buffer_.data() + offset),
                std::min(count, (size_ - offset) / sizeof(Element))};
    }

    // The same for a list that is a field of this payload: `ids.list(ids->response.list, ids->response.target_count)`.
    template <typename Element>
    std::span<Element> list(Element* first, size_t count = SIZE_MAX) const
    {
        return list_at<Element>(offset_of(first), count);
    }

    // For lists without a fixed stride: the element at a byte offset, or null unless all of it lies inside the payload.
    template <typename Element>
    Element* at(size_t offset) const
    {
        const std::span<Element> one = list_at<Element>(offset, 1);
        return one.empty() ? nullptr : one.data();
    }

    size_t offset_of(const void* field) const { return static_cast<const uint8_t*>(field) - buffer_.data(); }

private:
    Buffer buffer_;
    size_t size_ = 0;
};
