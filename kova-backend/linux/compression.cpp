#include "kova-backend/linux/compression.h"

#include "kova/log.h"
#include "kova/memory.h"

#define ZLIB_CONST
#include <zlib.h>

namespace {

// The release that the hypervisor ships. zlib accepts any with the same first digit.
constexpr char platform_zlib_version[] = "1.2.6";

constexpr int no_result = -1;

z_stream stream_between(std::span<const uint8_t> source, std::span<uint8_t> destination)
{
    return {.next_in = source.data(),
            .avail_in = static_cast<uInt>(source.size()),
            .next_out = destination.data(),
            .avail_out = static_cast<uInt>(destination.size()),
            .zalloc = [](voidpf, uInt count, uInt size) { return kova_dcalloc(count, size); },
            .zfree = [](voidpf, voidpf memory) { kova_dfree(memory); }};
}

} // namespace

size_t GetMaxCompressedLen(size_t length)
{
    // Data that does not compress is stored in blocks, each with a header, between the stream's header and checksum.
    constexpr size_t block_size = 16384;
    constexpr size_t block_overhead = 5;
    constexpr size_t stream_overhead = 6;

    const size_t most = length + (length + block_size - 1) / block_size * block_overhead + stream_overhead;
    LOG_DEBUG("MaxCompressedLen = %d", static_cast<int>(most));
    return most;
}

int CompressData(std::span<const uint8_t> source, std::span<uint8_t> destination)
{
    z_stream stream = stream_between(source, destination);
    const bool whole = deflateInit_(&stream, Z_DEFAULT_COMPRESSION, platform_zlib_version, sizeof stream) == Z_OK &&
                       deflate(&stream, Z_FINISH) == Z_STREAM_END;
    deflateEnd(&stream);
    if (!whole)
        return no_result;
    LOG_INFO("Compression succeded.");
    return static_cast<int>(stream.total_out);
}

int UncompressData(std::span<const uint8_t> source, std::span<uint8_t> destination)
{
    z_stream stream = stream_between(source, destination);
    const bool whole = inflateInit_(&stream, platform_zlib_version, sizeof stream) == Z_OK &&
                       inflate(&stream, Z_FINISH) == Z_STREAM_END;
    inflateEnd(&stream);
    if (!whole)
        return no_result;
    LOG_INFO("UnCompressed data succeded.");
    return static_cast<int>(stream.total_out);
}
