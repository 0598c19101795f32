// The queues of each NIC function. The firmware creates and destroys them, and the chip moves their indexes.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/nic_queues.h"
#include "wire/rings.h"

#include <deque>
#include <utility>

namespace sim {

// A ring in host memory, known only by its page list.
struct Ring {
    std::vector<uint64_t> pages;
    uint32_t entries = 0;
    uint32_t entry_size = 0;
    uint32_t index = 0; // the slot that the chip reads or writes next

    uint64_t address_of(uint32_t slot) const
    {
        const uint32_t offset = slot * entry_size;
        return pages.at(offset / queue_page_size) + offset % queue_page_size;
    }

    uint32_t take_slot() { return std::exchange(index, (index + 1) % entries); }
};

// A ring that the chip fills and the driver acknowledges. An armed one signals once, and must then be armed again.
struct SignallingQueue {
    Ring ring;
    bool armed = false;
    uint32_t unacknowledged = 0;
};

struct EventQueue : SignallingQueue {
    uint32_t delay_multiplier = 0;
};

struct CompletionQueue : SignallingQueue {
    uint32_t eq_id = 0;
};

struct CommandQueue {
    Ring ring;
    uint32_t cq_id = 0;
    uint32_t event_mask = 0;
    uint32_t in_flight = 0;
    uint64_t serial = 0; // tells this queue from an earlier one with the same id
};

struct TransmitQueue {
    Ring ring;
    uint32_t cq_id = 0;
    uint32_t interface_id = 0; // 0 on a Tidewell, whose driver does not name one
    uint32_t doorbell_offset = 0;
    uint64_t packets = 0;
    std::deque<TxCompletion> held_completions;
    uint32_t held_wrbs = 0;
};

struct ReceiveQueue {
    Ring ring;
    uint32_t cq_id = 0;
    uint32_t interface_id = 0;
    uint32_t fragment_size = 0;
    uint32_t max_frame_size = 0;
    bool rss = false;
    uint8_t rss_id = 0;
    uint32_t buffers = 0; // posted and not yet filled
    uint64_t frames = 0;
    uint16_t no_buffer_drops = 0; // as wide as the hardware's counter, so that it wraps like it
};

// Each range of ids fits the narrowest field that carries such an id.
struct FunctionQueues {
    IdTable<EventQueue, 0x10, 0x100> event;
    IdTable<CompletionQueue, 0x140, 0x400> completion;
    IdTable<CommandQueue, 0x05, 0x06> command;
    IdTable<TransmitQueue, 0x60, 0xA0> transmit;
    IdTable<ReceiveQueue, 8, 48> receive;

    // Event queues take the function's MSI-X vectors in order.
    static constexpr uint32_t vector_of(uint32_t eq_id) { return eq_id - decltype(event)::first_id; }

    bool empty() const { return event.empty(); } // every other queue leans on an event queue
};

class Queues : public Topic {
public:
    explicit Queues(Firmware& firmware);

    FunctionQueues& of(uint8_t function) { return functions_[function]; }
    void drop(uint8_t function) { of(function) = {}; }
    void reboot() override;

private:
    Status create_eq(Command& command);
    Status create_cq(Command& command);
    Status create_mcc(Command& command);
    Status create_mcc_extended(Command& command);
    Status add_mcc(Command& command, std::optional<Ring> ring, uint32_t cq_id, uint32_t event_mask);
    Status create_txq(Command& command);
    Status create_rxq(Command& command);
    Status destroy_eq(Command& command);
    Status destroy_cq(Command& command);
    Status destroy_rxq(Command& command);
    Status modify_eq_delay(Command& command);

    FunctionQueues& of(const Command& command) { return of(command.function.number); }

    Firmware& firmware_;
    PerFunction<FunctionQueues> functions_;
    uint64_t command_queues_created_ = 0;
};

} // namespace sim
