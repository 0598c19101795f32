// The PCI configuration space of every function. The chip serves it to the host, and the firmware reads it too.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/registers.h"

namespace sim {

struct ConfigSpace {
    std::array<uint8_t, pci_config::size> bytes{};

    // `width` is in bytes.
    uint32_t read(uint32_t offset, unsigned width = sizeof(uint32_t)) const;
    void write(uint32_t offset, uint32_t value, unsigned width = sizeof(uint32_t));
};

class ConfigSpaces : public Topic {
public:
    // The blocks that the chip does not have, whose UE bits are masked.
    static constexpr uint32_t masked_high_ue_bits = 0xFF000000;

    explicit ConfigSpaces(Firmware& firmware);

    ConfigSpace& of(uint8_t function) { return functions_.at(function); }

    void reboot() override;

private:
    Status read_pci_config(Command& command);

    Firmware& firmware_;
    PerFunction<ConfigSpace> functions_;
};

} // namespace sim
