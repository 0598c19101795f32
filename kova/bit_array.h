// Arrays of bits, for tags and instance numbers. Bit i is bit i % 8 of byte i / 8.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t bitfield_bytes(int bits)
{
    return (static_cast<size_t>(bits) + 7) / 8;
}

// A cleared array; null for no bits.
uint8_t* alloc_bitfield(int bits);
void free_bitfield(uint8_t* bitfield);

// False for an index outside the array.
bool is_set(const uint8_t* bitfield, int bits, int index);

// 0, or -1 for an index outside the array.
int set_bit(uint8_t* bitfield, int bits, int index);
int clear_bit(uint8_t* bitfield, int bits, int index);

// The lowest such bit from `start` on, or -1.
int get_first_zero(const uint8_t* bitfield, int bits, int start = 0);
int get_first_one(const uint8_t* bitfield, int bits, int start = 0);
