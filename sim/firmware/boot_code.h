// The settings of the code that boots the host through a function of either driver.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/boot.h"

namespace sim {

class BootCode : public Topic {
public:
    struct Function {
        MGMT_BOOT_CONFIG config{};
        bool has_expansion_rom = true;

        // What a NIC function boots with.
        Mac volatile_mac{};
        bool vlan_enabled = false;
        uint16_t vlan_id = 0;
        uint8_t vlan_priority = 0;
    };

    explicit BootCode(Firmware& firmware);

    void reboot() override;

    Function& of(uint8_t function) { return functions_[function]; }

private:
    Status get_function_mapping(Command& command);
    Status execution_config(Command& command);

    const Board& board_;
    PerFunction<Function> functions_;
};

} // namespace sim
