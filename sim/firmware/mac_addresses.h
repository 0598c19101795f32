// The MAC addresses that belong to the functions, as against those that they merely filter for.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/addresses.h"

namespace sim {

MAC_ADDRESS_FORMAT wire_form(const Mac& mac);

class MacAddresses : public Topic {
public:
    explicit MacAddresses(Firmware& firmware);

    // That of the active configuration.
    Mac& permanent(uint8_t function);

    // What was assigned to a domain for as long as the host runs. Only Korrin and Orvale have these lists.
    std::vector<Mac>& list(uint8_t function, uint8_t domain) { return lists_[function][domain]; }

    void reboot() override { lists_.clear(); }

private:
    Status query(Command& command);
    Status get_list(Command& command);
    Status set_list(Command& command);

    Firmware& firmware_;
    PerFunction<std::map<uint8_t, std::vector<Mac>>> lists_;
};

} // namespace sim
