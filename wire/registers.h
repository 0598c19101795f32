// The controller's registers: PCI configuration space, the three BARs and the doorbells. All are 32 bits wide unless
// they say otherwise.
#pragma once

#include <bit>
#include <cstdint>

// Which BAR holds what. Korrin has only the doorbell BAR.
inline constexpr uint8_t bar_csr = 2;
inline constexpr uint8_t bar_doorbell = 4;
inline constexpr uint8_t bar_doorbell_korrin = 0;
inline constexpr uint8_t bar_config = 0;
inline constexpr uint8_t bar_config_tidewell2 = 1;

// What a read gives once the device has left the bus.
inline constexpr uint32_t register_all_ones = 0xFFFFFFFF;

// PCI configuration space, which the configuration BAR also maps.
namespace pci_config {

inline constexpr uint32_t size = 4096;

inline constexpr uint32_t command = 0x04; // 16 bits
inline constexpr uint16_t command_bus_master = 0x4;

inline constexpr uint32_t power_control = 0x44;
inline constexpr uint32_t power_control_wake = 0x108;

inline constexpr uint32_t vhi_interface = 0x58;
inline constexpr uint32_t vhi_interface_has_asic_id = 0xF00; // all of these bits are set where `asic_id` exists

inline constexpr uint32_t soft_reset = 0x5C;
inline constexpr uint32_t soft_reset_start = 0x80;

inline constexpr uint32_t inject_ue = 0x5F; // 8 bits, Orvale only
inline constexpr uint8_t inject_ue_start = 0x01;

inline constexpr uint32_t asic_id = 0x9C;

// One bit per block that had an unrecoverable error (UE). A set mask bit hides the status bit.
inline constexpr uint32_t ue_status_low = 0xA0;
inline constexpr uint32_t ue_status_high = 0xA4;
inline constexpr uint32_t ue_mask_low = 0xA8;
inline constexpr uint32_t ue_mask_high = 0xAC;

// MEMBAR_INT_CTRL switches the host interrupt. On ASIC generation 4 it is also a window on the CSR space: after an
// address has been written with `window_open`, the next access to the register reaches the addressed dword.
inline constexpr uint32_t membar_control = 0xFC;
inline constexpr uint32_t membar_host_interrupt = 1u << 29;
inline constexpr uint32_t membar_window_mode = 0x00000001;
inline constexpr uint32_t membar_window_open = 0x80000002;
inline constexpr uint32_t membar_window_address = 0x000FFFFC;
inline constexpr uint32_t membar_window_kept = 0x3FF00000;
inline constexpr uint32_t membar_window_size = 1u << 20;
inline constexpr uint8_t membar_window_asic_generation = 4;

} // namespace pci_config

// The control and status registers of Tidewell and Orvale.
namespace csr {

// The firmware's stage: its progress while it starts, and its verdict after a UE.
inline constexpr uint32_t post_stage = 0xAC;
inline constexpr uint32_t post_error = 1u << 31;
inline constexpr uint32_t post_stage_mask = 0xFFFF;
inline constexpr uint32_t post_stage_ready = 0xC000;
inline constexpr uint32_t post_verdict_mask = 0xF000;
inline constexpr uint32_t post_verdict_recoverable = 0xE000;
inline constexpr uint32_t post_error_code_mask = 0x0FFF;

// Tidewell takes a UE when all ones are written to the first and then zero to the second.
inline constexpr uint32_t inject_ue_arm = 0x138;
inline constexpr uint32_t inject_ue_trigger = 0x1FFFC;

} // namespace csr

// Korrin's port registers, in its doorbell BAR.
namespace korrin {

inline constexpr uint32_t port_status = 0x404;
inline constexpr uint32_t port_status_error = 1u << 31;
inline constexpr uint32_t port_status_reset_needed = 1u << 24;
inline constexpr uint32_t port_status_ready = 1u << 23;

inline constexpr uint32_t port_control = 0x408;
inline constexpr uint32_t port_control_reset = 1u << 27;

inline constexpr uint32_t port_error1 = 0x40C;
inline constexpr uint32_t port_error2 = 0x410;

inline constexpr uint32_t device_control = 0x414;
inline constexpr uint32_t device_control_dump = 6;
inline constexpr uint32_t device_control_busy = 1u << 30;

} // namespace korrin

// Each doorbell has an offset in the doorbell BAR, a layout, and a function that makes its value.
namespace doorbell {

inline constexpr uint32_t txq = 0x60; // unless the queue's creation names another
inline constexpr uint32_t rxq = 0x100;
inline constexpr uint32_t cq = 0x120;
inline constexpr uint32_t eq = 0x120; // told from the CQ doorbell by `is_event`
inline constexpr uint32_t mcc = 0x140;
inline constexpr uint32_t mailbox = 0x160;

// The transmit and the MCC doorbell.
struct Wrbs {
    uint32_t id : 11;
    uint32_t rsvd0 : 5;
    uint32_t posted : 14;
    uint32_t rsvd1 : 2;
};

struct Rxq {
    uint32_t id : 10;
    uint32_t rsvd0 : 14;
    uint32_t posted : 8;
};

struct Cq {
    uint32_t id_low : 10;
    uint32_t is_event : 1;
    uint32_t id_high : 5;
    uint32_t consumed : 13;
    uint32_t rearm : 1;
    uint32_t rsvd0 : 2;

    constexpr uint32_t id() const { return id_low | id_high << 10; }
};

struct Eq {
    uint32_t id_low : 9;
    uint32_t clear_interrupt : 1;
    uint32_t is_event : 1;
    uint32_t id_high : 5;
    uint32_t consumed : 13;
    uint32_t rearm : 1;
    uint32_t rsvd0 : 2;

    constexpr uint32_t id() const { return id_low | id_high << 9; }
};

inline uint32_t wrbs_value(uint32_t id, uint32_t posted)
{
    return std::bit_cast<uint32_t>(Wrbs{id, 0, posted, 0});
}

inline uint32_t rxq_value(uint32_t id, uint32_t posted)
{
    return std::bit_cast<uint32_t>(Rxq{id, 0, posted});
}

inline uint32_t cq_value(uint32_t id, bool rearm, uint32_t consumed)
{
    return std::bit_cast<uint32_t>(Cq{id, false, id >> 10, consumed, rearm, 0});
}

inline uint32_t eq_value(uint32_t id, bool rearm, bool clear_interrupt, uint32_t consumed)
{
    return std::bit_cast<uint32_t>(Eq{id, clear_interrupt, true, id >> 9, consumed, rearm, 0});
}

// The mailbox doorbell takes the mailbox's 16-byte aligned bus address in two writes of 30 bits, the high half first.
inline constexpr uint32_t mailbox_ready = 0x1;
inline constexpr uint32_t mailbox_high_half = 0x2;

constexpr uint32_t mailbox_high_value(uint64_t address)
{
    return static_cast<uint32_t>(address >> 34) << 2 | mailbox_high_half;
}

constexpr uint32_t mailbox_low_value(uint64_t address)
{
    return static_cast<uint32_t>(address >> 4) << 2;
}

constexpr uint64_t mailbox_address(uint32_t high_value, uint32_t low_value)
{
    return uint64_t{high_value >> 2} << 34 | uint64_t{low_value >> 2} << 4;
}

} // namespace doorbell
