// A stand-in for nrvnet's predecessor, as far as its character device goes. It carries no commands and no packets.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/legacy_devices.h"

namespace sim {

class LegacyNicDriver {
public:
    struct Function {
        Firmware* firmware;
        uint8_t number;
        tw_drvinfo info{.mtu = 1500};
    };

    // Takes the adapter's NIC functions.
    void claim(Firmware& firmware);

    // An ioctl on the device. Returns 0 or an errno value.
    int request(unsigned long request, void* argument);

    std::vector<Function> functions;

private:
    const Function* find(const bus_dev_fn_info& address) const;
    int list_chips(enumerate_chip& list) const;
    int describe(tw_char_info& record) const;
    int read_configuration(korrin_read_cfg& record) const;
};

} // namespace sim
