// The core-dump file: any number of segments, each a header and its data, and then a trailer.
#pragma once

#include "kova-backend/backend/common/device_bytes.h"
#include "kova-backend/backend/maintenance/output_file.h"
#include "kova-backend/linux/host_facts.h"

// With this flag the data is a zlib stream, followed by the length of the raw data in 32 bits.
inline constexpr uint32_t segment_compressed = 1;

struct [[gnu::packed]] CORE_DUMP_HEADER {
    char signature[4] = {'s', 'E', 'g', 'M'};
    uint32_t component_id;
    uint32_t segment_id;
    uint32_t flag;
    uint8_t low_version;
    uint8_t high_version;
    uint16_t fun_id;
    uint32_t offset;
    uint32_t length;   // of the data that follows
    uint32_t status;   // of the last chunk
    uint32_t duration; // in milliseconds
    uint32_t data_offset = sizeof(CORE_DUMP_HEADER);
    uint32_t instance;
    uint32_t rsvd0[5];
};
static_assert(sizeof(CORE_DUMP_HEADER) == 64);

inline constexpr uint32_t coredump_incomplete = 0xFFFFFFFF;

struct [[gnu::packed]] RECORD_CORE_DUMP {
    char signature[4] = {'c', 'O', 'r', 'E'};
    uint32_t flag;
    uint8_t low_version = 0;
    uint8_t high_version = 1;
    uint8_t asic_state;
    uint8_t rsvd0;
    uint32_t rsvd1;
    char system_name[32];
    SystemTime start_time;
    uint16_t rsvd2;
    char commandline[256]; // the dump type
    uint32_t total_segements;
    uint32_t os_version_major;
    uint32_t os_version_minor;
    uint32_t rsvd3;
    char os_name[32];
    SystemTime end_time;
    uint16_t rsvd4;
    uint32_t vhi_intf;
    uint32_t vhi_asic_id;
    uint32_t coredump_status;
    uint8_t ioctl_low_version;
    uint8_t ioctl_high_version;
    uint16_t rsvd5;
    uint8_t rsvd6[624];
};
static_assert(sizeof(RECORD_CORE_DUMP) == 1024);

// The pieces are added as they are gathered, through the one descriptor that made the file. It takes its name only once
// the trailer is written.
class CoreDumpFile {
public:
    explicit CoreDumpFile(const char* path) : file_(path) {}

    // Makes sure that the file can be written.
    KOVA_status_t start();

    // A segment that cannot be written whole is taken out again, and the dump counts as incomplete.
    void append_segment(const CORE_DUMP_HEADER& header, ByteView data);

    void mark_incomplete() { KOVA_CORE_DUMP_STATUS = true; }

    // Appends the trailer, after adding what is known of the host and of the segments, and puts the file in place.
    KOVA_status_t KOVA_record_core_dump(RECORD_CORE_DUMP trailer);

private:
    bool KOVA_core_dump_segment_header(const CORE_DUMP_HEADER& header) const;
    bool KOVA_writing_segment_data(ByteView data) const;
    void cut_to_whole_segments() const;

    DumpFile file_;
    SystemTime start_time_{};
    uint64_t size_ = 0; // of the segments that were written whole
    uint32_t successful_segments = 0;
    bool KOVA_CORE_DUMP_STATUS = false; // set when something is missing
};
