// A logical unit in memory, and the SCSI commands that a target answers for its units.
#pragma once

#include "sim/firmware/iscsi/remote_targets.h"

#include <map>

namespace sim {

struct MemoryLun {
    LunField address{}; // its entry in the answer to REPORT LUNS
    uint64_t block_count = 2048;
    uint32_t block_size = 512;
    uint8_t device_type = 0;
    std::string vendor = "NORVANE";
    std::string product = "MEMORY DISK";
    std::string serial_number;
    std::map<uint64_t, Bytes> blocks; // those that were written; the others read as `blank`
    int check_conditions = 0;         // so many of the next commands end in one

    static constexpr uint8_t blank = 0xE5;

    Bytes block(uint64_t number) const;
};

// Units 0 to count - 1, each with a serial number of its own.
std::vector<MemoryLun> numbered_luns(unsigned count);

// Answers REPORT LUNS, INQUIRY, READ CAPACITY(10) and (16), READ(10) and WRITE(10).
ScsiResult run_scsi_command(std::span<MemoryLun> luns, const ScsiCommand& command);

} // namespace sim
