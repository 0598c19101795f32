// The iSCSI name and alias of each function. They outlive a reboot, and go when the iSCSI configuration is erased.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"

namespace sim {

class InitiatorNames : public Topic {
public:
    struct Names {
        std::string name;
        std::string alias;
    };

    explicit InitiatorNames(Firmware& firmware);

    // From the factory a function is named after its MAC address, and has no alias.
    Names& of(uint8_t function);

private:
    Status get(Command& command);
    Status set(Command& command);

    const Board& board_;
    PerFunction<Names> names_;
};

} // namespace sim
