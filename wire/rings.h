// The entries of the rings that carry events and traffic between the driver and the controller.
#pragma once

#include <bit>
#include <cstdint>

// An event queue entry is pending while it is not zero. The driver only counts and zeroes it, and finds the work by
// polling the completion queues.
using EventEntry = uint32_t;

// Ring entries hold a bus address with its high half first.
struct RingAddress {
    uint64_t swapped;

    static constexpr RingAddress of(uint64_t address) { return {std::rotl(address, 32)}; }
    constexpr uint64_t value() const { return std::rotl(swapped, 32); }
};

// One empty buffer on a receive queue.
struct RxDescriptor {
    RingAddress address;
};
static_assert(sizeof(RxDescriptor) == 8);

enum RxCastType : uint8_t { rx_cast_unicast, rx_cast_multicast, rx_cast_broadcast, rx_cast_reserved };

// The receive completion of Korrin, and of the other chips until they are put into native mode.
struct RxCompletionLegacy {
    uint32_t vlan_tag : 16; // byte-swapped on every chip but Korrin
    uint32_t length : 14;
    uint32_t port : 1;
    uint32_t : 1;

    uint32_t error : 1;
    uint32_t has_rss_hash : 1;
    uint32_t ipv4 : 1;
    uint32_t tcp : 1;
    uint32_t udp : 1;
    uint32_t ip_checksum_good : 1;
    uint32_t l4_checksum_good : 1;
    uint32_t ipv6 : 1;
    uint32_t : 6;
    uint32_t has_vlan_tag : 1;
    uint32_t : 1;
    uint32_t frag_index : 10; // receive queue slot of the first buffer
    uint32_t : 3;
    uint32_t num_frags : 3; // 0 marks the flush completion of a destroyed queue

    uint32_t : 1;
    uint32_t cast_type : 2;
    uint32_t qnq : 1; // the frame had an inner tag
    uint32_t : 27;
    uint32_t valid : 1;

    uint32_t rss_hash;

    static constexpr uint32_t tunnelled = 0;
};

// The same in native mode: the tag flag and the port have moved, and tunnelled frames are marked.
struct RxCompletionNative {
    uint32_t vlan_tag : 16;
    uint32_t length : 14;
    uint32_t has_vlan_tag : 1;
    uint32_t : 1;

    uint32_t error : 1;
    uint32_t has_rss_hash : 1;
    uint32_t ipv4 : 1;
    uint32_t tcp : 1;
    uint32_t udp : 1;
    uint32_t ip_checksum_good : 1;
    uint32_t l4_checksum_good : 1;
    uint32_t ipv6 : 1;
    uint32_t : 8;
    uint32_t frag_index : 10;
    uint32_t : 3;
    uint32_t num_frags : 3;

    uint32_t : 1;
    uint32_t cast_type : 2;
    uint32_t qnq : 1;
    uint32_t : 1;
    uint32_t port : 2;
    uint32_t : 23;
    uint32_t tunnelled : 1;
    uint32_t valid : 1;

    uint32_t rss_hash;
};

union RxCompletion {
    static constexpr unsigned pending_dword = 2; // not zero while the entry is pending; the driver zeroes it

    uint32_t dword[4];
    RxCompletionLegacy legacy;
    RxCompletionNative native;
};
static_assert(sizeof(RxCompletion) == 16);

// The first work request block (WRB) of every transmitted packet.
struct TxHeaderWrb {
    static constexpr unsigned vlan_rule_by_hardware = 2;

    uint32_t rsvd0[2];

    uint32_t complete : 1; // cleared, it tells a Tidewell to leave the frame's tags alone
    uint32_t event : 1;
    uint32_t crc : 1;
    uint32_t : 1;
    uint32_t tso_ipv6 : 1;
    uint32_t management_copy : 1; // the frame is for the board management controller, not for the wire
    uint32_t ip_checksum : 1;
    uint32_t udp_checksum : 1;
    uint32_t tcp_checksum : 1;
    uint32_t tso : 1;
    uint32_t has_vlan_tag : 1;
    uint32_t vlan_rule : 2;
    uint32_t num_wrbs : 5; // this one and any filler included
    uint32_t mss : 14;

    uint32_t length : 16; // of all fragments
    uint32_t vlan_tag : 16;
};

// One piece of the frame. A filler has neither address nor length.
struct TxFragmentWrb {
    RingAddress address;
    uint32_t rsvd0;
    uint32_t length; // at most 65535
};

union TxWrb {
    TxHeaderWrb header;
    TxFragmentWrb fragment;
};
static_assert(sizeof(TxWrb) == 16);

// What a transmit completion can report. Korrin and the other chips give some values different meanings.
enum TxStatus : uint8_t {
    tx_status_success = 0,
    tx_status_header_parse_error = 2,
    tx_status_dma_error = 3,
    tx_status_vlan_spoof_error = 5,

    korrin_tx_status_tso_error = 1,
    korrin_tx_status_mac_spoof_error = 3,
    korrin_tx_status_qinq_error = 7,
    korrin_tx_status_parity_error = 11,
    korrin_tx_status_dma_error = 13,
};

struct TxCompletion {
    uint32_t last_wrb : 16; // ring index of the packet's last WRB
    uint32_t : 12;
    uint32_t status : 4;
    uint32_t rsvd0[2];
    uint32_t valid; // not zero while the entry is pending; the driver zeroes it
};
static_assert(sizeof(TxCompletion) == 16);
