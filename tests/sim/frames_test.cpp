// The chip's offloads are the yardstick of the driver's tests, so they are held against values worked out elsewhere.
#include "sim/chip/frames.h"

#include <string_view>

#include <gtest/gtest.h>

namespace {

using sim::Frame;

constexpr uint8_t fin = 0x01, push = 0x08, ack = 0x10, window_reduced = 0x80;

// Holds just the fields that differ between the test frames. The checksums are given and not
// computed, so a mistake in the chip's own arithmetic can't confirm itself.
struct Segment {
    uint16_t ip_length;
    uint16_t ip_id;
    uint16_t ip_checksum;
    uint32_t sequence;
    uint8_t flags;
    uint16_t tcp_checksum;
    std::string_view payload;
};

// From 192.0.2.1 port 1000 to 198.51.100.2 port 2000.
Frame frame_of(const Segment& segment)
{
    Frame frame{2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
    // Appends 16-bit words with the high byte first. Higher bits are dropped, so the lower half of
    // the sequence number can be passed without a mask.
    const auto add = [&](std::initializer_list<uint32_t> words) {
        for (const uint32_t word : words)
            frame.insert(frame.end(), {uint8_t(word >> 8), uint8_t(word)});
    };
    // A 20-byte IPv4 header without options: don't fragment, a time to live of 64, and protocol 6
    // for TCP.
    add({0x4500, segment.ip_length, segment.ip_id, 0x4000, 0x4006, segment.ip_checksum, 0xC000, 0x0201, 0xC633,
         0x6402});
    // The 5 in the top four bits gives a TCP header of five 32-bit words, so there are no options.
    add({1000, 2000, segment.sequence >> 16, segment.sequence, 0, 0, 0x5000u | segment.flags, 0x1000,
         segment.tcp_checksum, 0});
    frame.insert(frame.end(), segment.payload.begin(), segment.payload.end());
    return frame;
}

// The length is 20 + 20 + 3 bytes. The sequence number is chosen so that it wraps: 0xFFFFFFFE plus
// 3 bytes of payload is 1 in the next segment.
const Frame first_segment = frame_of({43, 7, 0x4E8F, 0xFFFFFFFE, window_reduced | ack, 0xE300, "abc"});
// Its length is one less and its IP identifier one more than in the first segment, so the sum
// stays the same and both share one IP checksum.
const Frame last_segment = frame_of({42, 8, 0x4E8F, 1, ack | push | fin, 0x4374, "de"});

TEST(ChipFrames, ALargeSendLeavesAsFinishedSegments)
{
    // Length and checksums are zero here and must be filled in for each segment. Five bytes cut at
    // 3 give "abc" and "de". The window-reduced flag may stay only on the first segment, push and
    // fin only on the last.
    const Frame large = frame_of({0, 7, 0, 0xFFFFFFFE, window_reduced | ack | push | fin, 0, "abcde"});
    // The length field holds zero, so the parser has to take the packet's end from the frame.
    const sim::Headers headers = sim::parse_headers(large, 0, sim::IpLength::to_frame_end);
    EXPECT_EQ(sim::segment_tcp(large, headers, nullptr, 3), (std::vector{first_segment, last_segment}));
}

TEST(ChipFrames, ChecksumsCoverThePacketAndNotItsPadding)
{
    Frame frame = first_segment;
    // Pads the 57 bytes to 64 with a value other than zero, since zeros would leave a checksum
    // unchanged even if it wrongly covered them.
    frame.resize(64, 0xEE);
    sim::push_vlan_tag(frame, 5);
    const sim::Headers headers = sim::parse_headers(frame);
    EXPECT_TRUE(sim::ip_checksum_good(frame, headers));
    EXPECT_TRUE(sim::transport_checksum_good(frame, headers));

    // Flips a bit in the last payload byte, which shows that the checksum reaches right up to the
    // packet's end.
    frame[headers.end - 1] ^= 1;
    EXPECT_FALSE(sim::transport_checksum_good(frame, headers));
}

TEST(ChipFrames, AFrameCutAnywhereHasNoTransportHeader)
{
    // Goes up to one byte short of the whole frame. Even then the IP length promises more than is
    // there, so the transport header must not be used.
    for (size_t size = 0; size < first_segment.size(); size++) {
        const Frame cut(first_segment.data(), first_segment.data() + size);
        EXPECT_EQ(sim::parse_headers(cut).transport, sim::Transport::other) << size;
    }
}

TEST(ChipFrames, TheRssHashIsToeplitz)
{
    std::array<uint8_t, 40> key;
    // Since 37 is odd, all 40 bytes differ, and a hash that read the key from a wrong position
    // would give another result.
    for (size_t i = 0; i < key.size(); i++)
        key[i] = uint8_t(i * 37 + 11);

    const sim::Headers headers = sim::parse_headers(first_segment);
    EXPECT_EQ(sim::rss_hash(first_segment, headers, false, key), 0x04E320F1u);
    EXPECT_EQ(sim::rss_hash(first_segment, headers, true, key), 0x8C957D3Eu);
}

} // namespace
