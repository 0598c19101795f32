// The counted allocation pair.
#include "kova/memory.h"

#include "host.h"
#include "kova_api.h"

int kova_counter;

void* kova_dmalloc(size_t size)
{
    // An empty request must not look like a failure.
    void* memory = host_malloc(size != 0 ? size : 1);
    if (memory)
        ++kova_counter;
    return memory;
}

void* kova_dcalloc(size_t count, size_t size)
{
    size_t total;
    if (__builtin_mul_overflow(count, size, &total))
        return nullptr;
    void* memory = kova_dmalloc(total);
    return memory ? memset(memory, 0, total) : nullptr;
}

void kova_dfree(void* memory)
{
    if (!memory)
        return;
    --kova_counter;
    host_free(memory);
}
