// What the adapter says about itself: its attributes, its firmware versions and the mode of each function.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/controller.h"

namespace sim {

class Identity : public Topic {
public:
    static constexpr uint32_t default_extended_timeout_s = 30;

    explicit Identity(Firmware& firmware);

    // The version on flash becomes the running one.
    void reboot() override;

    std::string serial_number;
    std::string active_version;
    std::string version_on_flash;
    std::string bios_version = "2.4.0.7";
    std::string boot_code_version = "2.0.281.768";
    std::string ncsi_version;
    uint8_t health = 0; // `hba_status`: 0 is working
    // `iscsi_ver_min_max`: the lowest iSCSI version in the low four bits, the highest in the high four.
    uint8_t iscsi_versions = 0x21;
    uint32_t functionalities = functionality_phy_loopback;
    uint8_t net_queues = 8;
    uint32_t function_mode = 0;
    uint32_t function_caps;

private:
    Status get_attributes(Command& command) const;
    Status get_version(Command& command) const;
    Status get_configuration(Command& command) const;

    const Board& board_;
};

} // namespace sim
