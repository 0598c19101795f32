// The loopback modes of the ports with their test, and the echo through the adapter's own memory.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/diagnostics.h"

namespace sim {

struct PortLoop {
    uint8_t mode = loopback_none;
    uint8_t partner = 0; // the port at the other end, which may be this one

    // Of each test that starts at this port.
    uint32_t packets_unsent = 0;
    uint32_t packets_lost = 0;
};

class Loopback : public Topic {
public:
    explicit Loopback(Firmware& firmware);

    PortLoop& of(uint8_t port) { return loops_.at(port); }

    void reboot() override;

    bool supported = true;

private:
    Status get_mode(Command& command);
    Status set_mode(Command& command);
    Status run_test(Command& command);

    Firmware& firmware_;
    std::vector<PortLoop> loops_;
};

} // namespace sim
