// The profiles that Orvale offers, the choice of one for the next reboot, and the return to the factory's settings.
#pragma once

#include "sim/firmware/configuration.h"

namespace sim {

// A profile as the factory made it. There is no result for one that the board does not offer.
std::optional<Configuration> listed_configuration(const Board& board, uint8_t profile_id);

} // namespace sim
