// The library's counted allocation pair, and the types that own what it gives. Every allocation may fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

// The memory is not cleared. kova_counter counts neither a failure nor the release of a null pointer.
void* kova_dmalloc(size_t size);
void kova_dfree(void* memory);

// Cleared memory for `count` items of `size` bytes.
void* kova_dcalloc(size_t count, size_t size);

// One object on the heap; empty when the allocation failed.
template <typename T>
class Owned {
public:
    Owned() = default;
    Owned(Owned&& other) : object_(other.release()) {}
    Owned& operator=(Owned&& other)
    {
        std::swap(object_, other.object_);
        return *this;
    }
    ~Owned()
    {
        if (object_)
            object_->~T();
        kova_dfree(object_);
    }

    // Every byte starts as zero, also in a union or between members.
    static Owned make()
    {
        Owned made;
        if (void* memory = kova_dcalloc(1, sizeof(T)))
            made.object_ = new (memory) T();
        return made;
    }

    explicit operator bool() const { return object_ != nullptr; }
    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    T* release() { return std::exchange(object_, nullptr); }

private:
    T* object_ = nullptr;
};

// A cleared run of bytes; false, and of size 0, when the allocation failed.
class Buffer {
public:
    Buffer() = default;
    explicit Buffer(size_t size) : data_(static_cast<uint8_t*>(kova_dcalloc(size, 1))), size_(data_ ? size : 0) {}
    Buffer(Buffer&& other) { *this = std::move(other); }
    Buffer& operator=(Buffer&& other)
    {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~Buffer() { kova_dfree(data_); }

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    char* chars() const { return reinterpret_cast<char*>(data_); }
    size_t size() const { return size_; }
    uint8_t* begin() const { return data_; }
    uint8_t* end() const { return data_ + size_; }
    uint8_t& operator[](size_t index) const { return data_[index]; }
    std::span<uint8_t> bytes() const { return {data_, size_}; }

private:
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// A growable array of plain values. A call that cannot get its memory returns false and changes nothing.
template <typename T>
class Array {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    Array() = default;
    Array(Array&& other) { *this = std::move(other); }
    Array& operator=(Array&& other)
    {
        std::swap(storage_, other.storage_);
        std::swap(size_, other.size_);
        return *this;
    }

    [[nodiscard]] bool push_back(const T& item) { return append({&item, 1}); }

    [[nodiscard]] bool append(std::span<const T> items)
    {
        // The items may lie in this array, so the old storage lives until they are copied.
        Buffer previous;
        if (items.size() > storage_.size() / sizeof(T) - size_ && !grow(size_ + items.size(), previous))
            return false;
        if (!items.empty())
            memcpy(static_cast<void*>(end()), items.data(), items.size_bytes());
        size_ += items.size();
        return true;
    }

    void clear() { size_ = 0; }
    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    T* data() const { return reinterpret_cast<T*>(storage_.data()); }
    T* begin() const { return data(); }
    T* end() const { return data() + size_; }
    T& operator[](size_t index) const { return data()[index]; }

private:
    bool grow(size_t needed, Buffer& previous)
    {
        if (needed > SIZE_MAX / sizeof(T) / 2)
            return false;
        Buffer larger((needed + size_) * sizeof(T));
        if (!larger)
            return false;
        if (size_ != 0)
            memcpy(larger.data(), storage_.data(), size_ * sizeof(T));
        previous = std::exchange(storage_, std::move(larger));
        return true;
    }

    Buffer storage_;
    size_t size_ = 0;
};
