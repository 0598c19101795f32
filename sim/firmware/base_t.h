// The diagnostics of a 10GBASE-T PHY. A port with another PHY answers them as not supported.
#pragma once

#include "sim/firmware/firmware.h"
#include "wire/base_t.h"

namespace sim {

struct BaseTPhy {
    static constexpr uint32_t cable_nvp = 72;

    struct Pair {
        uint32_t result = 0;
        uint32_t length = 3; // as it is measured when `nvp` is the cable's
    };

    decltype(GET_10GBASET_STATS_PARAMS_V1::response) counters{.temperature = 61};
    uint32_t nvp = cable_nvp;
    std::array<Pair, 4> pairs;
};

class BaseT : public Topic {
public:
    // A self test fails with this when a pair that it uses has a fault.
    static constexpr uint32_t self_test_failed = 4;

    explicit BaseT(Firmware& firmware);

    // Gives a port such a PHY in place of its module.
    BaseTPhy& fit(uint8_t port);
    BaseTPhy& of(uint8_t port) { return phys_.at(port); }

private:
    void handle(Opcode opcode, Status (*handler)(Command&, BaseTPhy&), int version = Firmware::any_version);

    Firmware& firmware_;
    std::vector<BaseTPhy> phys_;
};

} // namespace sim
