// Where a firmware command goes.
#pragma once

#include <cstdint>

// The kernel driver that carries a command. The last two stand for "none can", and a command sent there fails.
enum class Driver : uint8_t {
    iscsi = 1,
    nic = 2,
    third_protocol = 3,
    none = 4,
};

struct Address {
    int tw_port_number = -1; // the row in the port table of `driver`, plus 1
    uint8_t domain = 0;      // the logical HBA
    uint8_t phba_port = 0;   // the adapter's physical port
    Driver driver = Driver::none;
    int adapter = 0; // the adapter's instance number, from which a chip-wide command takes its driver
};
