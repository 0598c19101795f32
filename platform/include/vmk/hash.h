// Hash tables from keys of a fixed size to pointers. A table does its own locking and never frees a value.
#pragma once

#include "vmk/types.h"

using vmk_HashTable = struct vmk_HashTableRecord*;

enum vmk_HashKeyType : uint32_t { VMK_HASH_KEY_TYPE_OPAQUE = 2 };       // `keySize` bytes, passed by address
enum vmk_HashKeyFlags : uint32_t { VMK_HASH_KEY_FLAGS_LOCAL_COPY = 1 }; // the table keeps a copy of each key

struct vmk_HashProperties {
    vmk_ModuleID module;
    vmk_HeapID heap;
    vmk_HashKeyType keyType;
    vmk_HashKeyFlags keyFlags;
    uint32_t keySize;
    uint32_t numEntries; // a hint, not a limit
};

enum vmk_HashIteratorCmd : uint32_t { VMK_HASH_ITERATOR_CONTINUE, VMK_HASH_ITERATOR_STOP };

// Runs under the table's lock: it may not sleep or call the table.
using vmk_HashIterator = vmk_HashIteratorCmd (*)(vmk_HashTable table, const void* key, void* value, void* data);

// What a table takes from its heap.
VMK_API size_t vmk_HashGetAllocSize(uint32_t numEntries);
VMK_API vmk_Status vmk_HashAlloc(const vmk_HashProperties* properties, vmk_HashTable* table);
// The table must be empty.
VMK_API void vmk_HashRelease(vmk_HashTable table);
VMK_API bool vmk_HashIsEmpty(vmk_HashTable table);
VMK_API vmk_Status vmk_HashDeleteAll(vmk_HashTable table);

// VMK_EXISTS when the key is taken.
VMK_API vmk_Status vmk_HashKeyInsert(vmk_HashTable table, const void* key, void* value);
// Both give VMK_NOT_FOUND for an unknown key. `value` may be null.
VMK_API vmk_Status vmk_HashKeyFind(vmk_HashTable table, const void* key, void** value);
VMK_API vmk_Status vmk_HashKeyDelete(vmk_HashTable table, const void* key, void** value);
// The order of the walk depends on the keys alone.
VMK_API vmk_Status vmk_HashKeyIterate(vmk_HashTable table, vmk_HashIterator iterator, void* data);
