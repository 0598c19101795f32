// Making locks and hash tables on the driver's heap.
#include "nrvnet/owned.h"

// Supplies the driver's module, heap and name to the platform's create calls, and pairs each
// lock's creation with a destroy step that its destructor runs too.
vmk_Status nrvnet_spinlock::create(uint32_t rank)
{
    const vmk_SpinlockCreateProps props{.module = nrvnetDriver.moduleId,
                                        .heap = nrvnetDriver.heap,
                                        .name = nrvnetDriver.name,
                                        .domain = rank == VMK_SPINLOCK_UNRANKED ? nullptr : nrvnetDriver.lockDomain,
                                        .rank = rank};
    return vmk_SpinlockCreate(&props, &handle_);
}

void nrvnet_spinlock::destroy()
{
    // The handle is nulled as it is passed on, so the destructor finds nothing to do after an
    // explicit destroy().
    if (handle_)
        vmk_SpinlockDestroy(std::exchange(handle_, nullptr));
}

vmk_Status nrvnet_semaphore::create(const char* name)
{
    return vmk_BinarySemaCreate(nrvnetDriver.heap, name, &handle_);
}

void nrvnet_semaphore::destroy()
{
    if (handle_)
        vmk_SemaDestroy(std::exchange(handle_, nullptr));
}

vmk_Status nrvnet_hashAlloc(uint32_t keySize, uint32_t numEntries, vmk_HashTable& table)
{
    // The table copies keySize raw bytes of each key, so a caller may pass the address of a local,
    // as addTenant() does with its id.
    const vmk_HashProperties props{.module = nrvnetDriver.moduleId,
                                   .heap = nrvnetDriver.heap,
                                   .keyType = VMK_HASH_KEY_TYPE_OPAQUE,
                                   .keyFlags = VMK_HASH_KEY_FLAGS_LOCAL_COPY,
                                   .keySize = keySize,
                                   .numEntries = numEntries};
    return vmk_HashAlloc(&props, &table);
}
