// What is written for the server's maker: serial numbers, the personality word and the FFV name.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/controller.h"

namespace sim {

class Oem : public Topic {
public:
    explicit Oem(Firmware& firmware);

    Status report_management_application(Command& command) const;

    decltype(IOCTL_COMMON_GET_OEM_ATTRIBUTES_PARAMS::response) attributes{};
    std::string ffv_name = "FFV11.04.02";
    bool management_application = false;

private:
    Status manage_ffv(Command& command);
};

} // namespace sim
