// A port's pause frames.
#pragma once

#include "kova/model.h"

// Sends the port's present settings again, in the form that a multi-channel type asks for. Gives the command's status.
KOVA_status_t KOVA_reset_flow_control_properties(node* port, std::string_view mc_type);
