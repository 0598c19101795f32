// Contents for the logs, dumps and memories whose bytes mean nothing, but must arrive whole and in order.
#pragma once

#include "sim/firmware/command.h"

namespace sim {

// No two words of one seed are equal.
constexpr uint32_t pattern_word(uint32_t seed, uint32_t index)
{
    constexpr uint32_t odd_multiplier = 0x9E3779B1;
    return (index + 1 + (seed << 24)) * odd_multiplier;
}

inline Bytes pattern_bytes(uint32_t seed, size_t size)
{
    Bytes bytes(size);
    for (size_t offset = 0; offset < size; offset += sizeof(uint32_t)) {
        const uint32_t word = pattern_word(seed, uint32_t(offset / sizeof word));
        std::memcpy(&bytes[offset], &word, std::min(sizeof word, size - offset));
    }
    return bytes;
}

// The part of `bytes` that a read asks for, as far as it exists.
inline std::span<const uint8_t> clipped(std::span<const uint8_t> bytes, size_t offset, size_t length)
{
    const auto rest = bytes.subspan(std::min(offset, bytes.size()));
    return rest.first(std::min(length, rest.size()));
}

// The answer to such a read: the fields of a record that lie before its data, and then the data.
template <typename Record>
Bytes head_and_data(const Record& record, size_t data_offset, std::span<const uint8_t> data)
{
    Bytes answer;
    append_head(answer, record, data_offset);
    answer.insert(answer.end(), data.begin(), data.end());
    return answer;
}

} // namespace sim
