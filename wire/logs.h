// The firmware's logs: failure analysis (FAT), the extended trace (ExtFAT) and the event log.
#pragma once

#include <cstdint>

enum FatOperation : uint32_t {
    fat_read = 0,
    fat_query_size = 1,
    fat_clear = 2,
};

// The log's bytes start at `data_buffer`, not behind the record.
union IOCTL_COMMON_MANAGE_FAT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t fat_operation;
        uint32_t read_log_offset;
        uint32_t read_log_length;
        uint32_t data_buffer_size; // equal to `read_log_length`
        uint32_t data_buffer[1];
    } request;
    struct [[gnu::packed]] {
        uint32_t log_size;
        uint32_t read_log_length;
        uint32_t rsvd0[2];
        uint32_t data_buffer[1];
    } response;
};
static_assert(sizeof(IOCTL_COMMON_MANAGE_FAT_PARAMS) == 20);

enum ExtFatLogMode : uint8_t { ext_fat_uart, ext_fat_ram, ext_fat_nvram, ext_fat_tftp };
enum ExtFatLoggingType : uint8_t { ext_fat_synchronous, ext_fat_asynchronous };
enum ExtFatParameterType : uint32_t { ext_fat_default, ext_fat_current };
enum ExtFatSnapshotMode : uint32_t { snapshot_of_ram, snapshot_of_flash };

inline constexpr uint32_t trace_level_disabled = 255;

// What one module traces in one logging mode.
struct [[gnu::packed]] EXT_FAT_MODE {
    uint8_t mode;
    uint8_t rsvd0;
    uint16_t port_mask;
    uint32_t trace_level;
    uint64_t function_mask;
};
static_assert(sizeof(EXT_FAT_MODE) == 16);

// Modules have no fixed stride: each is as long as its modes make it, and one without modes still has room for one.
struct [[gnu::packed]] EXT_FAT_MODULE {
    uint8_t module_str[32];
    uint32_t module_id;
    uint32_t num_modes;
    EXT_FAT_MODE mode_trace_level[1];
};
static_assert(sizeof(EXT_FAT_MODULE) == 56);

struct [[gnu::packed]] EXT_FAT_CONFIG_PARAMS {
    uint32_t max_log_entries;
    uint32_t log_entry_size;
    uint8_t logging_type;
    uint8_t max_logging_functions;
    uint8_t max_logging_ports;
    uint8_t rsvd0;
    uint32_t supported_modes; // a bit for each ExtFatLogMode
    uint32_t num_modules;
    EXT_FAT_MODULE debug_module[1];
};
static_assert(sizeof(EXT_FAT_CONFIG_PARAMS) == 76);

union GET_EXT_FAT_CAPABILITES_PARAMS {
    struct [[gnu::packed]] {
        uint32_t parameter_type;
    } request;
    struct [[gnu::packed]] {
        EXT_FAT_CONFIG_PARAMS config;
    } response;
};
static_assert(sizeof(GET_EXT_FAT_CAPABILITES_PARAMS) == 76);

struct [[gnu::packed]] SET_EXT_FAT_CAPABILITES_PARAMS {
    struct [[gnu::packed]] {
        EXT_FAT_CONFIG_PARAMS config;
    } request;
};
static_assert(sizeof(SET_EXT_FAT_CAPABILITES_PARAMS) == 76);

// Freezes the trace so that it can be read in pieces.
struct [[gnu::packed]] ARM_LOG_CREATE_SNAPSHOT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t total_log_entries;
    } response;
};
static_assert(sizeof(ARM_LOG_CREATE_SNAPSHOT_PARAMS) == 4);

struct [[gnu::packed]] ARM_TRACE_RECORD {
    uint8_t version;
    uint8_t phy_port;
    uint16_t fid;
    uint32_t trace_level;
    uint64_t module_mask;
    uint32_t trace_table_index; // names the record's text in the string table
    uint32_t timestamp;
    char str_data[16];
    uint32_t data[6];
};
static_assert(sizeof(ARM_TRACE_RECORD) == 64);

union EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS {
    struct [[gnu::packed]] {
        uint32_t snapshot_mode;
        uint32_t start_index;
        uint32_t num_log_entries;
    } request;
    struct [[gnu::packed]] {
        uint32_t num_log_entries;
        ARM_TRACE_RECORD trace[1];
    } response;
};
static_assert(sizeof(EXT_FAT_RETRIEVE_SNAPSHOT_PARAMS) == 68);

union EXT_FAT_READ_STRING_TABLE {
    struct [[gnu::packed]] {
        uint32_t byte_offset;
        uint32_t num_bytes;
    } request;
    struct [[gnu::packed]] {
        uint32_t num_returned_bytes;
        uint32_t num_remaining_bytes;
        uint8_t table_data[1];
    } response;
};
static_assert(sizeof(EXT_FAT_READ_STRING_TABLE) == 9);

struct [[gnu::packed]] EVENTLOG_ENTRY {
    uint32_t p1;
    uint32_t p2;
    uint32_t p3;
    uint32_t p4;
    uint32_t p5;
};
static_assert(sizeof(EVENTLOG_ENTRY) == 20);

// An event carries either five numbers or a text.
union EVENTLOG_ENTRY_EVENT {
    EVENTLOG_ENTRY event_entry;
    char err_str[48];
};
static_assert(sizeof(EVENTLOG_ENTRY_EVENT) == 48);

struct [[gnu::packed]] EVENT_LOG {
    uint16_t error_code;
    uint16_t padding1;
    uint32_t time_stamp;
    uint32_t seq_number;
    uint16_t severity_level;
    uint16_t padding2;
    EVENTLOG_ENTRY_EVENT event;
};
static_assert(sizeof(EVENT_LOG) == 64);

union READ_EVENT_LOG_PARAMS {
    struct [[gnu::packed]] {
        uint32_t seq_number;
        uint32_t table_type;
    } request;
    struct [[gnu::packed]] {
        uint32_t seq_number;
        uint32_t event_entry_count;
        EVENT_LOG event_entries[1];
    } response;
};
static_assert(sizeof(READ_EVENT_LOG_PARAMS) == 72);
