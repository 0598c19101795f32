// The paths of a physical port in the model.
#pragma once

#include <string>

// With a closing slash, so that a child's name can follow: `port_path(1) + "PortState"`.
inline std::string port_path(int instance, int adapter = 0)
{
    return "Tidewell" + std::to_string(adapter) + "/PortDiscoveryAndConfiguration" + std::to_string(instance) + "/";
}
