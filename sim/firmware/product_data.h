// What the factory writes about the product: each function's VPD, and the adapter's FRU EEPROM.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"

namespace sim {

class ProductData : public Topic {
public:
    explicit ProductData(Firmware& firmware);

    PerFunction<Bytes> vpd;
    Bytes fru_eeprom;

private:
    Status get_vpd(Command& command) const;
    Status read_fru_eeprom(Command& command) const;

    const Board& board_;
};

} // namespace sim
