// The counters of each port. The chip counts in them, and a test may set any of them.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/nic_statistics.h"

namespace sim {

class Statistics : public Topic {
public:
    explicit Statistics(Firmware& firmware);

    uint32_t& counter(uint8_t port, NicCounter which) { return ports_.at(port)[size_t(which)]; }

    void reboot() override { std::ranges::fill(ports_, Counters{}); }

private:
    using Counters = std::array<uint32_t, size_t(NicCounter::count)>;

    Status report(Command& command, uint8_t port);
    Status report_port(Command& command);

    Firmware& firmware_;
    StatisticsLayout layout_;
    std::vector<Counters> ports_;
};

} // namespace sim
