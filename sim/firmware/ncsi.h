// The NC-SI side band: whether the board has one, and its two configurations.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/ncsi.h"

namespace sim {

class Ncsi : public Topic {
public:
    explicit Ncsi(Firmware& firmware);

    bool supported = true;
    uint8_t handshake = ncsi_handshake_success;
    NEMO_STATIC_CONFIG static_config;
    NEMO_DYNAMIC_CONFIG dynamic_config;

private:
    Status get_config(Command& command) const;
    Status set_config(Command& command);
};

} // namespace sim
