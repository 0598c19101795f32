// The serial EEPROM of Tidewell and Orvale boards.
#pragma once

#include "sim/firmware/firmware.h"

namespace sim {

class Seeprom : public Topic {
public:
    explicit Seeprom(Firmware& firmware);

    Bytes image;
};

} // namespace sim
