// Bounded access to bytes that come from a device or a file. No count, stride or text that they hold can lead a reader
// past their end.
#pragma once

#include "kova/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>

using ByteView = std::span<const uint8_t>;

template <typename T>
ByteView raw_bytes(const T& record)
{
    static_assert(std::is_trivially_copyable_v<T>);
    return {reinterpret_cast<const uint8_t*>(&record), sizeof record};
}

// At most `length` bytes from `offset` on; none when the offset lies past the end.
template <typename Byte>
constexpr std::span<Byte> clip(std::span<Byte> bytes, size_t offset, size_t length = SIZE_MAX)
{
    offset = std::min(offset, bytes.size());
    return bytes.subspan(offset, std::min(length, bytes.size() - offset));
}

// The text of a fixed-width field, which ends at a NUL or at the field's end.
inline std::string_view text_in(ByteView field)
{
    return {reinterpret_cast<const char*>(field.data()),
            static_cast<size_t>(std::ranges::find(field, 0) - field.begin())};
}

// The same as a terminated copy.
template <typename Char, size_t Width>
Text<Width + 1> fixed_text(const Char (&field)[Width])
{
    static_assert(sizeof(Char) == 1);
    return text_in(raw_bytes(field));
}

// Fills a fixed-width field and clears the rest of it. The last byte stays a NUL, unless `most` is the whole width.
template <typename Char, size_t Width>
void set_fixed_text(Char (&field)[Width], std::string_view text, size_t most = Width - 1)
{
    static_assert(sizeof(Char) == 1);
    memset(field, 0, Width);
    std::ranges::copy(slice(text, 0, std::min(most, Width)), field);
}

// A copy of the record at an offset, if all of it is there.
template <typename T>
std::optional<T> read_at(ByteView bytes, size_t offset = 0)
{
    static_assert(std::is_trivially_copyable_v<T>);
    if (clip(bytes, offset).size() < sizeof(T))
        return std::nullopt;
    T record;
    memcpy(static_cast<void*>(&record), bytes.data() + offset, sizeof record);
    return record;
}

// False, with nothing written, when the record does not fit.
template <typename T>
bool write_at(std::span<uint8_t> bytes, size_t offset, const T& record)
{
    if (clip(bytes, offset).size() < sizeof(T))
        return false;
    std::ranges::copy(raw_bytes(record), bytes.data() + offset);
    return true;
}

// A packed record in place, to be changed there; null unless all of it is there.
template <typename T>
T* record_in(std::span<uint8_t> bytes, size_t offset = 0)
{
    static_assert(alignof(T) == 1 && std::is_trivially_copyable_v<T>);
    return clip(bytes, offset).size() < sizeof(T) ? nullptr : reinterpret_cast<T*>(bytes.data() + offset);
}

// The entries in use of an array of packed records, by a count that may exceed it.
template <typename T, size_t Capacity>
std::span<T> used_entries(T (&array)[Capacity], size_t count)
{
    return {array, std::min(count, Capacity)};
}

// A list of `count` entries that lie `stride` bytes apart, cut to those that the bytes hold. It yields copies:
//     for (const uint32_t handle : CountedList<uint32_t>(answer, offsetof(Answer, list), count))
template <typename T>
class CountedList {
public:
    CountedList(ByteView bytes, size_t offset, size_t count, size_t stride = sizeof(T))
        : bytes_(clip(bytes, offset)), stride_(stride)
    {
        if (stride >= sizeof(T) && bytes_.size() >= sizeof(T))
            count_ = std::min(count, (bytes_.size() - sizeof(T)) / stride + 1);
    }

    size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    T operator[](size_t index) const { return *read_at<T>(bytes_, index * stride_); }

    CountedList begin() const { return *this; }
    std::nullptr_t end() const { return nullptr; }
    bool operator!=(std::nullptr_t) const { return !empty(); }
    T operator*() const { return (*this)[0]; }
    void operator++() { *this = CountedList(bytes_, stride_, count_ - 1, stride_); }

private:
    ByteView bytes_;
    size_t stride_;
    size_t count_ = 0;
};

// Walks records whose lengths they give themselves. A step that does not fit has no result and moves nothing.
class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    size_t position() const { return position_; }
    ByteView rest() const { return bytes_.subspan(position_); }

    std::optional<ByteView> take(size_t length)
    {
        if (length > rest().size())
            return std::nullopt;
        position_ += length;
        return bytes_.subspan(position_ - length, length);
    }

    template <typename T>
    std::optional<T> peek() const
    {
        return read_at<T>(rest());
    }

    template <typename T>
    std::optional<T> next()
    {
        const std::optional<ByteView> bytes = take(sizeof(T));
        return bytes ? read_at<T>(*bytes) : std::nullopt;
    }

    // As many of `count` entries as are there.
    template <typename T>
    CountedList<T> next_list(size_t count)
    {
        const CountedList<T> list(bytes_, position_, count);
        position_ += list.size() * sizeof(T);
        return list;
    }

private:
    ByteView bytes_;
    size_t position_ = 0;
};

// A number of up to eight bytes with the most significant first, as SCSI has them.
constexpr uint64_t big_endian(ByteView bytes)
{
    uint64_t number = 0;
    for (const uint8_t byte : bytes)
        number = number << 8 | byte;
    return number;
}

// Two lower-case digits for each byte, with the separator between bytes.
template <size_t Size = KOVA_VALUE_SIZE>
Text<Size> hex_text(ByteView bytes, const char* separator = "")
{
    Text<Size> text;
    for (const uint8_t byte : bytes)
        if (!text.append_format("%s%02x", text.empty() ? "" : separator, byte))
            break;
    return text;
}
