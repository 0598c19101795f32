// DCBX on each port: the administrator's settings, those of a switch on the link, and what the two settle on.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/dcb.h"

namespace sim {

// PFC and QCN are off, all priorities are in priority group 0, and there are no application entries.
DcbxConfig factory_dcbx_config();

struct DcbxPeer {
    DcbxConfig config = factory_dcbx_config();
    DcbxMode dialect = dcbx_mode_cee; // a port understands it in that mode and in the automatic ones
};

struct DcbxPort {
    DcbxConfig admin = factory_dcbx_config();
    std::optional<DcbxPeer> peer;
    uint8_t saved_mode = dcbx_mode_auto_ieee;
    uint8_t active_mode = dcbx_mode_auto_ieee;
    uint8_t qos_mode = qos_modes_with_priority_groups;
    decltype(GET_DCBX_MIB_INFO_PARAMS::response) counters{};
    bool erased = false; // the factory's settings return at the next reboot
};

class Dcbx : public Topic {
public:
    explicit Dcbx(Firmware& firmware);

    DcbxPort& at(size_t port) { return ports_.at(port); }

    // A switch on the link sends its settings.
    void announce(uint8_t port, const DcbxPeer& peer);

    DcbxConfig operational(uint8_t port);

    void reboot() override;

    // Without it, the firmware has only the 312-byte layout.
    bool knows_qcn;

private:
    const DcbxConfig* heard_peer(uint8_t port);
    void count_exchange(uint8_t port);

    Status get_config(Command& command);
    Status set_config(Command& command);
    Status set_mode(Command& command);
    Status get_counters(Command& command);
    Status get_operating_parameters(Command& command);

    Firmware& firmware_;
    std::vector<DcbxPort> ports_;
};

} // namespace sim
