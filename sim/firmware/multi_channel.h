// The multi-channel modes that the adapter offers, and the virtual NICs that a switch makes of its functions in some.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"

namespace sim {

class MultiChannel : public Topic {
public:
    explicit MultiChannel(Firmware& firmware);

    uint32_t capabilities;
    PerFunction<std::string> vnic_names; // as the switch gave them

private:
    bool is_vnic(const FunctionPlan& function);
    Status get_function_name(Command& command);
    Status get_vnic_config(Command& command);

    Firmware& firmware_;
};

} // namespace sim
