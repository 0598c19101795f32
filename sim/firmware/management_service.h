// What the firmware keeps about the tools that manage it.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/controller.h"

namespace sim {

class ManagementService : public Topic {
public:
    explicit ManagementService(Firmware& firmware);

    void reboot() override { started = false; }

    // Whether a tool on the host has announced itself.
    bool started = false;

    // Kept in flash. An adapter leaves the factory with none.
    MGMT_CONFIG_SIGNATURE signature{};

private:
    Status start(Command& command);
    Status get_signature(Command& command) const;
    Status set_signature(Command& command);
};

} // namespace sim
