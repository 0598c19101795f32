// Payloads of the commands that create and destroy a function's queues.
#pragma once

#include <cstddef>
#include <cstdint>

// A queue's memory reaches the firmware as a list of the bus addresses of its pages.
inline constexpr uint32_t queue_page_size = 4096;
inline constexpr size_t queue_max_pages = 8;

// An event or completion queue has this many entries, shifted left by its `count_code`.
inline constexpr uint32_t queue_count_unit = 256;

// The entries of a transmit or MCC queue by its `ring_size_code`, in which 0 stands for 16.
constexpr uint32_t ring_entries(uint32_t ring_size_code)
{
    return 1u << ((ring_size_code - 1) & 0xF);
}

struct [[gnu::packed]] QueueCreated {
    uint16_t id;
};

inline constexpr uint32_t eq_max_delay_multiplier = 1023;

union EqCreateParams {
    struct [[gnu::packed]] {
        uint16_t num_pages;
        uint16_t rsvd0;
        uint32_t rsvd1 : 29;
        uint32_t valid : 1;
        uint32_t rsvd2 : 2;
        uint32_t rsvd3 : 26;
        uint32_t count_code : 3;
        uint32_t rsvd4 : 3;
        uint32_t rsvd5 : 13;
        uint32_t delay_multiplier : 10;
        uint32_t rsvd6 : 9;
        uint32_t rsvd7;
        uint64_t pages[queue_max_pages];
    } request;
    QueueCreated response;
};
static_assert(sizeof(EqCreateParams) == 84);

union CqCreateParams {
    struct [[gnu::packed]] {
        uint16_t num_pages;
        uint8_t page_size; // version 2, in units of `queue_page_size`
        uint8_t rsvd0;
        uint32_t rsvd1 : 12;
        uint32_t coalescing_watermark : 2; // version 0
        uint32_t no_delay : 1;
        uint32_t rsvd2 : 12;
        uint32_t count_code : 2;
        uint32_t valid : 1;
        uint32_t solicited_event : 1; // version 0
        uint32_t eventable : 1;
        uint32_t eq_id_v2 : 16;
        uint32_t rsvd3 : 6;
        uint32_t eq_id_v0 : 8;
        uint32_t rsvd4 : 1;
        uint32_t armed : 1;
        uint32_t rsvd5[2];
        uint64_t pages[queue_max_pages];
    } request;
    QueueCreated response;
};
static_assert(sizeof(CqCreateParams) == 84);

struct [[gnu::packed]] MccqContext {
    uint32_t async_cq_id : 16; // version 1
    uint32_t ring_size_code : 4;
    uint32_t rsvd0 : 2;
    uint32_t cq_id : 10; // version 0
    uint32_t rsvd1 : 31;
    uint32_t valid : 1;
    uint32_t async_cq_valid : 1; // version 1
    uint32_t rsvd2 : 31;
    uint32_t rsvd3;
};

// The older request, which cannot choose its asynchronous events.
union MccqCreateParams {
    struct [[gnu::packed]] {
        uint16_t num_pages;
        uint16_t rsvd0;
        MccqContext context;
        uint64_t pages[queue_max_pages];
    } request;
    QueueCreated response;
};
static_assert(sizeof(MccqCreateParams) == 84);

union MccqExtCreateParams {
    struct [[gnu::packed]] {
        uint16_t num_pages;
        uint16_t cq_id; // version 1
        uint32_t async_event_mask;
        MccqContext context;
        uint64_t pages[queue_max_pages];
    } request;
    QueueCreated response;
};
static_assert(sizeof(MccqExtCreateParams) == 88);

inline constexpr uint8_t txq_protocol_nic = 1;
inline constexpr uint16_t txq_type_standard = 2;

// The version whose response says where the queue's doorbell is.
inline constexpr uint8_t txq_create_names_doorbell = 2;

union TxqCreateParams {
    struct [[gnu::packed]] {
        uint8_t num_pages;
        uint8_t protocol;
        uint16_t type;
        uint16_t interface_id; // from version 1
        uint8_t ring_size_code;
        uint8_t rsvd0[5];
        uint16_t cq_id;
        uint8_t rsvd1[54];
        uint64_t pages[queue_max_pages];
    } request;
    struct [[gnu::packed]] {
        uint16_t id;
        uint16_t rsvd0;
        uint32_t doorbell_offset; // version 2
    } response;
};
static_assert(sizeof(TxqCreateParams) == 132);

inline constexpr uint8_t rxq_pages = 2;

union RxqCreateParams {
    struct [[gnu::packed]] {
        uint16_t cq_id;
        uint8_t fragment_size_code; // log2 of the size
        uint8_t num_pages;
        uint64_t pages[rxq_pages];
        uint32_t interface_id;
        uint16_t max_frame_size;
        uint16_t rsvd0;
        uint32_t rss_queue;
    } request;
    struct [[gnu::packed]] {
        uint16_t id;
        uint8_t rss_id;
    } response;
};
static_assert(sizeof(RxqCreateParams) == 32);

// Serves the destroy commands of every kind of queue.
union QueueDestroyParams {
    struct [[gnu::packed]] {
        uint16_t id;
        uint16_t rsvd0;
    } request;
};

struct [[gnu::packed]] EqDelay {
    uint32_t eq_id;
    uint32_t phase;
    uint32_t delay_multiplier;
};

inline constexpr size_t max_eq_delays = 8;

union ModifyEqDelayParams {
    struct [[gnu::packed]] {
        uint32_t count;
        EqDelay delays[max_eq_delays];
    } request;
};
static_assert(sizeof(ModifyEqDelayParams) == 100);
