// Hash tables. The stand-in keeps the keys sorted, which gives the stable walk that callers count on.
#include "vmk/hash.h"

#include "platform/kernel/machine.h"

using namespace kernel;

// Implements the hash table calls on a sorted map from key bytes to the caller's pointers. Each
// call that touches entries goes through an OpenTable, which checks the handle and holds the
// table's mutex until it is destroyed. The values belong to the caller: removing an entry never
// frees what it points to.
struct vmk_HashTableRecord {
    static constexpr auto kind = Resource::hash_table;
    const uint32_t key_size;
    std::mutex mutex;
    std::map<std::string, void*> entries;
};

namespace {

constexpr size_t table_overhead = 128;

// A table, locked for the length of one call.
class OpenTable {
public:
    // The table is bound before the guard locks its mutex, so the two members must keep their
    // order.
    explicit OpenTable(vmk_HashTable table, const char* call = __builtin_FUNCTION())
        : table_(ledger().live(table, call)), guard_(table_.mutex)
    {
    }

    std::map<std::string, void*>& entries() { return table_.entries; }
    // Takes exactly key_size bytes, zeros included, so the caller's key must be at least that
    // long.
    std::string key(const void* bytes) const { return {static_cast<const char*>(bytes), table_.key_size}; }

    vmk_Status find(const void* key_bytes, void** value)
    {
        const auto entry = entries().find(key(key_bytes));
        if (entry == entries().end())
            return VMK_NOT_FOUND;
        // A caller that only wants to know whether the key exists may pass null.
        if (value)
            *value = entry->second;
        return VMK_OK;
    }

private:
    vmk_HashTableRecord& table_;
    std::lock_guard<std::mutex> guard_;
};

} // namespace

size_t vmk_HashGetAllocSize(uint32_t numEntries)
{
    return table_overhead + numEntries * sizeof(void*);
}

vmk_Status vmk_HashAlloc(const vmk_HashProperties* properties, vmk_HashTable* table)
{
    require_heap(properties->heap, __func__);
    if (const vmk_Status status = injected_shortage())
        return status;
    if (properties->keyType != VMK_HASH_KEY_TYPE_OPAQUE || properties->keyFlags != VMK_HASH_KEY_FLAGS_LOCAL_COPY ||
        properties->keySize == 0)
        return VMK_BAD_PARAM;
    *table = ledger().create<vmk_HashTableRecord>(properties->keySize);
    return VMK_OK;
}

void vmk_HashRelease(vmk_HashTable table)
{
    // The lock taken for this test is gone when the call returns, so the mutex is not held when
    // the record is destroyed.
    if (!vmk_HashIsEmpty(table))
        stop("%s: the table is not empty", __func__);
    ledger().destroy(table, __func__);
}

bool vmk_HashIsEmpty(vmk_HashTable table)
{
    return OpenTable{table}.entries().empty();
}

vmk_Status vmk_HashDeleteAll(vmk_HashTable table)
{
    if (const vmk_Status status = injected_failure())
        return status;
    OpenTable{table}.entries().clear();
    return VMK_OK;
}

vmk_Status vmk_HashKeyInsert(vmk_HashTable table, const void* key, void* value)
{
    if (const vmk_Status status = injected_shortage())
        return status;
    OpenTable open{table};
    // An existing key keeps its old value.
    return open.entries().emplace(open.key(key), value).second ? VMK_OK : VMK_EXISTS;
}

vmk_Status vmk_HashKeyFind(vmk_HashTable table, const void* key, void** value)
{
    if (const vmk_Status status = injected_failure())
        return status;
    return OpenTable{table}.find(key, value);
}

vmk_Status vmk_HashKeyDelete(vmk_HashTable table, const void* key, void** value)
{
    if (const vmk_Status status = injected_failure())
        return status;
    OpenTable open{table};
    const vmk_Status status = open.find(key, value);
    // Erasing a missing key does nothing, so the VMK_NOT_FOUND from the lookup stands.
    open.entries().erase(open.key(key));
    return status;
}

vmk_Status vmk_HashKeyIterate(vmk_HashTable table, vmk_HashIterator iterator, void* data)
{
    if (const vmk_Status status = injected_failure())
        return status;
    // The mutex stays locked for the whole walk, so the iterator must not call back into the same
    // table.
    OpenTable open{table};
    const AtomicSection section{"a hash table's iterator"};
    // Keys come in byte order, not numeric order: as little-endian 16-bit keys, 256 (00 01)
    // precedes 1 (01 00).
    for (const auto& [key, value] : open.entries()) {
        if (iterator(table, key.data(), value, data) == VMK_HASH_ITERATOR_STOP)
            break;
    }
    return VMK_OK;
}
