// The objects of a queue set: event queue i, receive ring i and, where there is one, transmit ring i.
#pragma once

#include "nrvnet/ring.h"
#include "nrvnet/shared.h"
#include "vmk/vmkapi.h"
#include "wire/rings.h"

#include <atomic>
#include <cstdint>

inline constexpr uint16_t NRVNET_EQ_LEN = 1024;
inline constexpr uint16_t NRVNET_RXQ_LEN = 1024;
inline constexpr uint16_t NRVNET_RX_CQ_LEN = 1024;
inline constexpr uint16_t NRVNET_TXQ_LEN = 2048;
inline constexpr uint16_t NRVNET_TX_CQ_LEN = 1024;

// The most receive buffers that one doorbell write can announce.
inline constexpr unsigned NRVNET_MAX_RX_POST = 64;

// The most WRBs of one packet, its header and any filler included.
inline constexpr unsigned NRVNET_MAX_TX_WRBS = 30;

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

// Every posted buffer has the adapter's `rxBufSize`, which changes only while none is.
struct nrvnet_rxFragInfo {
    uint64_t busAddr;
    vmk_PktHandle* pkt; // null while the slot holds no buffer
};

enum class nrvnet_ringKind : uint8_t { plain, rss, defaultRss };

using nrvnet_rxComplInfo = RxCompletion;
using nrvnet_counter = nrvnet_relaxed<uint32_t>;

struct nrvnet_rxObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    nrvnet_adapter* adapter = nullptr;
    nrvnet_rxFragInfo* frag_info_table = nullptr; // one record for each slot of q
    uint32_t index = 0;
    uint32_t ifId = 0;
    bool ifCreated = false; // the ring made its interface and does not just share one
    bool tenant = false;    // a VXLAN filter was put on its interface
    bool intrEnabled = false;
    nrvnet_ringKind kind = nrvnet_ringKind::plain;
    uint8_t rssId = 0;
    uint16_t prev_dix = 0;          // the slot last taken back
    nrvnet_rxComplInfo complInfo{}; // the completion in hand
    nrvnet_relaxed<bool> rssEnabled;
    nrvnet_relaxed<bool> quiesced; // its NetQueue is, so that what arrives is dropped
    std::atomic<bool> rx_post_starved;

    nrvnet_relaxed<uint64_t> rx_pkts, rx_bytes;
    nrvnet_counter rx_compl, rx_ucast_pkts, rx_mcast_pkts, rx_bcast_pkts, rx_rsvd_pkts, vxlan_rx_pkts;
    nrvnet_counter rx_post_fail, rx_compl_err, rx_replicated_pkts, rx_multi_frag_drops, rx_pkts_on_quiesce;
    nrvnet_counter rx_no_dma_frags; // counted by the controller
};

// What is in flight behind one header WRB.
struct nrvnet_txPktRecord {
    vmk_PktHandle* sent;     // null while the slot heads no packet
    vmk_PktHandle* original; // the caller's: the same unless a copy was sent, and null for a management copy
};

struct nrvnet_txObj {
    nrvnet_queueInfo q;
    nrvnet_queueInfo cq;
    nrvnet_txPktRecord* pkts = nullptr; // one record for each slot of q
    uint32_t index = 0;
    uint32_t dbOffset = 0;
    nrvnet_relaxed<vmk_UplinkSharedQueueData*> queue; // null when the platform is not shown the ring

    // Counted by the sender.
    alignas(VMK_CACHE_LINE_SIZE) std::atomic<uint32_t> senders; // transmit calls that may be using the ring
    nrvnet_relaxed<uint64_t> tx_pkts, tx_bytes;
    nrvnet_counter tx_wrbs, tx_stops, vxlan_tx_pkts, tx_os2bmc_pkts, tx_os2bmc_drops;
    nrvnet_counter tx_pkt_less_than_min, tx_pad_fail_drops, tx_trim_fail_drops, tx_l3_hdr_parse_fail_drops;
    nrvnet_counter tx_gr_9k_non_tso_drop, tx_tso_mss_zero_gr_9k_drop, tx_tso_less_than_min_mss;
    nrvnet_counter tx_ipv6_extn_drops, ipv6_ext_hdr_tx_pkts, ipv6_ext_hdr_tx_drop;
    nrvnet_counter tx_vlan_insert_by_drvr_pkts, tx_vlan_insert_by_drvr_drops;
    nrvnet_counter tx_dma_map_fail_drops, tx_discarded_padded_frags, tx_oversize_frag_len_pkts;
    nrvnet_counter tso_ip_frag_off_drop_count; // never counted; the tools still expect it

    // Counted by the netpoll.
    alignas(VMK_CACHE_LINE_SIZE) nrvnet_counter tx_compl;
    nrvnet_counter tx_tso_err, tx_spoof_check_err, tx_qinq_err, tx_internal_parity_err, tx_hdr_parse_err, tx_dma_err;

    bool exists() const { return q.created && cq.created; }

    // Whether the largest packet might not fit.
    static bool isNearlyFull(uint64_t used) { return used >= NRVNET_TXQ_LEN - NRVNET_MAX_TX_WRBS; }
    bool nearlyFull() const { return isNearlyFull(q.used); }
};
