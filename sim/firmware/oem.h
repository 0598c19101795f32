// The serial numbers and the personality word that the factory writes for the server's maker.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/controller.h"

namespace sim {

class Oem : public Topic {
public:
    explicit Oem(Firmware& firmware);

    decltype(IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS::response) attributes{};
};

} // namespace sim
