// The memories inside a Tidewell or an Orvale, and the port through which a dump program reads them.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/dump_segments.h"

namespace sim {

// The flash and the EEPROM are the firmware's. The others hold a pattern, which is made up as it is read.
class Memories {
public:
    explicit Memories(Firmware& firmware) : firmware_(firmware) {}

    // No memory of the board has more bytes than this.
    uint32_t largest_fitted = 128 << 20;

    // What a memory holds from its start, as far as it is fitted.
    Bytes contents(DumpSegment memory, uint32_t instance, size_t length) const;

    static bool has_register(uint32_t offset) { return offset >= memory_port::select && offset <= memory_port::data; }
    uint32_t read_register(uint32_t offset);
    void write_register(uint32_t offset, uint32_t value);

private:
    uint32_t size_of(DumpSegment memory) const;
    uint32_t word_at(DumpSegment memory, uint32_t instance, uint32_t address) const;

    Firmware& firmware_;
    DumpSegment selected_{};
    uint32_t instance_ = 0;
    uint32_t address_ = 0;
};

} // namespace sim
