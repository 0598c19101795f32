// Loopback and DMA tests, and core dumps.
#pragma once

#include <cstdint>

enum LoopbackMode : uint8_t {
    loopback_mac = 0,
    loopback_phy = 1,
    loopback_one_port = 2,
    loopback_two_ports = 3,
    loopback_unsupported = 254,
    loopback_none = 255,
};

union IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS {
    struct [[gnu::packed]] {
        uint8_t port_num;
    } request;
    struct [[gnu::packed]] {
        uint8_t loopback_mode;
        uint8_t rsvd0[3];
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_GET_LOOPBACK_MODE_PARAMS) == 4);

union IOCTL_LOWLEVEL_SET_LOOPBACK_MODE_PARAMS {
    struct [[gnu::packed]] {
        uint8_t src_port;
        uint8_t dest_port;
        uint8_t loopback_mode;
        uint8_t loopback_state;
    } request;
    struct [[gnu::packed]] {
        uint32_t status;
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_SET_LOOPBACK_MODE_PARAMS) == 4);

enum LoopbackTestStatus : uint32_t {
    loopback_passed = 0,
    loopback_transmit_error = 1,
    loopback_receive_error = 2,
    loopback_data_mismatch = 3,
    loopback_timed_out = 4,
    loopback_link_down = 5,
};

union IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS {
    struct [[gnu::packed]] {
        uint32_t loopback_type;
        uint32_t number_packets;
        uint64_t pattern;
        uint32_t src_port;
        uint32_t dest_port;
        uint32_t packet_size;
    } request;
    struct [[gnu::packed]] {
        uint32_t status;
        uint32_t number_transfered;
        uint32_t number_received;
        uint32_t miscompare_offset;
        uint32_t num_ticks_completion;
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_LOOPBACK_TEST_PARAMS) == 28);

// The firmware takes `send_buffer` into its own memory and returns it in `recv_buffer`.
union IOCTL_LOWLEVEL_HOST_DDR_DMA_PARAMS {
    struct [[gnu::packed]] {
        uint64_t pattern;
        uint32_t byte_count;
        uint32_t rsvd0;
        uint8_t send_buffer[4096];
        uint8_t rsvd1[4096];
    } request;
    struct [[gnu::packed]] {
        uint64_t pattern;
        uint32_t byte_count;
        uint32_t send_error;
        uint8_t rsvd0[4096];
        uint8_t recv_buffer[4096];
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_HOST_DDR_DMA_PARAMS) == 8208);

// The components that the NIC driver serves itself on Tidewell and Orvale.
inline constexpr uint32_t dump_component_registers = 1; // gathered by the program that comes with the request
inline constexpr uint32_t dump_component_driver = 4;    // has no segments
inline constexpr uint32_t dump_component_count = 7;

// The components that only a running firmware can give. The second also runs a command line, which takes the place of
// the program in a request for `dump_segment_command_line`.
inline constexpr uint32_t dump_component_firmware = 2;
inline constexpr uint32_t dump_component_cli = 3;
inline constexpr uint32_t dump_segment_command_line = 0xFFFFFFFF;
inline constexpr uint32_t dump_status_unknown_command_line = 0x30004;

// The `component_status` of a component that has nothing to give.
inline constexpr uint32_t dump_component_unavailable = 1;

// The values of `chip_state`.
inline constexpr uint8_t chip_state_alive = 0;
inline constexpr uint8_t chip_state_dead = 1;

// A core dump consists of components, a component of segments, and a segment may have several instances.
struct [[gnu::packed]] IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS {
    struct [[gnu::packed]] {
        uint8_t low_version;
        uint8_t high_version;
        uint8_t chip_state;
        uint8_t rsvd0;
        uint32_t vhi_intf;
        uint32_t vhi_asic_id;
        uint32_t rsvd1;
        uint32_t max_components;
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_GET_COREDUMP_PROPERTIES_PARAMS) == 20);

union IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS {
    struct [[gnu::packed]] {
        uint32_t component_id;
    } request;
    struct [[gnu::packed]] {
        uint32_t num_segments;
        uint32_t component_status;
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_GET_COREDUMP_COMPONENT_PROPERTIES_PARAMS) == 8);

union IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PROPERTIES_PARAMS {
    struct [[gnu::packed]] {
        uint32_t component_id;
        uint32_t segment_id;
    } request;
    struct [[gnu::packed]] {
        uint8_t low_version;
        uint8_t high_version;
        uint16_t rsvd0;
        uint32_t segment_status;
        uint32_t max_instance;
        uint32_t max_length;
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PROPERTIES_PARAMS) == 16);

// The request may carry a program that gathers the data.
union IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t component_id;
        uint32_t segment_id;
        uint32_t instance;
        uint32_t offset;
        uint32_t length;
        uint32_t bytecode_length; // in words; of a command line, in bytes
        uint32_t bytecode[1];
    } request;
    struct [[gnu::packed]] {
        uint32_t segment_status;
        uint32_t length; // bytes of data
        uint8_t data[1];
    } response;
};
static_assert(sizeof(IOCTL_LOWLEVEL_GET_COREDUMP_SEGMENT_PARAMS) == 28);
