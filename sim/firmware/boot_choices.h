// Two choices that Orvale reads as it boots: how its lanes form ports, and the highest PCI function number it uses.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/functions.h"

namespace sim {

class BootChoices : public Topic {
public:
    struct Choice {
        uint8_t factory;
        uint8_t active = factory;
        uint8_t next = factory;
    };

    explicit BootChoices(Firmware& firmware);

    void reboot() override;

    std::map<uint8_t, std::string> link_configs{{1, "2 x 10Gb"}, {2, "1 x 40Gb"}, {3, "4 x 10Gb"}};
    Choice link_config{1};
    Choice max_function_number{max_pf_with_ari};
    bool ari_settable = true;

private:
    Status get_link_configs(Command& command) const;
    Status set_link_config(Command& command);
    Status get_ari(Command& command) const;
    Status set_ari(Command& command);
    static Status choose(Choice& choice, uint8_t value);
};

} // namespace sim
