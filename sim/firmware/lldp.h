// The LLDP agent of each port, and the neighbour at the far end of its cable.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/dcb.h"

namespace sim {

using LldpAdvertisement = decltype(LLDP_GET_LLDP_CFG_PARAMS::response);

struct LldpPort {
    LldpAdvertisement local;
    std::optional<LldpAdvertisement> neighbour;
    decltype(LLDP_GET_LLDP_STATS::response) counters{};
    bool erased = false; // the factory's switches return at the next reboot
};

class Lldp : public Topic {
public:
    explicit Lldp(Firmware& firmware);

    LldpPort& at(size_t port) { return ports_.at(port); }

    // Whether the port's frames leave it, and whether a neighbour's reach its agent.
    bool transmits(uint8_t port);
    bool receives(uint8_t port);

    // A neighbour sends a frame.
    void announce(uint8_t port, const LldpAdvertisement& neighbour);

    void reboot() override;

private:
    Status get_config(Command& command);
    Status set_config(Command& command);

    Firmware& firmware_;
    std::vector<LldpPort> ports_;
};

} // namespace sim
