// Arrays of bits.
#include "kova/bit_array.h"

#include "kova/memory.h"

namespace {

constexpr int bits_per_byte = 8;

uint8_t mask_of(int index)
{
    return static_cast<uint8_t>(1 << index % bits_per_byte);
}

bool inside(int bits, int index)
{
    return index >= 0 && index < bits;
}

int find_first(const uint8_t* bitfield, int bits, int start, bool wanted)
{
    const uint8_t byte_without = wanted ? 0 : UINT8_MAX;
    for (int index = start; index < bits;) {
        if (bitfield[index / bits_per_byte] == byte_without)
            index += bits_per_byte - index % bits_per_byte;
        else if (is_set(bitfield, bits, index) == wanted)
            return index;
        else
            ++index;
    }
    return -1;
}

} // namespace

uint8_t* alloc_bitfield(int bits)
{
    return bits > 0 ? static_cast<uint8_t*>(kova_dcalloc(bitfield_bytes(bits), 1)) : nullptr;
}

void free_bitfield(uint8_t* bitfield)
{
    kova_dfree(bitfield);
}

bool is_set(const uint8_t* bitfield, int bits, int index)
{
    return inside(bits, index) && (bitfield[index / bits_per_byte] & mask_of(index)) != 0;
}

int set_bit(uint8_t* bitfield, int bits, int index)
{
    if (!inside(bits, index))
        return -1;
    bitfield[index / bits_per_byte] |= mask_of(index);
    return 0;
}

int clear_bit(uint8_t* bitfield, int bits, int index)
{
    if (!inside(bits, index))
        return -1;
    bitfield[index / bits_per_byte] &= static_cast<uint8_t>(~mask_of(index));
    return 0;
}

int get_first_zero(const uint8_t* bitfield, int bits, int start)
{
    return find_first(bitfield, bits, start, false);
}

int get_first_one(const uint8_t* bitfield, int bits, int start)
{
    return find_first(bitfield, bits, start, true);
}
