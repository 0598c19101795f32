// The failure analysis (FAT) log of Tidewell and Orvale.
#pragma once

#include "sim/firmware/firmware.h"

namespace sim {

class FailureLog : public Topic {
public:
    explicit FailureLog(Firmware& firmware);

    Bytes contents;

private:
    Status manage(Command& command);
};

} // namespace sim
