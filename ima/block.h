// Heap blocks. What the plug-in hands to its caller comes from here, and goes back through IMA_FreeMemory.
#pragma once

#include "host.h"

#include <cstring>
#include <memory>

namespace ima {

struct FreeBlock {
    void operator()(void* memory) const { host_free(memory); }
};

template <typename T>
using Block = std::unique_ptr<T, FreeBlock>;

// A zero-filled block of `size` bytes, or null.
template <typename T>
Block<T> allocate(size_t size = sizeof(T))
{
    void* const memory = host_malloc(size);
    return Block<T>(static_cast<T*>(memory ? memset(memory, 0, size) : nullptr));
}

template <typename T>
Block<T[]> allocate_array(size_t count)
{
    return Block<T[]>(count <= SIZE_MAX / sizeof(T) ? allocate<T>(count * sizeof(T)).release() : nullptr);
}

} // namespace ima
