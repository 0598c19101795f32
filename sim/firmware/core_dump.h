// What the firmware tells about its own core dump. A firmware that answers is alive: the driver speaks for a dead one.
#pragma once

#include "sim/firmware/firmware.h"

namespace sim {

class CoreDump : public Topic {
public:
    explicit CoreDump(Firmware& firmware);

    uint32_t components = 4;

private:
    Status get_properties(Command& command) const;
};

} // namespace sim
