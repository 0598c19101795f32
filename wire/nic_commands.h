// Payloads of the commands that only the NIC driver sends. Those for queues and filters have headers of their own.
#pragma once

#include "wire/flash.h"
#include "wire/nic_filters.h"
#include "wire/nic_queues.h"

#include <cstddef>
#include <cstdint>

union SetFlowControlParams {
    struct [[gnu::packed]] {
        uint16_t tx_flow_control;
        uint16_t rx_flow_control;
    } request;
};

inline constexpr uint32_t logical_link_up = 1u << 0;
inline constexpr uint32_t logical_link_follow_physical = 1u << 8;
inline constexpr uint32_t logical_link_option_on = 1u << 9;
inline constexpr uint32_t logical_link_option_valid = 1u << 10;

union LogicalLinkParams {
    struct [[gnu::packed]] {
        uint32_t flags;
    } request;
};

// Version 0 of the Wake-on-LAN command. An all-zero address disarms.
union MagicWolParams {
    struct [[gnu::packed]] {
        uint8_t rsvd0[580];
        uint8_t mac[6];
        uint8_t rsvd1[2];
    } request;
};
static_assert(sizeof(MagicWolParams) == 588);

inline constexpr uint8_t wol_query_capabilities = 2;
inline constexpr uint8_t wol_capability_magic_packet = 0x80;

// Version 1 of the same command.
union WolCapabilityParams {
    struct [[gnu::packed]] {
        uint8_t rsvd0[2];
        uint8_t query;
        uint8_t rsvd1[1185];
    } request;
    struct [[gnu::packed]] {
        uint8_t rsvd0[2];
        uint8_t capabilities;
    } response;
};
static_assert(sizeof(WolCapabilityParams) == 1188);

// Shares its opcode with the event queue's creation; the firmware tells them apart by their length.
union EmiCancellerParams {
    struct [[gnu::packed]] {
        uint32_t port;
        uint32_t enable;
    } request;
};

union FirmwareVersionParams {
    struct [[gnu::packed]] {
        char running[32];
        char on_flash[32];
    } response;
};

inline constexpr uint32_t driver_capability_timestamps = 0x2;
inline constexpr uint32_t driver_capability_native_rx_completion = 0x4;
inline constexpr uint32_t driver_capability_tx = 0x8;

union DriverCapabilitiesParams {
    struct [[gnu::packed]] {
        uint32_t valid_flags;
        uint32_t cap_flags;
        uint8_t rsvd0[212];
    } request, response;
};
static_assert(sizeof(DriverCapabilitiesParams) == 220);

// Lets a function manage its own MAC and VLAN filters.
inline constexpr uint32_t privilege_filter_management = 0x40;

// Serves both the query and the setting.
union PrivilegesParams {
    struct [[gnu::packed]] {
        uint32_t mask;
    } request, response;
};

// Enables a virtual function, or the host interrupt.
union EnableParams {
    struct [[gnu::packed]] {
        uint8_t enable;
        uint8_t rsvd0[3];
    } request;
};

inline constexpr uint32_t read_object_end = 1u << 31;

// Version 0 of the object read, which leaves the bytes in a DMA buffer of their own.
union ReadObjectParams {
    struct [[gnu::packed]] {
        uint32_t desired_read_length;
        uint32_t read_offset;
        char object_name[flash_object_name_size];
        uint32_t buffer_count;
        uint32_t buffer_length;
        uint64_t buffer_address;
    } request;
    struct [[gnu::packed]] {
        uint32_t actual_read_length;
        uint32_t end;
    } response;
};
static_assert(sizeof(ReadObjectParams) == 128);

union DeleteObjectParams {
    struct [[gnu::packed]] {
        uint32_t rsvd0[2];
        char object_name[flash_object_name_size];
    } request;
};
static_assert(sizeof(DeleteObjectParams) == 112);

inline constexpr size_t seeprom_size = 1024;

union SeepromReadParams {
    struct [[gnu::packed]] {
        uint8_t image[seeprom_size];
    } response;
};
