// Cuts a transfer into the pieces that one firmware command can carry.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

// The most data that a dump or a log moves with one command. It leaves room in the envelope for any record.
inline constexpr uint32_t dump_chunk_size = 64000;

struct Chunk {
    uint32_t offset;
    uint32_t size;
};

// `for (const Chunk chunk : Chunks(length, dump_chunk_size))`. A length of 0 has no chunks.
class Chunks {
public:
    constexpr Chunks(uint32_t length, uint32_t most) : length_(length), most_(most) {}

    constexpr Chunks begin() const { return *this; }
    constexpr std::nullptr_t end() const { return nullptr; }
    constexpr bool operator!=(std::nullptr_t) const { return done_ < length_; }
    constexpr Chunk operator*() const { return {done_, std::min(length_ - done_, most_)}; }
    constexpr void operator++() { done_ += (**this).size; }

private:
    uint32_t length_;
    uint32_t most_;
    uint32_t done_ = 0;
};
