// The objects of a queue set: event queue i, receive ring i and, where there is one, transmit ring i.
#pragma once

#include "nrvnet/ring.h"
#include "nrvnet/shared.h"
#include "vmk/vmkapi.h"

#include <atomic>
#include <cstdint>

inline constexpr uint16_t NRVNET_EQ_LEN = 1024;
inline constexpr uint16_t NRVNET_RXQ_LEN = 1024;
inline constexpr uint16_t NRVNET_RX_CQ_LEN = 1024;
inline constexpr uint16_t NRVNET_TXQ_LEN = 2048;
inline constexpr uint16_t NRVNET_TX_CQ_LEN = 1024;

// The most receive buffers that one doorbell write can announce.
inline constexpr unsigned NRVNET_MAX_RX_POST = 64;

struct nrvnet_rxObj;

// Its vector is the adapter's interrupt cookie of the same index.
struct nrvnet_netPollRecord {
    nrvnet_rxObj* rxo = nullptr;
    vmk_NetPoll netPoll{};
    bool bound = false; // to its vector
};

struct nrvnet_eqObj {
    nrvnet_queueInfo q;
    nrvnet_netPollRecord poll;
    nrvnet_relaxed<uint32_t> event_count;
    nrvnet_relaxed<uint64_t> ips; // interrupts of the last second

    // Written in interrupt context.
    alignas(VMK_CACHE_LINE_SIZE) nrvnet_relaxed<uint32_t> int_count;
    nrvnet_relaxed<uint32_t> int_ack_count;
};

// The interrupt delay of one event queue, in microseconds.
struct nrvnet_aicObj {
    nrvnet_relaxed<bool> adaptive;
    nrvnet_relaxed<uint32_t> min_eqd, max_eqd, cur_eqd, fixed_eqd;
    uint32_t prevIntCount = 0;
};

struct nrvnet_rxFragInfo {
    uint64_t busAddr;
    uint32_t len;
    vmk_PktHandle* pkt; // null while the slot holds no buffer
};

enum class nrvnet_ringKind : uint8_t { plain, rss, defaultRss };

struct nrvnet_rxObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    nrvnet_adapter* adapter = nullptr;
    nrvnet_rxFragInfo* frag_info_table = nullptr; // one record for each slot of q
    uint32_t index = 0;
    uint32_t ifId = 0;
    bool ifCreated = false; // the ring made its interface and does not just share one
    nrvnet_ringKind kind = nrvnet_ringKind::plain;
    uint8_t rssId = 0;
    nrvnet_relaxed<bool> rssEnabled;
    std::atomic<bool> rx_post_starved;

    nrvnet_relaxed<uint64_t> rx_pkts, rx_bytes;
    nrvnet_relaxed<uint32_t> rx_mcast_pkts, rx_no_dma_frags;
};

struct nrvnet_txObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    uint32_t index = 0;
    uint32_t dbOffset = 0;

    nrvnet_relaxed<uint64_t> tx_pkts, tx_bytes;

    bool exists() const { return q.created && cq.created; }
};
