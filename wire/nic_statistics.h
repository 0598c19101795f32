// Where the firmware's statistics replies hold each counter. A reply is an array of 32-bit words in one of four
// layouts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// The first three are the versions of the general statistics command; Korrin answers the port statistics command.
enum class StatisticsLayout : uint8_t { tidewell2 = 0, tidewell3 = 1, orvale = 2, korrin = 3 };

union PortStatisticsParams {
    struct [[gnu::packed]] {
        uint16_t port;
        uint8_t rsvd0;
        uint8_t reset;
    } request;
};

struct StatisticsFormat {
    uint16_t command_size;     // in bytes, header included
    uint16_t port_block_words; // the ports' blocks lead the reply
    // The first of the words, one per receive queue id, whose low 16 bits count the frames that found no buffer.
    std::optional<uint16_t> queue_drops_word;
};

constexpr StatisticsFormat statistics_format(StatisticsLayout layout)
{
    constexpr StatisticsFormat formats[] = {{1076, 66, 211}, {1804, 72, 366}, {2696, 102, 507}, {672, 0, std::nullopt}};
    return formats[static_cast<size_t>(layout)];
}

struct CounterPlace {
    enum class Kind : uint8_t { absent, fixed, port_block, port_pair };

    Kind kind = Kind::absent;
    uint16_t word = 0;
    uint8_t words = 1; // the counter is the sum of this many consecutive words
};

namespace counter_place {

inline constexpr CounterPlace none{};

constexpr CounterPlace at(uint16_t word, uint8_t words = 1)
{
    return {CounterPlace::Kind::fixed, word, words};
}

// Counted from the start of the port's block.
constexpr CounterPlace port(uint16_t word, uint8_t words = 1)
{
    return {CounterPlace::Kind::port_block, word, words};
}

// Port 0 has this word, and the other ports share the next.
constexpr CounterPlace pair(uint16_t word)
{
    return {CounterPlace::Kind::port_pair, word};
}

} // namespace counter_place

// X(name, Tidewell 2, Tidewell 3, Orvale, Korrin), with the places spelt as in `counter_place`.
#define NIC_COUNTERS(X)                                                                                                \
    X(rx_crc_errors, port(6), port(12), port(18), at(74))                                                              \
    X(rx_alignment_symbol_errors, port(7), port(13), port(19), at(78))                                                 \
    X(rx_pause_frames, port(8), port(14), port(20), at(80))                                                            \
    X(rx_priority_pause_frames, none, port(15), port(21), none)                                                        \
    X(rx_control_frames, port(9), port(16), port(22), at(94))                                                          \
    X(rx_in_range_errors, port(10), port(17), port(23), at(98))                                                        \
    X(rx_out_range_errors, port(11), port(18), port(24), at(99))                                                       \
    X(rx_frame_too_long, port(12), port(19), port(25), at(86))                                                         \
    X(rx_address_filtered, port(13, 2), port(20), port(26), at(100, 2))                                                \
    X(rx_dropped_too_small, port(15), port(21), port(27), at(102))                                                     \
    X(rx_dropped_too_short, port(16), port(22), port(28), at(103))                                                     \
    X(rx_dropped_header_too_small, port(17), port(23), port(29), at(104))                                              \
    X(rx_dropped_tcp_length, port(18), port(24), port(30), at(105))                                                    \
    X(rx_dropped_runt, port(19), port(25), port(31), at(106))                                                          \
    X(rx_ip_checksum_errs, port(30), port(36), port(42), at(107))                                                      \
    X(rx_tcp_checksum_errs, port(31), port(37), port(43), at(108))                                                     \
    X(rx_udp_checksum_errs, port(32), port(38), port(44), at(109))                                                     \
    X(tx_pauseframes, port(52), port(52), port(58), at(20))                                                            \
    X(tx_priority_pauseframes, none, none, port(59), none)                                                             \
    X(tx_controlframes, port(53), port(54), port(60), at(28))                                                          \
    X(rxpp_fifo_overflow_drop, port(64), port(65), port(71), at(136))                                                  \
    X(rx_input_fifo_overflow_drop, port(65), port(66), port(72), at(136))                                              \
    X(pmem_fifo_overflow_drop, none, port(67), port(73), none)                                                         \
    X(jabber_events, pair(155), port(68), port(74), at(93))                                                            \
    X(rx_drops_no_pbuf, at(132), at(290), at(410), none)                                                               \
    X(rx_drops_no_erx_descr, at(134), at(292), at(412), none)                                                          \
    X(rx_drops_no_tpre_descr, at(135), at(293), at(413), none)                                                         \
    X(rx_drops_too_many_frags, at(144), at(300), at(420), at(138))                                                     \
    X(forwarded_packets, at(146), at(302), at(422), at(134))                                                           \
    X(rx_drops_mtu, at(147), at(303), at(423), at(142))                                                                \
    X(eth_red_drops, at(259), at(438), at(646), none)

enum class NicCounter : uint8_t {
#define NIC_COUNTER_NAME(name, ...) name,
    NIC_COUNTERS(NIC_COUNTER_NAME)
#undef NIC_COUNTER_NAME
        count
};

// The words of one reply that make up a counter; there are none where the layout lacks it.
struct CounterWords {
    size_t first;
    size_t count;
};

constexpr CounterWords counter_words(NicCounter counter, StatisticsLayout layout, size_t physical_port)
{
    using namespace counter_place;
#define NIC_COUNTER_PLACES(name, ...) {__VA_ARGS__},
    constexpr CounterPlace places[][4] = {NIC_COUNTERS(NIC_COUNTER_PLACES)};
#undef NIC_COUNTER_PLACES

    const CounterPlace place = places[static_cast<size_t>(counter)][static_cast<size_t>(layout)];
    switch (place.kind) {
    case CounterPlace::Kind::fixed:
        return {place.word, place.words};
    case CounterPlace::Kind::port_block:
        return {physical_port * statistics_format(layout).port_block_words + place.word, place.words};
    case CounterPlace::Kind::port_pair:
        return {place.word + size_t{physical_port != 0}, place.words};
    case CounterPlace::Kind::absent:
        break;
    }
    return {0, 0};
}
