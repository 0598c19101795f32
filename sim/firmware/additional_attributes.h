// The controller's further attributes, among them the die temperature.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/controller.h"

namespace sim {

class AdditionalAttributes : public Topic {
public:
    explicit AdditionalAttributes(Firmware& firmware);

    decltype(GET_CNTL_ADDITIONAL_ATTRIBUTES_PARAMS::response) values{.on_die_temperature = 52};
};

} // namespace sim
