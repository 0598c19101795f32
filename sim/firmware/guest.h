// What the firmware refuses to a virtual function: all that concerns the adapter as a whole.
#pragma once

#include "sim/firmware/command.h"

namespace sim {

// Nothing for a command that a virtual function may send.
std::optional<Status> refusal_for_guest(Opcode opcode);

} // namespace sim
