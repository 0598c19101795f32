// One-shot zlib compression, for core dumps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The room that CompressData may need for so many bytes.
size_t GetMaxCompressedLen(size_t length);

// Each returns the length of the result, or -1 when it does not fit or the source is unsound.
int CompressData(std::span<const uint8_t> source, std::span<uint8_t> destination);
int UncompressData(std::span<const uint8_t> source, std::span<uint8_t> destination);
