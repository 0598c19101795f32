// Bit vectors. Every operation on a bit is atomic; bits are numbered from 0.
#pragma once

#include "vmk/types.h"

inline constexpr uint32_t VMK_BIT_VECTOR_MAX_BITS = 64;

struct vmk_BitVector {
    uint64_t bits;
};

// A vector with all bits clear, or null.
VMK_API vmk_BitVector* vmk_BitVectorAlloc(vmk_HeapID heap, uint32_t numBits);
VMK_API void vmk_BitVectorFree(vmk_HeapID heap, vmk_BitVector* vector);

inline bool vmk_BitVectorTest(const vmk_BitVector* vector, uint32_t bit)
{
    return (__atomic_load_n(&vector->bits, __ATOMIC_SEQ_CST) >> bit & 1) != 0;
}

// Both give the bit's earlier value.
inline bool vmk_BitVectorAtomicTestAndSet(vmk_BitVector* vector, uint32_t bit)
{
    const uint64_t mask = uint64_t{1} << bit;
    return (__atomic_fetch_or(&vector->bits, mask, __ATOMIC_SEQ_CST) & mask) != 0;
}

inline bool vmk_BitVectorAtomicTestAndClear(vmk_BitVector* vector, uint32_t bit)
{
    const uint64_t mask = uint64_t{1} << bit;
    return (__atomic_fetch_and(&vector->bits, ~mask, __ATOMIC_SEQ_CST) & mask) != 0;
}
