// What a NIC driver has agreed with the firmware for its function, and the function reset that ends its work.
#pragma once

#include "sim/firmware/firmware.h"
#include "sim/firmware/per_function.h"
#include "wire/nic_commands.h"

namespace sim {

struct DriverSession {
    bool open = false; // from the driver's init pattern to its clean pattern
    uint32_t capabilities = 0;
    bool ue_recovery = false;
    std::optional<Mac> wake_on_lan; // the address that a magic packet must carry
    unsigned function_resets = 0;
};

class DriverSessions : public Topic {
public:
    // After a UE: when function 0 may reset the chip, by which time every function has read the verdict, and when the
    // functions may start to poll for the firmware.
    static constexpr std::chrono::milliseconds ue_to_soft_reset{5000};
    static constexpr std::chrono::milliseconds ue_to_ready_poll{10000};

    explicit DriverSessions(Firmware& firmware);

    DriverSession& of(uint8_t function) { return functions_[function]; }

    // Drops the function's own queues, interfaces and filters.
    void reset_function(uint8_t function);
    void close(uint8_t function);

    void reboot() override { functions_.clear(); }

    // What this firmware can do; a test changes them before the driver loads.
    uint32_t offered_capabilities = driver_capability_native_rx_completion | driver_capability_tx;
    uint8_t wol_capabilities = wol_capability_magic_packet;
    bool offers_ue_recovery = true;

private:
    void drop_resources(uint8_t function);

    Status set_capabilities(Command& command);
    Status set_interrupt_enable(Command& command);
    Status set_features(Command& command);
    Status arm_wake_on_lan(Command& command);
    Status query_wake_on_lan(Command& command);

    Firmware& firmware_;
    PerFunction<DriverSession> functions_;
};

} // namespace sim
