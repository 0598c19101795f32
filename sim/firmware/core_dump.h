// The firmware's own part of a core dump, and its command line. A firmware that answers is alive: the driver speaks for
// a dead one.
#pragma once

#include "sim/firmware/firmware.h"

namespace sim {

class CoreDump : public Topic {
public:
    struct Segment {
        std::vector<Bytes> instances;
        uint8_t low_version = 2;
        uint8_t high_version = 1;
    };

    explicit CoreDump(Firmware& firmware);

    // The segments of each component that the firmware has.
    std::map<uint32_t, std::vector<Segment>> components;

private:
    Status get_properties(Command& command) const;
    Status get_component_properties(Command& command) const;
    Status get_segment_properties(Command& command) const;
    Status get_segment(Command& command) const;

    const Segment* find(uint32_t component, uint32_t segment) const;
    std::optional<std::string> run_command_line(std::string_view line) const;

    const Board& board_;
};

} // namespace sim
